#include <vector>

#include "bv/engine/engine.h"

namespace bv {

Inspection Engine::inspect() const {
  Inspection inspection;
  inspection.version = 1;
  inspection.encounter = encounter;
  inspection.pending = pending.size();
  inspection.queued = queued;
  // Filled in place: each identifier is copied once, with no temporary cell.
  inspection.cells.resize(cells.size());
  for (std::size_t i = 0; i < cells.size(); ++i) {
    const Cell& cell = cells[i];
    InspectedCell& out = inspection.cells[i];
    out.role = cell.role;
    out.context = cell.context;
    out.action = cell.action;
    out.score = cell.score;
    out.samples = cell.samples;
  }

  // Every cell belongs to exactly one pair, so visiting the pairs in key order
  // gives every cell its probability.
  std::vector<std::size_t> candidates;
  for (const RangeEntry& entry : ranges) {
    candidates.clear();
    for (std::size_t index = entry.range.start; index < entry.range.end; ++index) candidates.push_back(index);
    const std::vector<double> pair = probabilities(candidates, false);
    for (std::size_t i = 0; i < pair.size(); ++i) inspection.cells[candidates[i]].probability = pair[i];
  }
  return inspection;
}

}  // namespace bv
