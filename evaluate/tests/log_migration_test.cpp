// A candidate crosses a catalogue change as the logger did: a log of two
// runs, the second restoring what the migrator (a context and an action
// renamed, added cells at the mean) made of the first run's snapshot, with
// the migration line that says so. Replayed once with the log's own
// configuration, the candidate's cells after the boundary are the logger's.
#include <gtest/gtest.h>

#include <bv/tools_api.h>
#include <bv_evaluate/candidates.h>
#include <bv_evaluate/decision_log.h>
#include <bv_evaluate/replay.h>
#include <bv_evaluate/seeds.h>
#include <bv_migrate/migrate.h>

#include <string>
#include <vector>

#include "run_crossing.h"

namespace ev = bv::evaluate;
namespace mg = bv::migrate;

namespace {

const std::string kOld =
    R"({"contexts":["day","night"],"decay":0.0,"exploration":0.1,"learning_rate":0.4,"max_update":1.0,)"
    R"("roles":[{"actions":["a","b","c"],"id":"r"}],"seed":7,"temperature":0.5})";
const std::string kNew =
    R"({"contexts":["day","late"],"decay":0.0,"exploration":0.1,"learning_rate":0.4,"max_update":1.0,)"
    R"("roles":[{"actions":["a","bb","c","d"],"id":"r"}],"seed":7,"temperature":0.5})";
const std::vector<std::string_view> kNewActions{"a", "bb", "c", "d"};

mg::Options renamed_at_the_mean() {
  mg::Options options;
  options.renames = {mg::parse_rename("context:night=late").value(), mg::parse_rename("action:r/b=bb").value()};
  options.initial_score = mg::parse_initial_score("mean").value();
  return options;
}

// The snapshot of an engine of kOld that has learned a different best action by day and at night.
std::string trained_snapshot() {
  bv::Result<bv::Engine> engine = bv::engine_of_config_text(kOld);
  const std::vector<std::string_view> allowed{"a", "b", "c"};
  for (int n = 0; n < 60; ++n) {
    for (const std::string_view context : {"day", "night"}) {
      const auto decision = engine.value().choose("r", context, allowed, false);
      const std::string_view best = context == "day" ? "a" : "b";
      EXPECT_TRUE(engine.value().feedback(decision.value().decision_id, true, decision.value().action == best ? 1.0 : -0.5).ok());
    }
    EXPECT_TRUE(engine.value().commit_encounter().ok());
  }
  return bv::snapshot_text(engine.value().snapshot().value());
}

struct LoggedRuns {
  std::string text;          // the whole log
  std::string migrated;      // the snapshot the logger restored in its second run
  std::uint64_t decisions = 0;
};

// Run 1 restores the trained snapshot; run 2 restores its migration and
// decides twice in each context, in one encounter: every probability it
// logs comes from the migrated cells alone. With `with_migration_line`,
// the line after the second header records the migration, with the options
// `options_text`.
LoggedRuns logged_runs(const std::string& options_text, bool with_migration_line) {
  const std::string trained = trained_snapshot();
  bv::Result<mg::Migration> migration = mg::migrate(trained, kNew, renamed_at_the_mean());
  EXPECT_TRUE(migration.ok()) << migration.error().message;
  LoggedRuns out;
  out.migrated = migration.value().snapshot;
  std::vector<std::string> lines{
      R"("bv_log":2,"run":1,"config":)" + kOld,
      R"("request":{"op":"restore","snapshot":)" + trained + R"(},"ok":true)",
      R"("bv_log":2,"run":3,"config":)" + kNew,
  };
  if (with_migration_line)
    lines.push_back(R"("migration":{"options":)" + options_text + R"(,"report":)" +
                    mg::report_json(migration.value().report) + "}");
  lines.push_back(R"("request":{"op":"restore","snapshot":)" + out.migrated + R"(},"ok":true)");

  bv::Result<bv::Engine> logger = bv::engine_of_config_text(kNew);
  std::string strings;
  EXPECT_TRUE(logger.value().load(bv::read_snapshot(out.migrated, strings).value()).ok());
  std::vector<std::uint64_t> ids;
  for (int n = 0; n < 2; ++n) {
    for (const std::string_view context : {"day", "late"}) {
      const bv::Decision decision = logger.value().choose("r", context, kNewActions, false).value();
      std::string probabilities;
      for (const bv::ActionProbability& entry : decision.probabilities) {
        if (!probabilities.empty()) probabilities += ',';
        bv::append_double(probabilities, entry.probability);
      }
      lines.push_back(R"("request":{"op":"choose","role":"r","context":")" + std::string(context) +
                      R"(","allowed":["a","bb","c","d"]},"decision":{"action":")" + std::string(decision.action) +
                      R"(","baseline":false,"id":)" + std::to_string(decision.decision_id) +
                      R"(,"probabilities":[)" + probabilities + "]}");
      ids.push_back(decision.decision_id);
    }
  }
  for (const std::uint64_t id : ids)
    lines.push_back(R"("request":{"op":"feedback","decision_id":)" + std::to_string(id) +
                    R"(,"reward":1,"observed":true},"ok":true)");
  lines.emplace_back(R"("request":{"op":"commit"},"ok":true)");
  int seq = 1;
  for (const std::string& line : lines) out.text += R"({"seq":)" + std::to_string(seq++) + "," + line + "}\n";
  out.decisions = ids.size();
  return out;
}

