/*
 * Copies learned scores and sample counts from an old engine's cells into a new engine's cells.
 * Each new cell's three names are translated to old names through the NameMatch, and the old cell
 * is then found by position. Whatever was not carried is counted by subtraction at the end.
 */
#include "carry_cells.h"

namespace bv::migrate {
namespace {

const std::string* old_name(const OldNames& names, std::string_view name) {
  const auto found = names.find(name);
  return found == names.end() ? nullptr : &found->second;
}

// The old engine's cell that a new cell goes on from, or null. A pair's
// cells lie side by side in its role's action order.
const Cell* learned_cell(const Engine& old, const NameMatch& names, const Cell& cell) {
  const std::string* role = old_name(names.roles, cell.role);
  const std::string* context = old_name(names.contexts, cell.context);
  const auto role_actions = names.actions.find(cell.role);
  // Actions are matched per role under the new role's name, so one action name can map differently
  // in two roles.
  if (role == nullptr || context == nullptr || role_actions == names.actions.end()) return nullptr;
  const std::string* action_name = old_name(role_actions->second, cell.action);
  if (action_name == nullptr) return nullptr;
  const RangeEntry* pair = old.find_range(*role, *context);
  if (pair == nullptr) return nullptr;
  const bv::RoleActions& actions = old.role_actions[pair->role_index];
  const int action = actions.index.find(actions.names, *action_name);
  if (action < 0) return nullptr;
  // With a range starting at 6, the action at index 2 is cell 8.
  return &old.cells[pair->range.start + static_cast<std::size_t>(action)];
}

}  // namespace

CarriedCounts carry_cells(const Engine& old, const NameMatch& names, std::span<Cell> cells) {
  CarriedCounts out;
  out.carried.assign(cells.size(), false);
  for (std::size_t i = 0; i < cells.size(); ++i) {
    Cell& cell = cells[i];
    const Cell* learned = learned_cell(old, names, cell);
    if (learned == nullptr) {
      ++out.cells.added;
      continue;
    }
    cell.score = learned->score;
    cell.samples = learned->samples;
    out.carried[i] = true;
    ++out.cells.kept;
    // A renamed cell counts as kept too.
    if (learned->role != cell.role || learned->context != cell.context || learned->action != cell.action)
      ++out.cells.renamed;
    out.samples.kept += learned->samples;
  }
  std::uint64_t old_samples = 0;
  for (const Cell& cell : old.cells) old_samples += cell.samples;
  // The subtraction needs each old cell to be taken at most once, which match_names ensures by
  // letting no old name serve two new ones.
  out.cells.dropped = old.cells.size() - out.cells.kept;
  out.samples.dropped = old_samples - out.samples.kept;
  return out;
}

}  // namespace bv::migrate
