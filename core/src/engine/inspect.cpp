#include <array>

#include "bv/engine/engine.h"

namespace bv {

Inspection Engine::inspect() const {
  Inspection inspection;
  inspection.version = 1;
  inspection.encounter = encounter;
  inspection.pending = pending.size();
  inspection.queued = queued;
  inspection.cells.resize(cells.size());

  // Every cell belongs to exactly one pair, so visiting the pairs gives every
  // cell its probability; a pair's cells lie side by side.
  std::array<std::size_t, kMaxActionsPerRole> candidates;
  std::array<double, kMaxActionsPerRole> p;
  for (const RangeEntry& entry : ranges) {
    const std::size_t width = entry.range.end - entry.range.start;
    for (std::size_t k = 0; k < width; ++k) candidates[k] = entry.range.start + k;
    probabilities(std::span<const std::size_t>(candidates.data(), width), false, p);
    for (std::size_t k = 0; k < width; ++k) {
      const Cell& cell = cells[entry.range.start + k];
      InspectedCell& out = inspection.cells[entry.range.start + k];
      out.role = cell.role;
      out.context = cell.context;
      out.action = cell.action;
      out.score = cell.score;
      out.samples = cell.samples;
      out.probability = p[k];
    }
  }
  return inspection;
}

}  // namespace bv
