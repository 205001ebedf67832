// Every failure of the evaluator, with its message and exit status.
#include <gtest/gtest.h>

#include <bv_evaluate/call.h>
#include <bv_evaluate/candidates.h>
#include <bv_evaluate/decision_log.h>
#include <bv_evaluate/evaluate.h>
#include <bv_evaluate/report.h>

#include <cstdio>
#include <fstream>

namespace ev = bv::evaluate;

namespace {

// The tests below lean on these names: the logged decision uses role `r` in context `night` with
// both actions allowed, so a candidate that lacks any of them fails to cover the log.
const std::string kConfig =
    R"({"contexts":["day","night"],"decay":0.0,"exploration":0.1,"learning_rate":0.5,"max_update":1.0,)"
    R"("roles":[{"actions":["a","b"],"id":"r"}],"seed":7,"temperature":1.0})";
// These constants are built from one another at start-up. Within one source file that happens in
// order of definition, so each must stay below the ones it uses.
const std::string kHeader = R"({"bv_log":1,"config":)" + kConfig + "}\n";
// One answered choose of action `a` as decision 1. The probabilities are pasted in as raw text,
// which lets a case leave out an entry or a field, or give a 0.
std::string choose(const std::string& probabilities) {
  return R"({"request":{"op":"choose","role":"r","context":"night","allowed":["a","b"]},"response":{"data":{"action":"a","baseline":false,"decision_id":1,"probabilities":)" +
         probabilities + R"(},"ok":true}})" + "\n";
}
const std::string kChoose = choose(R"([{"action":"a","probability":0.5},{"action":"b","probability":0.5}])");
// Answers decision 1, so it must follow a choose line in the log. The reward is 0.5 even when
// unobserved, which shows that the flag and not the presence of a reward decides whether it
// counts.
std::string feedback(bool observed) {
  return std::string(R"({"request":{"op":"feedback","decision_id":1,"reward":0.5,"observed":)") +
         (observed ? "true" : "false") + R"(},"response":{"data":{"accepted":true},"ok":true}})" + "\n";
}
// The newline is a separate ordinary literal because a raw string would keep \n as two characters
// and the line would never end.
const std::string kCommit = R"({"request":{"op":"commit"},"response":{"data":{},"ok":true}})" "\n";
const std::string kGood = kHeader + kChoose + feedback(true) + kCommit;

struct LogCase {
  std::string text;
  ev::ExitStatus status;
  std::string message;
};

}  // namespace

// Each text must be refused with its exact message and status. In these cases malformed_log marks
// a line that does not fit the log's format or sequence, while unusable_log marks a log that lacks
// what the evaluation needs, such as an observed reward or a probability for each allowed action.
TEST(Errors, LogsThatCannotBeEvaluated) {
  const LogCase cases[] = {
      {"", ev::ExitStatus::unusable_log, "the log is empty"},
      {kHeader, ev::ExitStatus::unusable_log, "the log has no observed reward"},
      {kHeader + kChoose + feedback(false) + kCommit, ev::ExitStatus::unusable_log, "the log has no observed reward"},
      {kHeader + kChoose + kCommit, ev::ExitStatus::unusable_log, "the log has no observed reward"},
      // A damaged line with a call after it: not a torn last write.
      {kHeader + R"({"request":)" "\n" + kChoose, ev::ExitStatus::malformed_log,
       "line 2 of the log: EOF while parsing a value at line 1 column 11"},
      {kChoose, ev::ExitStatus::malformed_log, R"(line 1 of the log: expected the header {"bv_log":1,"config":{...}})"},
      // The header's configuration is read as the engine reads one.
      {R"({"bv_log":1,"config":{"seed":7,"colour":1}})" "\n", ev::ExitStatus::malformed_log,
       "line 1 of the log: the header's configuration: unknown field `colour`, expected one of `seed`, `roles`, "
       "`contexts`, `learning_rate`, `exploration`, `temperature`, `decay`, `max_update`"},
      {kHeader + kChoose + feedback(true) + kHeader, ev::ExitStatus::malformed_log,
       "line 4 of the log: a second header; a log holds the run of one engine"},
      {kHeader + R"({"request":{"op":"commit"}})" "\n", ev::ExitStatus::malformed_log,
       R"(line 2 of the log: expected {"request":...,"response":...})"},
      {kHeader + choose(R"([{"action":"a","probability":0.5},{"action":"b","probability":0}])"),
       ev::ExitStatus::unusable_log, "line 2 of the log: the decision's probability for `b` is missing or 0"},
      {kHeader + choose(R"([{"action":"a"},{"action":"b","probability":0.5}])"), ev::ExitStatus::unusable_log,
       "line 2 of the log: the decision's probability for `a` is missing or 0"},
      {kHeader + choose(R"([{"action":"b","probability":1.0}])"), ev::ExitStatus::unusable_log,
       "line 2 of the log: the decision has no probability for its action `a`"},
      {kHeader + kChoose + R"({"request":{"op":"feedback","decision_id":5,"reward":0.5,"observed":true},"response":{"data":{"accepted":true},"ok":true}})" "\n",
       ev::ExitStatus::malformed_log, "line 3 of the log: the feedback names a decision that is not pending in the log"},
  };
  for (const LogCase& c : cases) {
    const auto log = ev::read_log(c.text);
    // An ASSERT ends the test here, so failure() is not asked of a log that was read after all;
    // the streamed message tells which case it was.
    ASSERT_FALSE(log.ok()) << c.message;
    EXPECT_EQ(log.failure().message, c.message);
    EXPECT_EQ(log.failure().status, c.status) << c.message;
  }
  // A file that cannot be opened has a status of its own, apart from those for bad contents.
  EXPECT_EQ(ev::read_log_file("/nonexistent/log").failure().status, ev::ExitStatus::unreadable);
}