ev::DecisionLog read(const LoggedRuns& runs) {
  ev::Outcome<ev::DecisionLog> log = ev::read_log(runs.text);
  EXPECT_TRUE(log.ok()) << log.failure().message;
  return std::move(log).value();
}

// The one replay of --seeds 1, of the log's own configuration.
ev::ReplayTotals replayed_once(const ev::DecisionLog& log) {
  auto candidates = ev::build_candidates(log, {});
  EXPECT_TRUE(candidates.ok());
  EXPECT_EQ(candidates.value().size(), 1u);
  const ev::ReplaySeeds seeds = ev::derive_seeds(ev::log_digest(log), log.config.seed, 1).front();
  ev::Outcome<ev::ReplayTotals> totals = ev::replay(log, candidates.value().front(), seeds);
  EXPECT_TRUE(totals.ok()) << totals.failure().message;
  return std::move(totals).value();
}

const std::string kOptions = mg::options_json(renamed_at_the_mean());

TEST(LogMigration, TheCandidatesCellsAfterTheBoundaryAreWhatTheMigratorGaveTheLogger) {
  const LoggedRuns runs = logged_runs(kOptions, true);
  const ev::DecisionLog log = read(runs);
  ASSERT_EQ(log.runs.size(), 2u);
  EXPECT_EQ(log.runs[1].migration_line, 4u);
  EXPECT_EQ(log.runs[1].options.renames, renamed_at_the_mean().renames);

  // The candidate's engine, taken through the log's start and its one
  // crossing as the replay takes it.
  bv::Config candidate = log.config;
  candidate.seed = ev::derive_seeds(ev::log_digest(log), log.config.seed, 1).front().engine;
  bv::Result<bv::Engine> engine = bv::Engine::create(candidate);
  ASSERT_TRUE(engine.ok());
  ASSERT_TRUE(ev::start_candidate(log, engine.value(), candidate).ok());
  ASSERT_TRUE(ev::cross_into_run(log.runs[1], engine.value(), candidate, false).ok());
  std::string strings;
  const bv::Snapshot logger = bv::read_snapshot(runs.migrated, strings).value();
  const bv::Snapshot crossed = engine.value().snapshot().value();
  ASSERT_EQ(crossed.cells.size(), logger.cells.size());
  for (std::size_t i = 0; i < logger.cells.size(); ++i) {
    EXPECT_EQ(crossed.cells[i].score, logger.cells[i].score) << "cell " << i;
    EXPECT_EQ(crossed.cells[i].samples, logger.cells[i].samples) << "cell " << i;
  }
  EXPECT_EQ(crossed.encounter, logger.encounter);
  EXPECT_EQ(crossed.next_decision_id, logger.next_decision_id);

  // In the replay itself: every probability the candidate gives the logged
  // action before the run's first commit is the logged one, exactly.
  const ev::ReplayTotals totals = replayed_once(log);
  EXPECT_EQ(totals.sum_w, static_cast<double>(runs.decisions));
  EXPECT_EQ(totals.sum_w2, static_cast<double>(runs.decisions));
}

TEST(LogMigration, WithoutTheLoggedOptionsTheCandidateDepartsFromTheLogger) {
  // The renamed cells start over and the added ones unobserved: the
  // candidate's probabilities are no longer the logged ones.
  for (const bool with_line : {true, false}) {
    const LoggedRuns runs = logged_runs("{}", with_line);
    const ev::ReplayTotals totals = replayed_once(read(runs));
    EXPECT_NE(totals.sum_w2, static_cast<double>(runs.decisions)) << (with_line ? "options {}" : "no migration line");
  }
}

}  // namespace
