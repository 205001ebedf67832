/*
 * Reports the counters and each cell's state with its probability, leaving the engine unchanged.
 */
#include "bv/engine/engine.h"

namespace bv {

Inspection Engine::inspect() const {
  Inspection inspection;
  inspection.version = kInspectionVersion;
  inspection.encounter = encounter;
  inspection.pending = pending.size();
  inspection.queued = queued;
  inspection.cells.resize(cells.size());

  // The callback writes by cell index, so the list needs its full size before the visit starts.
  each_cell_probability([&](std::size_t index, double probability) {
    const Cell& cell = cells[index];
    InspectedCell& out = inspection.cells[index];
    out.role = cell.role;
    out.context = cell.context;
    out.action = cell.action;
    out.score = cell.score;
    out.samples = cell.samples;
    out.probability = probability;
  });
  return inspection;
}

}  // namespace bv
