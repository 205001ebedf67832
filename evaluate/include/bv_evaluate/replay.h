// One replay of a log through a fresh engine made from a candidate: the
// candidate chooses at every logged decision with an observed reward; the
// event is accepted when it chose the logged action and, where the logged
// probability exceeds the smallest one p_min, the event's coin passes with
// probability p_min / p_log(a). Accepted events learn the logged reward; the
// others get no feedback and lapse at the commit.
#pragma once

#include <cstdint>
#include <vector>

#include "bv_evaluate/candidates.h"
#include "bv_evaluate/decision_log.h"
#include "bv_evaluate/failure.h"

namespace bv::evaluate {

struct ReplaySeeds {
  std::uint64_t engine = 0;  // the candidate engine's seed
  std::uint64_t coin = 0;    // the acceptance coin's seed
  bool operator==(const ReplaySeeds&) const = default;
};

// Sums over the events of one replay, from which the estimators are made.
struct ReplayTotals {
  RewardSums accepted;       // rewards of the accepted events
  std::uint64_t accepted_encounters = 0;  // encounters with at least one accepted event
  // Over every event, with w = q(a) / p_log(a):
  double sum_w = 0.0;
  double sum_w2 = 0.0;
  double sum_wr = 0.0;
  double sum_w2r = 0.0;
  double sum_w2r2 = 0.0;
  double expected_accepted = 0.0;   // sum of p_min * w, the accepted count's expectation
  double accepted_variance = 0.0;   // sum of p_min * w * (1 - p_min * w)
  std::vector<std::uint32_t> horizon;  // accepted events per encounter, when asked for
  // sum_w and sum_wr per block of consecutive encounters (kBlocks of them,
  // fewer in a short log), from which paired differences get their spread.
  std::vector<double> block_w;
  std::vector<double> block_wr;
};

// The most blocks a log is cut into for the spread of paired differences.
inline constexpr std::size_t kBlocks = 32;
// The blocks of a log: kBlocks, or one per encounter in a shorter log.
std::size_t block_count(const DecisionLog& log);

Outcome<ReplayTotals> replay(const DecisionLog& log, const Candidate& candidate, ReplaySeeds seeds,
                             bool keep_horizon = false);

}  // namespace bv::evaluate
