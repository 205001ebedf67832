// The replay against what it must give in simulation: acceptance at the rate
// that rejection sampling promises, independence from the logger's random
// stream, and reports that do not depend on the number of threads.
//
// Bars, fixed before the runs: counts within 4 standard deviations of their
// expectation; an estimate within 3 standard errors of its target.
#include <gtest/gtest.h>

#include <bv_evaluate/evaluate.h>
#include <bv_evaluate/report.h>
#include <bv_evaluate/seeds.h>

#include <algorithm>
#include <cmath>

#include "simulation.h"

namespace ev = bv::evaluate;
namespace check = bv::evaluate::check;

namespace {

ev::DecisionLog simulated_log(check::LoggingPolicy policy, std::size_t decisions) {
  check::LogPlan plan;
  plan.policy = policy;
  plan.logger = check::ParameterValues{0.5, 0.2, 0.3, 0.0, 1.0};
  plan.engine_seed = 7;
  plan.world_seed = 21;
  plan.decisions = decisions;
  auto log = ev::read_log(check::simulate_log(check::shop_world(), plan));
  EXPECT_TRUE(log.ok()) << log.failure().message;
  return log.value();
}

ev::Candidate with(const ev::DecisionLog& log, std::vector<ev::Change> changes) {
  ev::Selection selection;
  selection.base = std::move(changes);
  return ev::build_candidates(log, selection).value().front();
}

}  // namespace

TEST(Replay, UniformCandidateOnUniformLogAcceptsPminAndEstimatesTheBaseline) {
  const ev::DecisionLog log = simulated_log(check::LoggingPolicy::uniform, 20000);
  // Roles of three and four actions: p_min is 1/4, and every event is
  // accepted with that chance.
  ASSERT_DOUBLE_EQ(log.smallest_probability, 0.25);
  const ev::Candidate uniform = with(log, {{"exploration", 1.0}});
  for (const ev::ReplaySeeds& seeds : ev::derive_seeds(ev::log_digest(log), log.config.seed, 3)) {
    const auto totals = ev::replay(log, uniform, seeds);
    ASSERT_TRUE(totals.ok());
    const double n = static_cast<double>(log.decisions);
    EXPECT_NEAR(static_cast<double>(totals.value().accepted.count), n * 0.25, 4 * std::sqrt(n * 0.25 * 0.75));
  }
  ev::RunOptions options;
  options.seeds = 3;
  const auto report = ev::run_evaluation(log, {uniform}, options);
  ASSERT_TRUE(report.ok());
  const ev::Estimate level = *report.value().levels.baseline;
  // The log's own configuration is replayed beside it.
  ASSERT_EQ(report.value().ranked.size(), 2u);
  const ev::Estimate replayed = *report.value().ranked[1 - report.value().reference].estimates.replay;
  EXPECT_NEAR(replayed.value, level.value,
              3 * std::hypot(replayed.standard_error, level.standard_error));
}

TEST(Replay, AcceptedCountMatchesPminTimesTheWeightsForEveryCandidate) {
  const ev::DecisionLog log = simulated_log(check::LoggingPolicy::mixed, 20000);
  const std::vector<ev::Candidate> candidates = {
      with(log, {}),  // the log's own configuration
      with(log, {{"temperature", 0.1}, {"exploration", 0.05}}),
      with(log, {{"exploration", 1.0}}),
  };
  const auto seeds = ev::derive_seeds(ev::log_digest(log), log.config.seed, 2);
  for (std::size_t i = 0; i < candidates.size() * seeds.size(); ++i) {
    EXPECT_NE(seeds[i % 2].engine, log.config.seed);
    const auto totals = ev::replay(log, candidates[i / 2], seeds[i % 2]);
    ASSERT_TRUE(totals.ok());
    EXPECT_NEAR(static_cast<double>(totals.value().accepted.count), totals.value().expected_accepted,
                4 * std::sqrt(totals.value().accepted_variance))
        << candidates[i / 2].label;
  }
}

TEST(Replay, ACandidateMayOrderItsIdentifiersOtherwise) {
  // The candidate finds the log's roles, contexts and actions by name, and
  // the logged action's probability among its own order of them.
  const ev::DecisionLog log = simulated_log(check::LoggingPolicy::mixed, 20000);
  ev::Candidate reordered = with(log, {{"temperature", 0.1}});
  std::reverse(reordered.config.roles.begin(), reordered.config.roles.end());
  std::reverse(reordered.config.contexts.begin(), reordered.config.contexts.end());
  for (bv::Role& role : reordered.config.roles) std::reverse(role.actions.begin(), role.actions.end());
  for (const ev::ReplaySeeds& seeds : ev::derive_seeds(ev::log_digest(log), log.config.seed, 2)) {
    const auto totals = ev::replay(log, reordered, seeds);
    ASSERT_TRUE(totals.ok()) << totals.failure().message;
    EXPECT_NEAR(static_cast<double>(totals.value().accepted.count), totals.value().expected_accepted,
                4 * std::sqrt(totals.value().accepted_variance));
  }
}

TEST(Replay, TheLoggersOwnSeedWouldAgreeWithItFarBeyondChance) {
  // The power of the test above: a replay that shares the logger's stream
  // is caught by it.
  const ev::DecisionLog log = simulated_log(check::LoggingPolicy::learned, 20000);
  const auto totals = ev::replay(log, with(log, {}), ev::ReplaySeeds{log.config.seed, 99});
  ASSERT_TRUE(totals.ok());
  EXPECT_GT(static_cast<double>(totals.value().accepted.count),
            totals.value().expected_accepted + 4 * std::sqrt(totals.value().accepted_variance));
}

TEST(Replay, SeedsAreDistinctFromTheLogsAndEachOther) {
  for (std::uint64_t log_seed : {0ull, 7ull, 9007199254740991ull}) {
    const auto seeds = ev::derive_seeds(log_seed * 31 + 5, log_seed, 400);
    std::vector<std::uint64_t> all{log_seed};
    for (const auto& s : seeds) {
      all.push_back(s.engine);
      all.push_back(s.coin);
      EXPECT_LE(s.engine, 9007199254740991ull);
    }
    std::sort(all.begin(), all.end());
    EXPECT_EQ(std::adjacent_find(all.begin(), all.end()), all.end());
    EXPECT_EQ(seeds, ev::derive_seeds(log_seed * 31 + 5, log_seed, 400));
  }
}

TEST(Threads, TheEvaluationReportIsTheSameWhateverTheNumberOfThreads) {
  const ev::DecisionLog log = simulated_log(check::LoggingPolicy::learned, 5000);
  ev::Selection selection;
  selection.grid = {{"temperature", {0.1, 0.3, 1.0}}, {"exploration", {0.05, 0.2}}};
  const auto candidates = ev::build_candidates(log, selection).value();
  std::string first;
  for (std::size_t jobs : {1, 3, 8}) {
    ev::RunOptions options;
    options.seeds = 3;
    options.jobs = jobs;
    const auto report = ev::run_evaluation(log, candidates, options);
    ASSERT_TRUE(report.ok());
    const std::string text = ev::report_json(report.value()) + ev::report_table(report.value()) +
                             ev::report_svg(report.value());
    if (first.empty()) first = text;
    EXPECT_EQ(text, first) << jobs << " threads";
  }
}