// Events that cannot be used are counted without failing the log. The feedback for decision 9 was
// itself refused in the log, so it is tolerated, whereas an accepted feedback for an unknown
// decision is malformed in the test above.
TEST(Errors, LeftOutEventsAreCountedByCause) {
  const std::string refused = R"({"request":{"op":"feedback","decision_id":9,"reward":0.5,"observed":true},"response":{"error":"unknown, stale or already consumed decision","ok":false}})" "\n";
  const std::string inspect = R"({"request":{"op":"inspect"},"response":{"data":{},"ok":true}})" "\n";
  // The first choose is answered past the refused feedback and gives the one decision; the inspect
  // call is the skipped event; the second choose meets its commit without feedback and is
  // unanswered. The two commits make two encounters. Decision id 1 may appear again because its
  // first use was already settled.
  const auto log = ev::read_log(kHeader + kChoose + refused + feedback(true) + kCommit + inspect + kChoose + kCommit);
  ASSERT_TRUE(log.ok());
  EXPECT_EQ(log.value().decisions, 1u);
  EXPECT_EQ(log.value().encounters, 2u);
  EXPECT_EQ(log.value().left_out.refused, 1u);
  EXPECT_EQ(log.value().left_out.skipped, 1u);
  EXPECT_EQ(log.value().left_out.unanswered, 1u);
}

// Each configuration lacks one name that the log uses. The log chose `a` and merely allowed `b`,
// so the last case shows that a candidate must know every allowed action, not just the chosen one.
TEST(Errors, CandidatesThatDoNotCoverTheLog) {
  const auto log = ev::read_log(kGood).value();
  const struct {
    std::string config;
    std::string message;
  } cases[] = {
      {R"({"contexts":["day"],"decay":0,"exploration":0.1,"learning_rate":0.5,"max_update":1,"roles":[{"actions":["a","b"],"id":"r"}],"seed":1,"temperature":1})",
       "the candidate configuration has no context `night`, used at line 2 of the log"},
      {R"({"contexts":["day","night"],"decay":0,"exploration":0.1,"learning_rate":0.5,"max_update":1,"roles":[{"actions":["a","b"],"id":"q"}],"seed":1,"temperature":1})",
       "the candidate configuration has no role `r`, used at line 2 of the log"},
      {R"({"contexts":["day","night"],"decay":0,"exploration":0.1,"learning_rate":0.5,"max_update":1,"roles":[{"actions":["a","c"],"id":"r"}],"seed":1,"temperature":1})",
       "the candidate configuration has no action `b` in role `r`, used at line 2 of the log"},
  };
  for (const auto& c : cases) {
    ev::Selection selection;
    // Taking value() here requires the configuration to be valid by itself, so the refusal comes
    // from matching it with the log.
    selection.configs.push_back(bv::read_config(c.config).value());
    const auto candidates = ev::build_candidates(log, selection);
    ASSERT_FALSE(candidates.ok());
    EXPECT_EQ(candidates.failure().message, c.message);
    EXPECT_EQ(candidates.failure().status, ev::ExitStatus::uncovered);
  }
}

