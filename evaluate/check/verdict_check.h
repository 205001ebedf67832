// The check of the verdict against ground truth: many simulated worlds,
// each with its log, a grid of candidates, the evaluation's verdict, and
// every distinct candidate run live for its true value.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include <bv_evaluate/evaluate.h>

#include "simulation.h"

namespace bv::evaluate::check {

struct VerdictScale {
  std::size_t worlds = 240;
  std::size_t decisions = 20000;  // per log
  std::size_t seeds = kDefaultSeeds;
  std::size_t truth_runs = 40;    // live runs per candidate
};

// A pick is wrong when another candidate's truth is more than this above it.
inline constexpr double kWrongMargin = 0.005;
// A world is clear when its best candidate's truth exceeds every other's by this.
inline constexpr double kClearGap = 0.03;

struct WorldResult {
  std::uint64_t seed = 0;
  std::string description;  // actions, contexts, runs, the logger's exploration
  RunBreak breaks = RunBreak::none;
  std::size_t runs = 1;           // of the log, as the evaluator read it
  VerdictKind kind = VerdictKind::no_candidate;
  std::size_t candidates = 0;     // distinct, the log's configuration among them
  double accepted = 0.0;          // the horizon, mean over the replays
  double truth_gap = 0.0;         // the best truth minus the second best
  bool clear = false;
  bool truth_best_is_reference = false;
  bool wrong_pick = false;
  bool right_pick = false;        // a clear world whose verdict names the best by truth
  bool covered = false;           // every simultaneous interval covers its true difference
  // Per comparison of the leader with another: estimated and true difference.
  std::vector<Estimate> differences;
  std::vector<double> true_differences;
};

std::vector<WorldResult> run_verdict_check(const VerdictScale& scale, std::size_t jobs);

// The one configuration's estimate with two different sets of companions,
// written as the report writes it: equal when the replays share their seeds.
std::pair<std::string, std::string> companion_estimates(std::size_t decisions);

struct VerdictSummary {
  std::size_t worlds = 0, picks = 0, indistinguishable = 0, no_candidate = 0;
  std::size_t wrong_picks = 0;
  double wrong_upper = 0.0;  // the upper 95 % bound of the wrong-pick rate among picks
  std::size_t clear = 0, right_in_clear = 0;
  std::size_t covered = 0;
  bool companions_identical = false;
};

VerdictSummary summarise_verdicts(const std::vector<WorldResult>& results, bool companions_identical);
// The upper one-sided 95 % (Clopper-Pearson) bound of a rate of k in n.
double upper_bound_95(std::size_t k, std::size_t n);

std::string verdict_markdown(const std::vector<WorldResult>& results, const VerdictSummary& summary);
// Estimated against true differences of the leader with every other
// candidate, with their simultaneous intervals.
std::string verdict_svg(const std::vector<WorldResult>& results);

}  // namespace bv::evaluate::check
