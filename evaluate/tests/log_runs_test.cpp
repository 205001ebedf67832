// The reader over a service's life: runs after restarts, a start from a
// restored snapshot, interleaved writers, blank lines, and the values that
// no engine answers, each refused at its own line.
#include <gtest/gtest.h>

#include <bv/tools_api.h>
#include <bv_evaluate/decision_log.h>
#include <bv_evaluate/evaluate.h>
#include <bv_evaluate/report.h>
#include <bv_evaluate/seeds.h>

#include <string>
#include <vector>

namespace ev = bv::evaluate;

namespace {

// Some tests derive other configurations by replacing exact substrings of this text, such as
// `"temperature":1.0`. If the spelling here changes, their `find` returns npos and `replace`
// throws std::out_of_range.
const std::string kConfig =
    R"({"contexts":["day","night"],"decay":0.0,"exploration":0.1,"learning_rate":0.5,"max_update":1.0,)"
    R"("roles":[{"actions":["a","b","c"],"id":"r"}],"seed":7,"temperature":1.0})";
// Differs from kConfig only in the added action `d`, so a change from one to the other is a change
// of catalogue with the same parameters.
const std::string kOther =
    R"({"contexts":["day","night"],"decay":0.0,"exploration":0.1,"learning_rate":0.5,"max_update":1.0,)"
    R"("roles":[{"actions":["a","b","c","d"],"id":"r"}],"seed":7,"temperature":1.0})";

// Like the other line builders, this gives only the inside of a JSON object, without the outer
// braces; `numbered` adds these together with the "seq".
std::string header(const std::string& config = kConfig) { return R"("bv_log":2,"config":)" + config; }
// The probabilities are bare numbers in the order of the allowed list, so the default gives the
// chosen `b` 0.5. They are passed as text so that a test can write values that no engine would
// log.
std::string choose(int id, const std::string& probabilities = "0.25,0.5,0.25") {
  return R"("request":{"op":"choose","role":"r","context":"night","allowed":["a","b","c"]},"decision":{"action":"b","baseline":false,"id":)" +
         std::to_string(id) + R"(,"probabilities":[)" + probabilities + "]}";
}
// The reward is pasted in as it is written, which lets a test log one outside the engine's range.
std::string feedback(int id, const std::string& reward = "1") {
  return R"("request":{"op":"feedback","decision_id":)" + std::to_string(id) + R"(,"reward":)" + reward +
         R"(,"observed":true},"ok":true)";
}
using Lines = std::vector<std::string>;
const std::string kCommit = R"("request":{"op":"commit"},"ok":true)";

// The lines, each numbered by its "seq" from `first` on.
std::string numbered(const std::vector<std::string>& lines, int first = 1) {
  std::string out;
  for (const std::string& line : lines) out += R"({"seq":)" + std::to_string(first++) + "," + line + "}\n";
  return out;
}

// Each encounter is three lines long, a figure that the tests' line numbers and `first` arguments
// rest on. The decision ids run on from `first_id`, so a later run can be given ids apart from
// those of the first.
std::vector<std::string> encounters(int count, int first_id = 1) {
  std::vector<std::string> out;
  for (int n = 0; n < count; ++n) {
    out.push_back(choose(first_id + n));
    out.push_back(feedback(first_id + n));
    out.push_back(kCommit);
  }
  return out;
}

// The left operand must be a vector already, since a braced list cannot stand beside `+`; that is
// why the calls write `Lines{header()}`. It is taken by value, so the append leaves the caller's
// lines as they were.
std::vector<std::string> operator+(std::vector<std::string> a, const std::vector<std::string>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// The snapshot of an engine of kConfig that has learned `b` at night.
std::string trained_snapshot() {
  bv::Result<bv::Engine> engine = bv::engine_of_config_text(kConfig);
  const std::vector<std::string_view> allowed{"a", "b", "c"};
  for (int n = 0; n < 50; ++n) {
    const auto decision = engine.value().choose("r", "night", allowed, false);
    // Feedback has to name the id the engine has just given out, and it comes before the commit
    // that closes the encounter. Rewards of 1 for `b` and -1 for the other two are the ends of the
    // accepted range, which sets `b` clearly apart.
    EXPECT_TRUE(engine.value().feedback(decision.value().decision_id, true, decision.value().action == "b" ? 1.0 : -1.0).ok());
    EXPECT_TRUE(engine.value().commit_encounter().ok());
  }
  return bv::snapshot_text(engine.value().snapshot().value());
}

// Evaluates the log with an empty selection, so the first ranked entry is the log's own
// configuration. `cold` clears only the start snapshot in a copy; the rest of the log still tells
// that there was a restore, which the report of a cold start mentions.
ev::Report evaluated(const ev::DecisionLog& log, bool cold = false) {
  ev::DecisionLog copy = log;
  if (cold) copy.runs.front().start_snapshot.clear();
  ev::RunOptions options;
  options.seeds = 2;
  options.jobs = 1;
  auto candidates = ev::build_candidates(copy, {});
  EXPECT_TRUE(candidates.ok());
  auto report = ev::run_evaluation(copy, candidates.value(), options);
  EXPECT_TRUE(report.ok()) << report.failure().message;
  return report.value();
}

}  // namespace

TEST(LogRunsReader, ValuesNoEngineAnswersAreRefusedAtTheirOwnLine) {
  std::vector<std::string> crowded{header()};
  for (int id = 1; id <= 4097; ++id) crowded.push_back(choose(id));
  // Each case has one bad value, or a first one, at a known line, and the whole message is
  // compared. What the engine would refuse is a malformed log, while a probability above 1 makes
  // the log unusable. With `1.25,1.5,2` the error names `a`, the first offender in the allowed
  // order. The age of 0 and the byte-order mark are followed by a full encounter, so the lack of a
  // reward cannot be what refuses them.
  const struct {
    std::string text;
    ev::ExitStatus status;
    std::string message;
  } cases[] = {
      {numbered({header(), choose(1), feedback(1, "1.5"), kCommit}), ev::ExitStatus::malformed_log,
       "line 3 of the log: the feedback's reward 1.5 is outside [-1, 1], which the engine refuses"},
      {numbered({header(), choose(1), feedback(1, "-2"), kCommit}), ev::ExitStatus::malformed_log,
       "line 3 of the log: the feedback's reward -2.0 is outside [-1, 1], which the engine refuses"},
      {numbered({header(), R"("request":{"op":"age","steps":0},"ok":true)"}) + numbered(encounters(1), 3),
       ev::ExitStatus::malformed_log, "line 2 of the log: an age of 0 steps, which the engine refuses"},
      {numbered(crowded), ev::ExitStatus::malformed_log,
       "line 4098 of the log: more than 4096 decisions in one encounter, which the engine refuses"},
      {numbered({header(), choose(1, "0.25,1.5,0.25"), feedback(1), kCommit}), ev::ExitStatus::unusable_log,
       "line 2 of the log: the decision's probability for `b` is above 1"},
      {numbered({header(), choose(1, "1.25,1.5,2"), feedback(1), kCommit}), ev::ExitStatus::unusable_log,
       "line 2 of the log: the decision's probability for `a` is above 1"},
      {"\xEF\xBB\xBF" + numbered(Lines{header()} + encounters(1)), ev::ExitStatus::malformed_log,
       "line 1 of the log: the line begins with a UTF-8 byte-order mark (EF BB BF); a log is UTF-8 without one"},
      // A migration line stands right after its run's header, with options the migrate tool takes.
      {numbered({header(), R"("migration":{"options":{"reseed":1},"report":{}})"}), ev::ExitStatus::malformed_log,
       "line 2 of the log: the migration's options: invalid type: integer `1`, expected a boolean"},
      {numbered({header(), choose(1), R"("migration":{"options":{},"report":{}})"}), ev::ExitStatus::malformed_log,
       "line 3 of the log: a migration line stands only right after its run's header"},
  };
  for (const auto& c : cases) {
    const auto log = ev::read_log(c.text);
    ASSERT_FALSE(log.ok()) << c.message;
    EXPECT_EQ(log.failure().message, c.message);
    EXPECT_EQ(log.failure().status, c.status) << c.message;
  }
}

TEST(LogRunsReader, BlankLinesArePassedOver) {
  const std::string plain = numbered(Lines{header()} + encounters(3));
  // Built by putting a blank line after each of the 10 lines of `plain`: one of spaces, a tab and
  // a carriage return after the header, and empty ones after the rest. The loop ends cleanly
  // because the last line has its newline too.
  std::string spaced;
  for (std::size_t from = 0, end; (end = plain.find('\n', from)) != std::string::npos; from = end + 1)
    spaced += plain.substr(from, end - from + 1) + (from == 0 ? " \t\r\n" : "\n");
  for (const std::string& text : {spaced, plain + "\n", plain + "\n\n"}) {
    const auto log = ev::read_log(text);
    ASSERT_TRUE(log.ok()) << log.failure().message;
    EXPECT_EQ(log.value().decisions, 3u);
    // A blank line must not even give rise to a warning, so that files with such gaps evaluate
    // without noise.
    EXPECT_TRUE(log.value().warnings.empty()) << log.value().warnings.front();
  }
}

TEST(LogRunsReader, ARestartGoesOnAndTheLoggersRestoreDoesNotResetTheCandidates) {
  const std::string restore = R"("request":{"op":"restore","snapshot":)" + trained_snapshot() + R"(},"ok":true)";
  // The first run is cut short in an encounter (a kill): its pending decision is left out.
  const std::string text = numbered(Lines{header()} + encounters(20) + std::vector<std::string>{choose(21)}) +
                           numbered(Lines{header(), restore} + encounters(20, 30), 63);
  const auto log = ev::read_log(text);
  ASSERT_TRUE(log.ok()) << log.failure().message;
  ASSERT_EQ(log.value().runs.size(), 2u);
  EXPECT_EQ(log.value().runs[1].start, ev::RunStart::continued);
  EXPECT_EQ(log.value().runs[1].restore_line, 64u);
  // The restore at the head of a continued run is kept with that run as `restore_line` and is not
  // counted among what was left out. The 40 decisions are 20 from each run, without the pending
  // one.
  EXPECT_EQ(log.value().left_out.restores, 0u);
  EXPECT_EQ(log.value().left_out.unanswered, 1u);
  EXPECT_EQ(log.value().decisions, 40u);
  const ev::Report report = evaluated(log.value());
  EXPECT_NE(ev::report_table(report).find("run 2 at line 63: the same configuration; the candidates went on (the "
                                          "logger's restore at line 64 did not reset them)"),
            std::string::npos)
      << ev::report_table(report);

  // Interleaved: a second writer's lines amid the first's.
  const std::string mixed = numbered({header(), choose(1)}) + numbered({header(), choose(1)}, 3) +
                            numbered({feedback(1), kCommit}, 3);
  const auto refused = ev::read_log(mixed);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.failure().message,
            "line 5 of the log: \"seq\" 3 does not follow 4 of line 4: the lines of several writers are interleaved "
            "in this log; give each writer a log file of its own");
}

