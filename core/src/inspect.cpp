#include <vector>

#include "bv/engine.h"

namespace bv {

Inspection Engine::inspect() const {
  // Every cell belongs to exactly one pair, so visiting pairs in key order fills all of P.
  std::vector<double> p(cells.size(), 0.0);
  std::vector<std::size_t> candidates;
  for (const RangeEntry& entry : ranges) {
    candidates.clear();
    for (std::size_t index = entry.range.start; index < entry.range.end; ++index) candidates.push_back(index);
    const std::vector<double> pair = probabilities(candidates, false);
    for (std::size_t i = 0; i < pair.size(); ++i) p[candidates[i]] = pair[i];
  }

  Inspection inspection;
  inspection.version = 1;
  inspection.encounter = encounter;
  inspection.pending = pending.size();
  inspection.queued = queued;
  inspection.cells.reserve(cells.size());
  for (std::size_t i = 0; i < cells.size(); ++i) {
    const Cell& cell = cells[i];
    inspection.cells.push_back(InspectedCell{cell.role, cell.context, cell.action, cell.score, cell.samples, p[i]});
  }
  return inspection;
}

}  // namespace bv
