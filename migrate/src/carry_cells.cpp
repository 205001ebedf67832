#include "carry_cells.h"

namespace bv::migrate {
namespace {

// The old engine's cell of the same three identifiers, or null. A pair's
// cells lie side by side in its role's action order.
const Cell* learned_cell(const Engine& old, const Cell& cell) {
  const RangeEntry* pair = old.find_range(cell.role, cell.context);
  if (pair == nullptr) return nullptr;
  const bv::RoleActions& actions = old.role_actions[pair->role_index];
  const int action = actions.index.find(actions.names, cell.action);
  if (action < 0) return nullptr;
  return &old.cells[pair->range.start + static_cast<std::size_t>(action)];
}

}  // namespace

CarriedCounts carry_cells(const Engine& old, std::span<Cell> cells) {
  CarriedCounts out;
  for (Cell& cell : cells) {
    if (const Cell* learned = learned_cell(old, cell)) {
      cell.score = learned->score;
      cell.samples = learned->samples;
      ++out.cells.kept;
      out.samples.kept += learned->samples;
    } else {
      ++out.cells.added;
    }
  }
  std::uint64_t old_samples = 0;
  for (const Cell& cell : old.cells) old_samples += cell.samples;
  out.cells.dropped = old.cells.size() - out.cells.kept;
  out.samples.dropped = old_samples - out.samples.kept;
  return out;
}

}  // namespace bv::migrate
