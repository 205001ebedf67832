// A small news site, as a new user would set it up: two roles of four
// actions, four times of day, a click (1) or none (0), 3,000 encounters of
// one decision per role logged under the configuration it starts with. The
// evaluation's verdict on a grid must be a pick, and the pick must earn more
// live, in the same simulated world, than the configuration it replaces.
//
// Fixed before the run: the world, the log's seeds, the grid, and the bar:
// over the same 20 live runs of 3,000 encounters each, the pick's mean click
// rate is above the starting configuration's.
#include <gtest/gtest.h>

#include <bv_evaluate/evaluate.h>

#include "simulation.h"

namespace ev = bv::evaluate;
namespace check = bv::evaluate::check;

namespace {

check::World news_site() {
  check::World world;
  world.config.roles = {{"headline", {"politics", "sport", "science", "culture"}},
                        {"sidebar", {"weather", "markets", "puzzles", "video"}}};
  world.config.contexts = {"morning", "noon", "evening", "night"};
  world.rates = {
      {{0.16, 0.08, 0.10, 0.05}, {0.09, 0.17, 0.07, 0.08}, {0.06, 0.10, 0.08, 0.18}, {0.07, 0.06, 0.15, 0.09}},
      {{0.18, 0.09, 0.06, 0.08}, {0.07, 0.16, 0.08, 0.06}, {0.08, 0.06, 0.10, 0.19}, {0.05, 0.07, 0.17, 0.10}},
  };
  world.failure_reward = 0.0;
  return world;
}

// The configuration the service starts with: learning_rate, exploration,
// temperature, decay, max_update.
constexpr check::ParameterValues kStarting{0.5, 0.2, 1.0, 0.0, 1.0};

}  // namespace

TEST(NewsSite, TheVerdictsPickEarnsMoreLiveThanTheStartingConfiguration) {
  const check::World world = news_site();
  check::LogPlan plan;
  plan.logger = kStarting;
  plan.engine_seed = 2024;
  plan.world_seed = 7;
  plan.decisions = 6000;
  plan.per_encounter = 2;
  const auto log = ev::read_log(check::simulate_log(world, plan));
  ASSERT_TRUE(log.ok()) << log.failure().message;
  ASSERT_EQ(log.value().encounters, 3000u);

  ev::Selection selection;
  selection.grid = {{"temperature", {0.02, 0.2, 1.0}}, {"learning_rate", {0.1, 0.5}}};
  const auto candidates = ev::build_candidates(log.value(), selection);
  ASSERT_TRUE(candidates.ok()) << candidates.failure().message;
  const auto report = ev::run_evaluation(log.value(), candidates.value(), {}, selection.grid);
  ASSERT_TRUE(report.ok()) << report.failure().message;
  const ev::Verdict& verdict = report.value().verdict;
  ASSERT_EQ(verdict.kind, ev::VerdictKind::pick) << verdict.summary;

  const std::vector<std::uint32_t> horizon(3000, 2);
  double picked = 0.0, starting = 0.0;
  for (std::uint64_t run = 0; run < 20; ++run) {
    bv::Config config = report.value().ranked.front().candidate.config;
    config.seed = 500 + run;
    picked += check::live_mean_reward(world, config, horizon, 9000 + run);
    config = check::with_parameters(world.config, kStarting);
    config.seed = 500 + run;
    starting += check::live_mean_reward(world, config, horizon, 9000 + run);
  }
  EXPECT_GT(picked / 20, starting / 20) << verdict.summary;
  std::printf("verdict: %s\nlive click rate over 20 runs: pick %.4f, starting configuration %.4f\n",
              verdict.summary.c_str(), picked / 20, starting / 20);
}
