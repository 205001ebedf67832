#include <cmath>
#include <limits>
#include <vector>

#include "bv/engine/engine.h"

namespace bv {

std::vector<double> Engine::probabilities(std::span<const std::size_t> candidates, bool baseline) const {
  if (candidates.empty()) return {};
  const double u = 1.0 / static_cast<double>(candidates.size());
  if (baseline) return std::vector<double>(candidates.size(), u);

  // fmax ignores a NaN operand, so one bad score cannot poison the maximum.
  double m = -std::numeric_limits<double>::infinity();
  for (std::size_t index : candidates) m = std::fmax(m, cells[index].score);

  std::vector<double> p;
  p.reserve(candidates.size());
  double sum = 0.0;
  for (std::size_t index : candidates) {
    const double e = std::exp((cells[index].score - m) / config.temperature);
    p.push_back(e);
    sum += e;
  }

  const double keep = 1.0 - config.exploration;
  const double share = config.exploration * u;
  for (double& value : p) value = (value * keep) / sum + share;
  return p;
}

}  // namespace bv