TEST(LogRunsReader, AFirstRunThatRestoresStartsTheCandidatesFromItsSnapshot) {
  const std::string restore = R"("request":{"op":"restore","snapshot":)" + trained_snapshot() + R"(},"ok":true)";
  // The restore comes right after the first header, before any decision, so its snapshot becomes
  // the start of the candidates. In a later run of the same configuration a restore leaves them as
  // they are.
  const auto log = ev::read_log(numbered(Lines{header(), restore} + encounters(200)));
  ASSERT_TRUE(log.ok()) << log.failure().message;
  EXPECT_FALSE(log.value().runs.front().start_snapshot.empty());
  const ev::Report warm = evaluated(log.value());
  // The same log and the same candidate, with only the snapshot taken away, so a difference
  // between the two reports comes from the start alone.
  const ev::Report cold = evaluated(log.value(), true);
  EXPECT_EQ(warm.log.start, ev::CandidateStart::snapshot);
  EXPECT_EQ(cold.log.start, ev::CandidateStart::cold);
  EXPECT_NE(ev::report_json(warm).find(R"("start":{"candidates":"snapshot","line":2})"), std::string::npos);
  EXPECT_NE(ev::report_table(cold).find("start: the candidates started cold (--cold), although the log restored a "
                                        "snapshot at line 2"),
            std::string::npos);
  // Every logged decision is `b`, which the snapshot learned: a candidate that
  // starts from it picks `b` more often than a cold one.
  EXPECT_GT(warm.ranked.front().estimates.accepted, cold.ranked.front().estimates.accepted);
}

