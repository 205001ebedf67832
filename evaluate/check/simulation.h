// A simulated host for checking the evaluator against ground truth: contexts
// drawn at random, a hidden success rate per (role, context, action), and
// a reward of +1 on success and -1 (or 0, for clicks) otherwise. It writes decision logs under three
// logging policies and runs candidates live for their true value.
#pragma once

#include <bv/tools_api.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace bv::evaluate::check {

// Values of the learning parameters, in the order of kParameterFields.
using ParameterValues = std::array<double, kParameterFields.size()>;
// The configuration with those values.
Config with_parameters(Config config, const ParameterValues& values);

struct World {
  Config config;  // roles and contexts
  // Success rates per role, context, action.
  std::vector<std::vector<std::vector<double>>> rates;
  double failure_reward = -1.0;  // the reward without success; 1 with it
  double mean_reward(std::size_t role, std::size_t context, std::size_t action) const {
    const double rate = rates[role][context][action];
    return rate + (1.0 - rate) * failure_reward;
  }
};

// Two roles of three and four actions in three contexts.
World shop_world();
// A world drawn from `seed`: one or two roles of 2 to 6 actions, 1 to 5
// contexts, success rates around a level of 0.2 to 0.7, spread by 0.05 to
// 0.3.
World random_world(std::uint64_t seed);

enum class LoggingPolicy { uniform, learned, mixed };
const char* policy_name(LoggingPolicy policy);

// How the simulated host logs: version 2's short lines (what every host
// writes by default), version 2 with whole responses (the option to keep
// them), or version 1, which is version 2 with whole responses under the
// older header.
enum class LogForm { brief, responses, version_1 };

// What the log holds beyond one run: halfway through, at an encounter
// boundary, the host restarts its engine with the same configuration and
// restores the snapshot it took, or moves it to a changed catalogue (one
// action renamed) through the migrator, logging the migration line. The
// world stays the same, so a live run of one engine is the truth for both.
enum class RunBreak { none, restart, renamed };
const char* run_break_name(RunBreak breaks);

struct LogPlan {
  LoggingPolicy policy = LoggingPolicy::learned;
  ParameterValues logger{};  // the logging engine's parameters
  std::uint64_t engine_seed = 1;
  std::uint64_t world_seed = 1;
  std::size_t decisions = 50000;
  std::size_t per_encounter = 4;
  LogForm form = LogForm::brief;
  RunBreak breaks = RunBreak::none;
};

// The decision log of one simulated run, as its text.
std::string simulate_log(const World& world, const LogPlan& plan);

// The mean reward per decision of one live run of `config` over `horizon`
// (decisions per encounter).
double live_mean_reward(const World& world, const Config& config, const std::vector<std::uint32_t>& horizon,
                        std::uint64_t world_seed);
// The same run's expected reward per decision: each decision counts the
// mean reward of its probabilities rather than the reward drawn, which
// takes the draws' noise out of the truth and leaves the learning's.
double live_expected_reward(const World& world, const Config& config, const std::vector<std::uint32_t>& horizon,
                            std::uint64_t world_seed);

}  // namespace bv::evaluate::check
