// Properties of a decision log as the evaluator reads it, shared by the
// targets that read logs.
#pragma once

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "bv_evaluate/decision_log.h"
#include "fuzz_checks.h"

namespace bv::fuzz {

namespace ev = bv::evaluate;
using ReadLog = ev::Outcome<ev::DecisionLog>;

// Gathers the chunks into one vector, so logs that hold their steps in memory and logs that
// spilled them can be compared index by index.
inline std::vector<ev::Step> steps_of(const ev::DecisionLog& log) {
  std::vector<ev::Step> steps;
  ev::for_each_step_chunk(log, [&](std::span<const ev::Step> chunk) { steps.insert(steps.end(), chunk.begin(), chunk.end()); });
  return steps;
}

// Compares bit patterns, not values: 0.0 and -0.0 differ here, while a NaN equals itself, the
// reverse of what == gives.
inline bool same_bits(double a, double b) { return std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b); }

inline bool same_step(const ev::Step& a, const ev::Step& b) {
  return same_bits(a.reward, b.reward) && same_bits(a.probability, b.probability) &&
         same_bits(a.smallest, b.smallest) && a.allowed == b.allowed && a.line == b.line && a.role == b.role &&
         a.context == b.context && a.action == b.action && a.kind == b.kind && a.baseline == b.baseline &&
         a.age_steps == b.age_steps && a.run == b.run;
}

// The runs two logs found, whoever wrote them.
inline bool same_runs(const ev::DecisionLog& a, const ev::DecisionLog& b) {
  if (a.runs.size() != b.runs.size()) return false;
  for (std::size_t i = 0; i < a.runs.size(); ++i) {
    const ev::Run& x = a.runs[i];
    const ev::Run& y = b.runs[i];
    if (x.start != y.start || x.line != y.line || x.restore_line != y.restore_line ||
        x.start_snapshot != y.start_snapshot || x.migration_line != y.migration_line ||
        bv::config_text(x.config) != bv::config_text(y.config))
      return false;
  }
  return true;
}

inline bool same_sums(const ev::RewardSums& a, const ev::RewardSums& b) {
  return a.count == b.count && same_bits(a.sum, b.sum) && same_bits(a.sum_of_squares, b.sum_of_squares);
}

// The steps and every figure of two logs, whoever wrote them.
inline bool same_steps_and_figures(const ev::DecisionLog& a, const ev::DecisionLog& b) {
  const std::vector<ev::Step> steps_a = steps_of(a);
  const std::vector<ev::Step> steps_b = steps_of(b);
  if (steps_a.size() != steps_b.size()) return false;
  for (std::size_t i = 0; i < steps_a.size(); ++i)
    if (!same_step(steps_a[i], steps_b[i])) return false;
  const ev::LeftOut& x = a.left_out;
  const ev::LeftOut& y = b.left_out;
  return same_runs(a, b) && bv::config_text(a.config) == bv::config_text(b.config) &&
         same_bits(a.smallest_probability, b.smallest_probability) && a.decisions == b.decisions &&
         a.encounters == b.encounters && a.largest_encounter == b.largest_encounter && a.lines == b.lines &&
         x.unanswered == y.unanswered && x.not_observed == y.not_observed && x.refused == y.refused &&
         x.skipped == y.skipped && x.restores == y.restores && same_sums(a.learned, b.learned) &&
         same_sums(a.baseline, b.baseline) && a.role_lines == b.role_lines && a.context_lines == b.context_lines &&
         a.action_lines == b.action_lines;
}

// Everything a read log says.
inline bool same_log(const ev::DecisionLog& a, const ev::DecisionLog& b) {
  // Adds the library version, build and warnings, which the comparison of steps and figures leaves
  // out so that it also suits logs from different writers.
  return same_steps_and_figures(a, b) && a.library_version == b.library_version &&
         a.library_build == b.library_build && a.warnings == b.warnings;
}

inline bool same_outcome(const ReadLog& a, const ReadLog& b) {
  if (a.ok() != b.ok()) return false;
  // Both outcomes agree on ok by now, so testing one is enough; two failures match only with the
  // same status and message.
  if (!a.ok()) return a.failure().status == b.failure().status && a.failure().message == b.failure().message;
  return same_log(a.value(), b.value());
}

inline std::string summary(const ReadLog& outcome) {
  if (!outcome.ok()) return "failure: " + outcome.failure().message;
  const ev::DecisionLog& log = outcome.value();
  return "decisions " + std::to_string(log.decisions) + ", encounters " + std::to_string(log.encounters) +
         ", lines " + std::to_string(log.lines) + ", steps " + std::to_string(steps_of(log).size());
}