TEST(LogRunsReader, ACatalogueChangeMovesTheCandidatesToTheNewCatalogue) {
  // Allows `d`, which only kOther knows, so this line is valid only in a run whose header carries
  // the new catalogue.
  const std::string d_choose =
      R"("request":{"op":"choose","role":"r","context":"day","allowed":["a","d"]},"decision":{"action":"d","baseline":false,"id":40,"probabilities":[0.5,0.5]})";
  const auto log = ev::read_log(numbered(Lines{header()} + encounters(10)) +
                                numbered({header(kOther), R"("migration":{"options":{"reseed":true},"report":{}})",
                                          d_choose, feedback(40), kCommit},
                                         32));
  ASSERT_TRUE(log.ok()) << log.failure().message;
  ASSERT_EQ(log.value().runs.size(), 2u);
  EXPECT_EQ(log.value().runs[1].start, ev::RunStart::changed);
  EXPECT_TRUE(log.value().runs[1].options.reseed);
  EXPECT_EQ(log.value().runs[1].migration_line, 33u);
  // The candidates cover the first run's catalogue; `d` is the second run's own.
  EXPECT_EQ(log.value().action_lines[0].size(), 3u);
  const ev::Report report = evaluated(log.value());
  // The changes are worked out from the two configurations: the migration line's own report is
  // empty here and yet the list is complete.
  EXPECT_EQ(report.log.runs[1].changes,
            (std::vector<std::string>{"roles: kept `r`", "contexts: kept `day`, `night`",
                                      "actions of role `r`: kept `a`, `b`, `c`; added `d`", "parameters: unchanged"}));
  EXPECT_NE(ev::report_table(report).find("the candidates migrated with the options of the migration line 33"),
            std::string::npos);
}

