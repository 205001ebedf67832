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
  for (std::size_t index : candidates) {
    const double score = cells[index].score;
    if (score > m) m = score;
  }

  double sum = 0.0;
  for (std::size_t i = 0; i < candidates.size(); ++i) {
    // The best score's own term is exp(0), exactly 1: no call for it.
    const double exponent = (cells[candidates[i]].score - m) / config.temperature;
    const double e = exponent == 0.0 ? 1.0 : std::exp(exponent);
    out[i] = e;
    sum += e;
  }

  const double keep = 1.0 - config.exploration;
  const double share = config.exploration * u;
  for (std::size_t i = 0; i < candidates.size(); ++i) out[i] = (out[i] * keep) / sum + share;
}

}  // namespace bv
