// The estimators and their 95 % intervals, from the replays of one candidate.
//
// Replay: the mean reward of the accepted events, averaged over the seeds.
// Its variance is the spread of the seeds' means divided by the number of
// seeds (the candidate's own randomness, which the seeds average) plus the
// mean over the seeds of the accepted mean's standard error squared (the
// log's randomness, which every seed shares, so averaging does not shrink it).
//
// SNIPS: sum of w r over sum of w, w = q(a) / p_log(a), over every event,
// averaged over the seeds; per seed, the delta method gives the variance
// sum of w^2 (r - V)^2 / (sum of w)^2, and the spread over the seeds is
// added as for the replay.
//
// The seeds' spread is known from a few seeds only, so each interval's
// half-width is a t-quantile times the standard error, its degrees of
// freedom those of the sum of the two variances (Welch and Satterthwaite:
// the seeds' part has seeds - 1, the log's part is taken as known).
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "bv_evaluate/candidates.h"
#include "bv_evaluate/decision_log.h"
#include "bv_evaluate/replay.h"

namespace bv::evaluate {

inline constexpr double kNormal95 = 1.959963984540054;

struct Estimate {
  double value = 0.0;
  double standard_error = 0.0;
  double critical = kNormal95;  // the half-width in standard errors
  double low() const { return value - critical * standard_error; }
  double high() const { return value + critical * standard_error; }
};

// The two-sided 95 % critical value of t with `degrees` degrees of freedom.
double t95(double degrees);

// The log's own reference levels.
struct Levels {
  std::optional<Estimate> logged;    // the logged policy's learned decisions
  std::optional<Estimate> baseline;  // its baseline decisions
};

struct CandidateEstimates {
  std::optional<Estimate> replay;  // nothing when no seed accepted an event
  Estimate snips;
  std::optional<Estimate> lift_over_logged;    // of the SNIPS estimate
  std::optional<Estimate> lift_over_baseline;
  double accepted = 0.0;             // mean over the seeds
  double accepted_encounters = 0.0;  // mean over the seeds
  double expected_accepted = 0.0;    // mean over the seeds of p_min × sum of w
  double effective_sample_size = 0.0;  // mean over the seeds of (sum w)^2 / sum w^2
  std::vector<std::uint64_t> accepted_per_seed;
  // Per seed, for paired differences: the SNIPS value and each block's
  // share of its error, (sum of w r - V sum of w) / sum of w over the block.
  std::vector<double> snips_per_seed;
  std::vector<std::vector<double>> influence_per_seed;
};

// The mean of a group of rewards with its standard error; nothing for none.
std::optional<Estimate> mean_of(const RewardSums& sums);
Levels reference_levels(const DecisionLog& log);
CandidateEstimates estimate(const std::vector<ReplayTotals>& replays, const Levels& levels);

}  // namespace bv::evaluate