// Two changes with no request between, as a service logs them: a header
// right after a header. The run between holds nothing, and the candidates
// migrate through it: `c`, dropped there, comes back as a new action.
TEST(LogRunsReader, ARunWithNoRequestIsMigratedThrough) {
  std::string narrow = kConfig;
  // Replaces the five characters `,"c"]` by `]`, which leaves the actions `a` and `b` and touches
  // nothing else.
  narrow.replace(narrow.find(R"(,"c"])"), 5, "]");
  const std::string d_choose =
      R"("request":{"op":"choose","role":"r","context":"day","allowed":["a","d"]},"decision":{"action":"d","baseline":false,"id":40,"probabilities":[0.5,0.5]})";
  const auto log = ev::read_log(numbered(Lines{header()} + encounters(10)) +
                                numbered({header(narrow), header(kOther), d_choose, feedback(40), kCommit}, 32));
  ASSERT_TRUE(log.ok()) << log.failure().message;
  ASSERT_EQ(log.value().runs.size(), 3u);
  EXPECT_EQ(log.value().runs[1].start, ev::RunStart::changed);
  EXPECT_EQ(log.value().runs[1].line, 32u);
  EXPECT_EQ(log.value().runs[2].start, ev::RunStart::changed);
  EXPECT_EQ(log.value().runs[2].line, 33u);
  EXPECT_EQ(log.value().decisions, 11u);
  const ev::Report report = evaluated(log.value());
  ASSERT_EQ(report.log.runs.size(), 3u);
  EXPECT_EQ(report.log.runs[1].changes,
            (std::vector<std::string>{"roles: kept `r`", "contexts: kept `day`, `night`",
                                      "actions of role `r`: kept `a`, `b`; dropped `c`", "parameters: unchanged"}));
  // Changes are taken against the run just before, not the first one. That is why `c`, which the
  // first run had too, is listed as added along with `d`.
  EXPECT_EQ(report.log.runs[2].changes,
            (std::vector<std::string>{"roles: kept `r`", "contexts: kept `day`, `night`",
                                      "actions of role `r`: kept `a`, `b`; added `c`, `d`", "parameters: unchanged"}));
}

