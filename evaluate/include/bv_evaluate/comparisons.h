// Paired differences between candidates and their simultaneous intervals.
//
// Every candidate's replay i uses the same seeds and coins, so the
// difference of two candidates is taken seed by seed. Its variance has two
// parts: the spread of the seeds' differences over the seeds (the
// candidates' own randomness), and the spread over blocks of consecutive
// encounters of the seeds' mean share of the difference's error (the log's
// randomness, which every seed shares). Each comparison's degrees of
// freedom are those of that sum (Welch and Satterthwaite).
//
// The intervals hold together: the critical value is the 95 % quantile of
// the largest |t| over the comparisons made (max-t), its correlations
// taken from the blocks and seeds that the comparisons share, found by
// drawing Gaussian weights for them, then carried to the t distribution of
// the fewest degrees of freedom among the comparisons.
#pragma once

#include <cstddef>
#include <vector>

#include "bv_evaluate/estimates.h"

namespace bv::evaluate {

struct Difference {
  double value = 0.0;
  double variance = 0.0;
  double degrees = 0.0;  // of freedom
  // Each block's and seed's share, whose squares sum to the variance.
  std::vector<double> units;
};

// `of` minus `other`, paired seed by seed; both from the same seeds.
Difference paired_difference(const CandidateEstimates& of, const CandidateEstimates& other);

struct Simultaneous {
  double critical = kNormal95;  // the half-width of every interval, in standard errors
  double degrees = 0.0;         // the t distribution's
  std::vector<Estimate> intervals;
};

// Simultaneous 95 % intervals for every difference given.
Simultaneous simultaneous_intervals(const std::vector<Difference>& differences);

}  // namespace bv::evaluate