// The count is taken from the lengths of the axes: every value is the same 0.5, yet repeated
// values are not merged. Five axes would make 10^10 candidates, so the refusal has to come before
// they are built.
TEST(Errors, AGridOfMoreCandidatesThanARunTakesIsRefusedBeforeAnyIsMade) {
  const auto log = ev::read_log(kGood).value();
  ev::Selection selection;
  // 100^5 candidates from five axes of 100 values, and then just past the bound.
  for (const bv::ParameterField& field : bv::kParameterFields)
    selection.grid.push_back(ev::Axis{std::string(field.name), std::vector<double>(100, 0.5)});
  const auto refused = ev::build_candidates(log, selection);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.failure().status, ev::ExitStatus::usage);
  EXPECT_EQ(refused.failure().message,
            "the selection makes more than 10000 candidates; evaluate them in several runs");
  // Two axes give 100 * 100 = 10000 candidates, exactly the bound, which is still accepted; the
  // single set added next goes past it.
  selection.grid.resize(2);
  EXPECT_TRUE(ev::build_candidates(log, selection).ok());
  selection.sets.push_back({{"temperature", 0.5}});
  EXPECT_FALSE(ev::build_candidates(log, selection).ok());
}

// Covers two stages: text that the option parsers refuse, with status usage, and a well-formed
// number that check_parameters refuses later, with status invalid_parameters.
TEST(Errors, ParametersThatAreUnknownNotNumbersOrRefused) {
  const struct {
    std::string text;
    bool grid;
    std::string message;
  } cases[] = {
      {"speed=1", false,
       "--set names an unknown parameter `speed`; the parameters are learning_rate, exploration, temperature, decay, "
       "max_update"},
      {"temperature=abc", false, "--set temperature=abc: `abc` is not a number"},
      {"temperature", false, "--set temperature: expected NAME=VALUE"},
      {"exploration=0.1,x", true, "--grid exploration=0.1,x: `x` is not a number"},
      {"colour=1,2", true,
       "--grid names an unknown parameter `colour`; the parameters are learning_rate, exploration, temperature, "
       "decay, max_update"},
  };
  for (const auto& c : cases) {
    // The second argument is the option's name as the message should show it. In a list only the
    // faulty item is quoted as not a number, `x` in 0.1,x.
    const ev::Failure failure =
        c.grid ? ev::parse_grid(c.text, "--grid").failure() : ev::parse_set(c.text, "--set").failure();
    EXPECT_EQ(failure.message, c.message);
    EXPECT_EQ(failure.status, ev::ExitStatus::usage);
  }
  const auto log = ev::read_log(kGood).value();
  ev::Selection selection;
  // 20 is a proper number outside [0.01,10]. build_candidates accepts it, so its value() can be
  // taken, and only check_parameters reports the range.
  selection.base = {{"temperature", 20.0}};
  const auto failure = ev::check_parameters(ev::build_candidates(log, selection).value());
  ASSERT_TRUE(failure.has_value());
  EXPECT_EQ(failure->status, ev::ExitStatus::invalid_parameters);
  // rfind with position 0 can match only at the start, which makes this a prefix test: the message
  // must open with the candidate's label.
  EXPECT_EQ(failure->message.rfind("candidate temperature=20.0: ", 0), 0u) << failure->message;
  EXPECT_NE(failure->message.find("temperature must be finite and in [0.01,10]"), std::string::npos);
}