// The figures of a log that reads, recounted from its steps.
inline void check_figures(const ev::DecisionLog& log, std::string_view text) {
  // Walks the steps once, tracking the current run, its configuration and the length of the open
  // encounter, then compares the recounted totals with the log's own figures. Any mismatch aborts.
  const bv::Config& config = log.config;
  BV_CHECK(log.decisions > 0 && log.decisions <= log.lines, text);
  BV_CHECK(log.encounters <= log.lines && log.left_out.restores <= log.left_out.skipped, text);
  // Each decision counts in exactly one of the two sums.
  BV_CHECK(log.learned.count + log.baseline.count == log.decisions, text);
  BV_CHECK(log.role_lines.size() == config.roles.size() && log.context_lines.size() == config.contexts.size() &&
               log.action_lines.size() == config.roles.size(),
           text);

  // The runs: the first one's configuration is the log's; each later one
  // begins at its run step, in order.
  BV_CHECK(!log.runs.empty() && bv::same_config(log.runs.front().config, config), text);
  std::uint64_t decisions = 0, commits = 0, learned = 0;
  double smallest = 1.0, sum = 0.0;
  std::uint32_t in_encounter = 0, largest = 0, last_line = 0, run = 0;
  // The configuration that step indices refer to; it changes at each run step, so indices must be
  // checked against it and not against the log's.
  const bv::Config* current = &config;
  bool first_catalogue = true;  // the first uses are counted in the first run's configuration
  std::vector<std::uint32_t> role_lines(config.roles.size(), 0);
  std::vector<std::uint32_t> context_lines(config.contexts.size(), 0);
  for (const ev::Step& step : steps_of(log)) {
    // Lines count from 1 and never go backwards, though neighbouring steps may share one.
    BV_CHECK(step.line >= 1 && step.line <= log.lines && step.line >= last_line, text);
    last_line = step.line;
    if (step.kind == ev::StepKind::run) {
      // The first run has no step of its own, so the first run step must carry index 1. The bound
      // is tested before log.runs is indexed.
      BV_CHECK(step.run == ++run && step.run < log.runs.size() && log.runs[step.run].line == step.line, text);
      current = &log.runs[step.run].config;
      BV_CHECK((log.runs[step.run].start == ev::RunStart::continued) ==
                   bv::same_config(*current, log.runs[step.run - 1].config),
               text);
      // Stays false once a run's configuration differs, even if a later run returns to the first
      // one.
      first_catalogue = first_catalogue && bv::same_config(*current, config);
      // A new run abandons the open encounter without counting a commit.
      in_encounter = 0;
      continue;
    }
    if (step.kind == ev::StepKind::commit) {
      ++commits;
      in_encounter = 0;
      continue;
    }
    if (step.kind == ev::StepKind::age) {
      BV_CHECK(step.age_steps >= 1 && step.age_steps <= bv::kMaxAgeSteps, text);
      continue;
    }
    BV_CHECK(step.kind == ev::StepKind::decision, text);
    ++decisions;
    // Counts this decision before comparing: three decisions, a commit, then two more leave
    // largest at 3.
    largest = std::max(largest, ++in_encounter);
    BV_CHECK(step.role < current->roles.size() && step.context < current->contexts.size(), text);
    const std::size_t actions = current->roles[step.role].actions.size();
    // The shift binds tighter than the &, so this tests the chosen action's own bit: allowed 0b101
    // with action 2 gives 1, with action 1 gives 0.
    BV_CHECK(step.action < actions && (step.allowed >> step.action & 1u) != 0, text);
    // No bit may lie beyond the role's actions: with 3 actions, 0b1010 shifted by 3 leaves 1 and
    // fails. The case of 32 is tested first because shifting a 32-bit mask by its full width is
    // undefined.
    BV_CHECK(actions == 32 || (step.allowed >> actions) == 0, text);
    // No engine answers these: the reader refuses them.
    BV_CHECK(step.probability > 0.0 && step.smallest > 0.0 && step.smallest <= step.probability &&
                 step.probability <= 1.0,
             text);
    BV_CHECK(std::isfinite(step.reward) && std::fabs(step.reward) <= 1.0, text);
    smallest = std::min(smallest, step.smallest);
    if (!step.baseline) {
      ++learned;
      // Added in step order, since the total must later match the log's bit for bit and
      // floating-point addition depends on order.
      sum += step.reward;
    }
    // Under another configuration the same index may name a different role or context, so first
    // uses are no longer recorded.
    if (!first_catalogue) continue;
    // Zero means not seen yet, which works because step lines start at 1.
    if (role_lines[step.role] == 0) role_lines[step.role] = step.line;
    if (context_lines[step.context] == 0) context_lines[step.context] = step.line;
    // Clearing the lowest set bit each round visits just the allowed actions: 0b1100 gives action
    // 2, then 3, then stops.
    for (std::uint32_t mask = step.allowed; mask != 0; mask &= mask - 1) {
      const auto action = static_cast<std::size_t>(std::countr_zero(mask));
      // Only bounded, not recounted: an action allowed here must have a first line, no later than
      // this step's.
      BV_CHECK(log.action_lines[step.role][action] != 0 && log.action_lines[step.role][action] <= step.line, text);
    }
  }
  // Adding one accounts for the first run, which has no run step.
  BV_CHECK(run + 1 == log.runs.size() && largest <= bv::kMaxEncounterDecisions, text);
  BV_CHECK(decisions == log.decisions && commits == log.encounters, text);
  BV_CHECK(learned == log.learned.count && same_bits(sum, log.learned.sum), text);
  BV_CHECK(same_bits(smallest, log.smallest_probability) && largest == log.largest_encounter, text);
  // Whole vectors are compared, so a role or context that no counted decision used must be zero in
  // the log as well.
  BV_CHECK(role_lines == log.role_lines && context_lines == log.context_lines, text);
}

}  // namespace bv::fuzz
