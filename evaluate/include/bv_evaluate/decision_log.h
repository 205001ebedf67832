// A decision log read once into a compact form that every replay shares,
// read-only: one step per decision with an observed reward, per commit and
// per age, and each identifier once, in the log's configuration.
#pragma once

#include <bv/tools_api.h>

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "bv_evaluate/failure.h"

namespace bv::evaluate {

enum class StepKind : std::uint8_t { decision, commit, age };

struct Step {
  double reward = 0.0;       // decision: the logged reward
  double probability = 0.0;  // decision: the logged probability of the logged action
  double smallest = 0.0;     // decision: the smallest logged probability of an allowed action
  std::uint32_t allowed = 0; // decision: the allowed actions, a bit per action of the role
  std::uint32_t line = 0;    // the log line of the choose (or commit, age)
  std::uint16_t role = 0;
  std::uint8_t context = 0;
  std::uint8_t action = 0;   // the logged action, an index into the role's actions
  StepKind kind = StepKind::decision;
  bool baseline = false;     // the logged decision was a baseline draw
  std::uint8_t age_steps = 0;
};
static_assert(sizeof(Step) <= 64);
// A step holds any engine's indices and masks.
static_assert(bv::kMaxActionsPerRole <= 32 && bv::kMaxContexts <= 256 && bv::kMaxRoles <= 65536 &&
              bv::kMaxAgeSteps <= 255);

// Events of the log that the replay leaves out, by cause.
struct LeftOut {
  std::uint64_t unanswered = 0;    // decisions that got no feedback before their commit
  std::uint64_t not_observed = 0;  // decisions answered as not observed
  std::uint64_t refused = 0;       // requests the engine refused in the log
  std::uint64_t skipped = 0;       // snapshot, inspect and restore
  std::uint64_t restores = 0;      // of which restores, which break the link with the log
};

// Mean reward of a group of logged decisions.
struct RewardSums {
  std::uint64_t count = 0;
  double sum = 0.0;
  double sum_of_squares = 0.0;
  void add(double reward) {
    ++count;
    sum += reward;
    sum_of_squares += reward * reward;
  }
};

struct DecisionLog {
  bv::Config config;
  std::vector<Step> steps;
  double smallest_probability = 1.0;  // p_min over the decisions used
  std::uint64_t decisions = 0;        // decisions with an observed reward
  std::uint64_t encounters = 0;       // commits
  std::uint32_t largest_encounter = 0;  // the most decisions used between two commits
  std::uint64_t lines = 0;
  LeftOut left_out;
  RewardSums learned;   // the logged policy's own decisions
  RewardSums baseline;  // its baseline decisions
  // The first line that uses each identifier, 0 for none.
  std::vector<std::uint32_t> role_lines;
  std::vector<std::uint32_t> context_lines;
  std::vector<std::vector<std::uint32_t>> action_lines;  // per role, per action
};

// The steps in order, handed to `f` as one or more chunks of consecutive
// steps (a reader that streams a file may hand them over as it reads);
// nothing may look past the end of the chunk it is given. Stops early when
// `f` returns false.
template <class F>
void for_each_step_chunk(const DecisionLog& log, F&& f) {
  f(std::span<const Step>(log.steps));
}

// Reads the text of a whole log.
Outcome<DecisionLog> read_log(std::string_view text);
// Reads the log file at `path`.
Outcome<DecisionLog> read_log_file(const std::string& path);

}  // namespace bv::evaluate