TEST(Errors, TheToolsCallAnswersInItsEnvelope) {
  const std::string path = ::testing::TempDir() + "/evaluate_call_log.jsonl";
  // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
  // file before the call reads it.
  std::ofstream(path) << kGood;
  // One request uses both forms of candidate, a grid, seeds and jobs. The checks that follow look
  // at the reply's envelope and the order of some keys, not at the figures.
  const std::string ok = ev::call(R"({"log":")" + path + R"(","candidates":[{"set":{"temperature":0.5}},{"config":)" +
                                  kConfig + R"(}],"grid":{"exploration":[0.1,0.2]},"seeds":2,"jobs":2})");
  EXPECT_EQ(ok.rfind(R"({"data":{"candidates":[)", 0), 0u) << ok;
  EXPECT_NE(ok.find(R"("seeds":2,"verdict":{)"), std::string::npos) << ok;
  EXPECT_TRUE(ok.ends_with(R"(},"ok":true})")) << ok;
  // The request is well formed here, so the error is the reader's own, without the "invalid
  // evaluate request: " prefix.
  EXPECT_EQ(ev::call(R"({"log":"/nonexistent"})"), R"({"error":"cannot read the log `/nonexistent`: No such file or directory","ok":false})");
  // Every fault of the request, after "invalid evaluate request: ", each
  // key judged by the engine's reader of records.
  const std::string log = R"("log":")" + path + R"(")";
  const std::pair<std::string, std::string> cases[] = {
      {R"({"seeds":2})", R"(\"log\" must be the path of a decision log)"},
      {R"({"log":""})", R"(\"log\" must be the path of a decision log)"},
      // The system would read the path only up to the NUL, another file.
      {R"({"log":")" + path + R"(\u0000/other"})", R"(\"log\" must be a path without a NUL byte)"},
      {"{" + log + "," + log + "}", "duplicate field `log`"},
      // Refused before reading, so that the answer stays UTF-8.
      {"{" + log + ",\"col\xffur\":1}", "JSON must be valid UTF-8"},
      {"{" + log + R"(,"colour":1})",
       "unknown field `colour`, expected one of `log`, `candidates`, `grid`, `seeds`, `jobs`"},
      {"{" + log + R"(,"grid":{"speed":[1]}})",
       "unknown field `speed`, expected one of `learning_rate`, `exploration`, `temperature`, `decay`, `max_update`"},
      {"{" + log + R"(,"grid":{"decay":[0],"decay":[0.1]}})", "duplicate field `decay`"},
      {"{" + log + R"(,"grid":{"decay":[]}})", R"(\"grid\" decay must list numbers)"},
      {"{" + log + R"(,"candidates":[{"set":{"temperature":"hot"}}]})",
       R"(invalid type: string \"hot\", expected f64)"},
      {"{" + log + R"(,"candidates":[{"set":{"temperature":0.5,"temperature":1}}]})", "duplicate field `temperature`"},
      {"{" + log + R"(,"candidates":[{"set":{},"set":{}}]})", "duplicate field `set`"},
      {"{" + log + R"(,"candidates":[{"set":{},"config":)" + kConfig + "}]}",
       R"(each candidate must be {\"set\":{...}} or {\"config\":{...}})"},
      {"{" + log + R"(,"candidates":[{}]})", R"(each candidate must be {\"set\":{...}} or {\"config\":{...}})"},
      {"{" + log + R"(,"candidates":[{"config":{"seed":1,"seed":2}}]})", "duplicate field `seed`"},
      {"{" + log + R"(,"candidates":[{"config":{"seed":1}}]})", "missing field `roles`"},
      {"{" + log + R"(,"seeds":0})", R"(\"seeds\" must be at least 1)"},
      {"{" + log + R"(,"jobs":100001})", R"(\"jobs\" must be at most 100000)"},
      {"{" + log + R"(,"seeds":-1})", "invalid value: integer `-1`, expected u64"},
      {"{" + log + "", "EOF while parsing an object at line 1 column " + std::to_string(log.size() + 1)},
  };
  for (const auto& [request, message] : cases)
    EXPECT_EQ(ev::call(request), R"({"error":"invalid evaluate request: )" + message + R"(","ok":false})") << request;
  // The checks in this test are EXPECTs, which let it go on after a mismatch, so the file is
  // removed even when a case fails.
  std::remove(path.c_str());
}

TEST(Errors, TheToolsCallKeepsTheOrderOfTheGridsAxes) {
  // The order in which the axes are given decides the candidates' order,
  // as the order of --grid options does.
  const std::string path = ::testing::TempDir() + "/evaluate_call_grid_log.jsonl";
  std::ofstream(path) << kGood;
  const ev::Axis temperature{"temperature", {0.5, 1.0}};
  const ev::Axis exploration{"exploration", {0.1, 0.2, 0.3}};
  // Builds the expected reply through the library directly, with the axes in the given order, and
  // wraps it in the same envelope. The replies can then be compared whole.
  const auto report_of = [&](std::vector<ev::Axis> grid) {
    ev::Selection selection;
    selection.grid = std::move(grid);
    ev::RunOptions options;
    // Must equal the "seeds" of the requests below, or the reports would differ for a reason other
    // than the order of the axes.
    options.seeds = 1;
    return R"({"data":)" + ev::report_json(ev::evaluate_log_file(path, selection, options).value()) +
           R"(,"ok":true})";
  };
  // Left open after the comma: each call below appends its grid and the closing brace.
  const std::string log = R"({"log":")" + path + R"(","seeds":1,)";
  const std::string given_first = report_of({temperature, exploration});
  EXPECT_EQ(ev::call(log + R"("grid":{"temperature":[0.5,1],"exploration":[0.1,0.2,0.3]}})"), given_first);
  EXPECT_EQ(ev::call(log + R"("grid":{"exploration":[0.1,0.2,0.3],"temperature":[0.5,1]}})"),
            report_of({exploration, temperature}));
  // Shows that the order really changes the report; without this, both comparisons above could
  // pass while the order was ignored.
  EXPECT_NE(report_of({exploration, temperature}), given_first);
  std::remove(path.c_str());
}
