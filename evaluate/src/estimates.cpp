/*
 * Reduces the sums gathered while replaying a log to estimates with standard errors. Each seed's
 * totals become a value and that value's own variance; pool() then adds the scatter between seeds
 * to the average variance within them. The pooled result is set against the log's own levels by
 * lift(). No state is kept between calls.
 */
#include "bv_evaluate/estimates.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "bv_evaluate/student_t.h"

namespace bv::evaluate {

namespace {

// Mean and unbiased variance of a list of values (variance 0 for fewer than two).
struct Spread {
  double mean = 0.0;
  double variance = 0.0;
};
Spread spread(const std::vector<double>& values) {
  Spread out;
  if (values.empty()) return out;
  for (double v : values) out.mean += v;
  out.mean /= static_cast<double>(values.size());
  if (values.size() < 2) return out;
  for (double v : values) out.variance += (v - out.mean) * (v - out.mean);
  out.variance /= static_cast<double>(values.size() - 1);
  return out;
}

// The sample variance of rewards in [-1, 1]; with fewer than two, the
// largest possible.
double reward_variance(const RewardSums& sums) {
  if (sums.count < 2) return 1.0;
  const double n = static_cast<double>(sums.count);
  const double mean = sums.sum / n;
  // The clamp catches rounding: equal rewards can leave a tiny negative difference, whose square
  // root would be NaN. Rewards 1 and 0 give (1 - 2 * 0.25) / 1 = 0.5.
  return std::max(0.0, (sums.sum_of_squares - n * mean * mean) / (n - 1.0));
}

// Seeds' values and their own variances into one estimate.
Estimate pool(const std::vector<double>& values, const std::vector<double>& variances) {
  const Spread over_seeds = spread(values);
  double within = 0.0;
  for (double v : variances) within += v;
  within /= static_cast<double>(variances.size());
  const double seeds_part = over_seeds.variance / static_cast<double>(values.size());
  const double total = seeds_part + within;
  // Values 0.2 and 0.4 with variances of 0.01 each give seeds_part 0.01, total 0.02 and 0.0004 /
  // 0.0001 * 1 = 4 degrees. Without scatter between seeds the degrees are infinite, and t95
  // answers the normal value.
  const double degrees = values.size() < 2 || seeds_part <= 0.0
                             ? std::numeric_limits<double>::infinity()
                             : total * total / (seeds_part * seeds_part) * static_cast<double>(values.size() - 1);
  return Estimate{over_seeds.mean, std::sqrt(total), t95(degrees)};
}

std::optional<Estimate> lift(const Estimate& of, const std::optional<Estimate>& over) {
  if (!over) return std::nullopt;
  // The variances add as for independent estimates: errors 0.03 and 0.04 give 0.05. The critical
  // value stays that of `of`.
  return Estimate{of.value - over->value,
                  std::sqrt(of.standard_error * of.standard_error + over->standard_error * over->standard_error),
                  of.critical};
}

}  // namespace

double t95(double degrees) {
  // Written as a negation so that NaN, like infinity, takes the normal value.
  if (!(degrees < 1e7)) return kNormal95;
  return student_t_quantile(0.975, degrees);
}

std::optional<Estimate> mean_of(const RewardSums& sums) {
  if (sums.count == 0) return std::nullopt;
  const double n = static_cast<double>(sums.count);
  return Estimate{sums.sum / n, std::sqrt(reward_variance(sums) / n)};
}

Levels reference_levels(const DecisionLog& log) { return Levels{mean_of(log.learned), mean_of(log.baseline)}; }

CandidateEstimates estimate(const std::vector<ReplayTotals>& replays, const Levels& levels) {
  CandidateEstimates out;
  std::vector<double> replay_means, replay_variances, snips_values, snips_variances;
  for (const ReplayTotals& r : replays) {
    out.accepted_per_seed.push_back(r.accepted.count);
    out.accepted += static_cast<double>(r.accepted.count);
    out.accepted_encounters += static_cast<double>(r.accepted_encounters);
    out.expected_accepted += r.expected_accepted;
    out.effective_sample_size += r.sum_w2 > 0.0 ? r.sum_w * r.sum_w / r.sum_w2 : 0.0;
    // A seed that accepted nothing has no mean, so it is left out of the replay estimate instead
    // of counting as zero.
    if (r.accepted.count > 0) {
      replay_means.push_back(r.accepted.sum / static_cast<double>(r.accepted.count));
      replay_variances.push_back(reward_variance(r.accepted) / static_cast<double>(r.accepted.count));
    }
    // Every event's w is positive: the candidate gives every allowed action
    // some probability, so the sums are never empty.
    const double v = r.sum_wr / r.sum_w;
    snips_values.push_back(v);
    std::vector<double>& influence = out.influence_per_seed.emplace_back(r.block_w.size());
    for (std::size_t b = 0; b < influence.size(); ++b) influence[b] = (r.block_wr[b] - v * r.block_w[b]) / r.sum_w;

    // The sum of w * w * (r - v) * (r - v), multiplied out so that totals suffice and no event is
    // needed again; the clamp is for rounding.
    snips_variances.push_back(
        std::max(0.0, (r.sum_w2r2 - 2.0 * v * r.sum_w2r + v * v * r.sum_w2) / (r.sum_w * r.sum_w)));
  }
  // Needs at least one replay, as do the divisions in pool().
  const double seeds = static_cast<double>(replays.size());
  out.accepted /= seeds;
  out.accepted_encounters /= seeds;
  out.expected_accepted /= seeds;
  out.effective_sample_size /= seeds;
  if (!replay_means.empty()) out.replay = pool(replay_means, replay_variances);
  out.snips = pool(snips_values, snips_variances);
  // Moved only now, since pool() reads the values above.
  out.snips_per_seed = std::move(snips_values);
  out.lift_over_logged = lift(out.snips, levels.logged);
  out.lift_over_baseline = lift(out.snips, levels.baseline);
  return out;
}

}  // namespace bv::evaluate
