#include <cmath>
#include <limits>

#include "bv/engine/engine.h"

namespace bv {

void Engine::probabilities(std::span<const std::size_t> candidates, bool baseline, std::span<double> out) const {
  if (candidates.empty()) return;
  const double u = 1.0 / static_cast<double>(candidates.size());
  if (baseline) {
    for (std::size_t i = 0; i < candidates.size(); ++i) out[i] = u;
    return;
  }

  // A NaN score is passed over, as fmax would, so one bad score cannot
  // poison the maximum; which of two zeros wins does not matter, as it is
  // only ever subtracted. Written out, the comparison needs no call.
  double m = -std::numeric_limits<double>::infinity();
  std::size_t best = candidates.size();
  for (std::size_t i = 0; i < candidates.size(); ++i) {
    const double score = cells[candidates[i]].score;
    if (score > m) {
      m = score;
      best = i;
    }
  }
  // The best score's own term is exp(0), exactly 1, whenever the best is
  // finite: no call for it.
  if (!std::isfinite(m)) best = candidates.size();

  double sum = 0.0;
  const auto add_term = [&](std::size_t i) {
    const double e = std::exp((cells[candidates[i]].score - m) / config.temperature);
    out[i] = e;
    sum += e;
  };
  for (std::size_t i = 0; i < best; ++i) add_term(i);
  if (best < candidates.size()) {
    out[best] = 1.0;
    sum += 1.0;
  }
  for (std::size_t i = best + 1; i < candidates.size(); ++i) add_term(i);

  const double keep = 1.0 - config.exploration;
  const double share = config.exploration * u;
  for (std::size_t i = 0; i < candidates.size(); ++i) out[i] = (out[i] * keep) / sum + share;
}

}  // namespace bv
