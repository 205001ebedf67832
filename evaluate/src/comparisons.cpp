#include "bv_evaluate/comparisons.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

#include "bv_evaluate/seeds.h"
#include "bv_evaluate/student_t.h"

namespace bv::evaluate {

namespace {

// Draws for the max-t quantile: its error at 95 % is about 0.01 in the
// critical value.
constexpr std::size_t kDraws = 4000;

// Standard normal draws from a fixed stream, so the report stays the same.
class Normals {
 public:
  double next() {
    if (has_spare_) {
      has_spare_ = false;
      return spare_;
    }
    double u = 0.0;
    while (u == 0.0) u = static_cast<double>(splitmix64(state_) >> 11) * 0x1.0p-53;
    const double v = static_cast<double>(splitmix64(state_) >> 11) * 0x1.0p-53;
    const double radius = std::sqrt(-2.0 * std::log(u));
    spare_ = radius * std::sin(2.0 * std::numbers::pi * v);
    has_spare_ = true;
    return radius * std::cos(2.0 * std::numbers::pi * v);
  }

 private:
  std::uint64_t state_ = 0x6D61782D74ULL;
  double spare_ = 0.0;
  bool has_spare_ = false;
};

}  // namespace

Difference paired_difference(const CandidateEstimates& of, const CandidateEstimates& other) {
  Difference out;
  const std::size_t seeds = of.snips_per_seed.size();
  const std::size_t blocks = seeds == 0 ? 0 : of.influence_per_seed[0].size();
  std::vector<double> per_seed(seeds);
  for (std::size_t s = 0; s < seeds; ++s) {
    per_seed[s] = of.snips_per_seed[s] - other.snips_per_seed[s];
    out.value += per_seed[s];
  }
  out.value /= static_cast<double>(seeds);
  // The log's part: the seeds' mean share per block, B / (B - 1) for the
  // mean that the shares' sum of 0 takes out.
  double log_part = 0.0;
  if (blocks >= 2) {
    const double scale = std::sqrt(static_cast<double>(blocks) / static_cast<double>(blocks - 1));
    for (std::size_t b = 0; b < blocks; ++b) {
      double share = 0.0;
      for (std::size_t s = 0; s < seeds; ++s) share += of.influence_per_seed[s][b] - other.influence_per_seed[s][b];
      share = share / static_cast<double>(seeds) * scale;
      out.units.push_back(share);
      log_part += share * share;
    }
  }
  // The seeds' part: the variance of their mean.
  double seeds_part = 0.0;
  if (seeds >= 2) {
    const double scale = 1.0 / std::sqrt(static_cast<double>(seeds) * static_cast<double>(seeds - 1));
    for (std::size_t s = 0; s < seeds; ++s) {
      const double share = (per_seed[s] - out.value) * scale;
      out.units.push_back(share);
      seeds_part += share * share;
    }
  }
  out.variance = log_part + seeds_part;
  const double squares = (blocks >= 2 ? log_part * log_part / static_cast<double>(blocks - 1) : 0.0) +
                         (seeds >= 2 ? seeds_part * seeds_part / static_cast<double>(seeds - 1) : 0.0);
  out.degrees = squares > 0.0 ? out.variance * out.variance / squares : std::numeric_limits<double>::infinity();
  return out;
}

Simultaneous simultaneous_intervals(const std::vector<Difference>& differences) {
  Simultaneous out;
  out.degrees = std::numeric_limits<double>::infinity();
  for (const Difference& d : differences) out.degrees = std::min(out.degrees, d.degrees);
  // The largest |z| over the comparisons, for Gaussian weights on the units
  // they share; a comparison without spread does not count.
  std::size_t units = 0;
  for (const Difference& d : differences) units = std::max(units, d.units.size());
  std::vector<double> scale;
  for (const Difference& d : differences) scale.push_back(d.variance > 0.0 ? 1.0 / std::sqrt(d.variance) : 0.0);
  double z95 = kNormal95;
  if (differences.size() > 1 && units > 0) {
    Normals normals;
    std::vector<double> weights(units), largest(kDraws);
    for (double& draw : largest) {
      for (double& w : weights) w = normals.next();
      double top = 0.0;
      for (std::size_t j = 0; j < differences.size(); ++j) {
        double z = 0.0;
        for (std::size_t u = 0; u < differences[j].units.size(); ++u) z += weights[u] * differences[j].units[u];
        top = std::max(top, std::fabs(z * scale[j]));
      }
      draw = top;
    }
    const std::size_t at = static_cast<std::size_t>(0.95 * static_cast<double>(kDraws));
    std::nth_element(largest.begin(), largest.begin() + static_cast<std::ptrdiff_t>(at), largest.end());
    z95 = std::max(kNormal95, largest[at]);
  }
  // The same tail probability under t with the fewest degrees of freedom.
  out.critical = !(out.degrees < 1e7) ? z95 : student_t_quantile(normal_cdf(z95), out.degrees);
  for (const Difference& d : differences) out.intervals.push_back(Estimate{d.value, std::sqrt(d.variance), out.critical});
  return out;
}

}  // namespace bv::evaluate