// Encounters whose rewards vary, so that candidates that weigh the logged
// action differently get different estimates.
std::vector<std::string> rewarded_encounters(int count, int first_id = 1) {
  // One reward in three is -1. If every reward were 1, a mean normalised by its weights would be 1
  // whatever the weights, and no two candidates could be told apart by it.
  std::vector<std::string> out;
  for (int n = 0; n < count; ++n) {
    out.push_back(choose(first_id + n));
    out.push_back(feedback(first_id + n, n % 3 == 0 ? "-1" : "1"));
    out.push_back(kCommit);
  }
  return out;
}

// At a run boundary the logger took up other parameters, in the same
// catalogue or a changed one. The reference follows it: where the first run
// holds no decision, its replay is the replay of a candidate that has the
// second run's parameters from the start, and not that of a candidate that
// keeps the first run's.
TEST(LogRunsReader, TheReferenceTakesUpTheLoggersParametersAtARunBoundary) {
  // The lengths 19 and 17 are those of the searched texts, `"learning_rate":0.5` and
  // `"temperature":1.0`; a longer or shorter pattern needs its count changed with it.
  auto with_parameters = [](std::string config) {
    config.replace(config.find(R"("learning_rate":0.5)"), 19, R"("learning_rate":0.9)");
    config.replace(config.find(R"("temperature":1.0)"), 17, R"("temperature":0.2)");
    return config;
  };
  struct Case {
    const char* name;
    std::string second;     // the second run's configuration
    std::string migration;  // its migration line, or none
  };
  const std::vector<Case> cases = {
      {"same catalogue", with_parameters(kConfig), ""},
      {"changed catalogue", with_parameters(kOther), R"("migration":{"options":{"reseed":true},"report":{}})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Lines second{header(c.second)};
    if (!c.migration.empty()) second.push_back(c.migration);
    // The first run is a header and a commit, two lines, so the second starts at 3. Without a
    // decision before the boundary, every logged one falls under the second run's parameters,
    // which is what makes an exact comparison possible.
    const auto log = ev::read_log(numbered({header(), kCommit}) + numbered(second + rewarded_encounters(60), 3));
    ASSERT_TRUE(log.ok()) << log.failure().message;
    ASSERT_EQ(log.value().runs.size(), 2u);
    // `changed` covers a change of parameters alone: the first case keeps the catalogue and still
    // must not count as a mere restart.
    ASSERT_EQ(log.value().runs[1].start, ev::RunStart::changed);

    ev::Selection selection;
    // Set 0 holds the second run's parameters from the start. Set 1 gives the temperature the
    // first run already has, so it is that run's configuration, held throughout. The reference
    // joins these two by itself, which makes three ranked entries.
    selection.sets = {{{"learning_rate", 0.9}, {"temperature", 0.2}}, {{"temperature", 1.0}}};
    const auto candidates = ev::build_candidates(log.value(), selection);
    ASSERT_TRUE(candidates.ok()) << candidates.failure().message;
    ev::RunOptions options;
    options.seeds = 3;
    options.jobs = 1;
    const auto evaluated = ev::run_evaluation(log.value(), candidates.value(), options);
    ASSERT_TRUE(evaluated.ok()) << evaluated.failure().message;
    const ev::Report& report = evaluated.value();
    // The first run's configuration given as a candidate is not the reference.
    ASSERT_EQ(report.ranked.size(), 3u);
    const ev::CandidateReport* reference = &report.ranked[report.reference];
    const ev::CandidateReport* second_run = nullptr;
    const ev::CandidateReport* first_run = nullptr;
    // `ranked` is ordered by result, so the two sets are found by their `index`, while
    // `report.reference` is a position in `ranked`.
    for (const ev::CandidateReport& entry : report.ranked) {
      if (entry.index == 0) second_run = &entry;
      if (entry.index == 1) first_run = &entry;
    }
    ASSERT_TRUE(second_run != nullptr && first_run != nullptr);
    EXPECT_TRUE(reference->candidate.follows_log);
    EXPECT_EQ(reference->candidate.label, "log configuration");
    // Compared without a tolerance: the same parameters, steps and seeds must give the same replay
    // to the last bit. The inequality with the first run's candidate further down shows that the
    // match is not trivial.
    EXPECT_EQ(reference->estimates.snips.value, second_run->estimates.snips.value);
    EXPECT_EQ(reference->estimates.snips.standard_error, second_run->estimates.snips.standard_error);
    EXPECT_EQ(reference->horizons, second_run->horizons);
    EXPECT_NE(reference->estimates.snips.value, first_run->estimates.snips.value);
    EXPECT_NE(ev::report_table(report).find("the log's configuration takes up the logger's parameters of this run"),
              std::string::npos)
        << ev::report_table(report);
  }
}

// With decisions on both sides of the boundary, the reference and a
// candidate that keeps the first run's parameters replay alike up to it,
// and apart after it.
TEST(LogRunsReader, TheReferenceAgreesWithTheFirstRunsConfigurationUpToTheBoundary) {
  std::string second = kConfig;
  second.replace(second.find(R"("temperature":1.0)"), 17, R"("temperature":0.2)");
  // The first run has 1 + 30 * 3 = 91 lines, so the second is numbered from 92; its ids start at
  // 40, clear of the first run's 1 to 30.
  const auto log = ev::read_log(numbered(Lines{header()} + rewarded_encounters(30)) +
                                numbered(Lines{header(second)} + rewarded_encounters(30, 40), 92));
  ASSERT_TRUE(log.ok()) << log.failure().message;
  ev::Selection selection;
  selection.sets = {{{"temperature", 1.0}}};
  ev::RunOptions options;
  options.seeds = 2;
  options.jobs = 1;
  // The per-seed `horizons` compared below have to be asked for.
  options.keep_horizons = true;
  const auto report = ev::run_evaluation(log.value(), ev::build_candidates(log.value(), selection).value(), options);
  ASSERT_TRUE(report.ok()) << report.failure().message;
  ASSERT_EQ(report.value().ranked.size(), 2u);
  const ev::CandidateReport& reference = report.value().ranked[report.value().reference];
  // The other of the two entries: with exactly two ranked, as just asserted, 1 - 0 is 1 and 1 - 1
  // is 0.
  const ev::CandidateReport& first_run = report.value().ranked[1 - report.value().reference];
  for (std::size_t s = 0; s < 2; ++s) {
    const auto& a = reference.horizons[s];
    const auto& b = first_run.horizons[s];
    ASSERT_EQ(a.size(), 60u);
    ASSERT_EQ(b.size(), 60u);
    // The first 30 of the 60 values belong to the first run, where both candidates have a
    // temperature of 1.0, so they must be equal exactly. The split after it shows in the overall
    // estimate.
    EXPECT_TRUE(std::equal(a.begin(), a.begin() + 30, b.begin()));
  }
  EXPECT_NE(reference.estimates.snips.value, first_run.estimates.snips.value);
}

// The seeds derive from the log's digest: two logs whose steps agree but
// whose later run differs in its configuration or its migration options
// get different seeds.
TEST(LogRunsReader, TheDigestCoversTheRunHeadersAndTheirMigrations) {
  // Only the second run's header and migration line vary between calls; the encounters before and
  // after stay the same. The first run has 1 + 5 * 3 = 16 lines, hence the 17.
  auto digest_of = [](const std::string& second_header, const std::string& migration) {
    Lines second{second_header};
    if (!migration.empty()) second.push_back(migration);
    const auto log = ev::read_log(numbered(Lines{header()} + encounters(5)) + numbered(second + encounters(5, 20), 17));
    EXPECT_TRUE(log.ok()) << log.failure().message;
    return ev::log_digest(log.value());
  };
  std::string hotter = kConfig;
  hotter.replace(hotter.find(R"("temperature":1.0)"), 17, R"("temperature":2.0)");
  // Three logs, each one step from the last: a restart with the same configuration, then another
  // temperature, then the same temperature with migration options. Comparing neighbours ties each
  // difference in the digest to one cause.
  const std::uint64_t restart = digest_of(header(), "");
  const std::uint64_t changed = digest_of(header(hotter), "");
  const std::uint64_t reseeded = digest_of(header(hotter), R"("migration":{"options":{"reseed":true},"report":{}})");
  EXPECT_NE(restart, changed);
  EXPECT_NE(changed, reseeded);
  // One run of the same steps, without the boundary.
  const auto one_run = ev::read_log(numbered(Lines{header()} + encounters(5) + encounters(5, 20)));
  ASSERT_TRUE(one_run.ok());
  EXPECT_NE(ev::log_digest(one_run.value()), restart);
}
