#include "carry_cells.h"

#include <string>
#include <unordered_map>
#include <utility>

namespace bv::migrate {
namespace {

// Identifiers never hold a NUL byte, so it separates the three unambiguously.
std::string identity(const CellRecord& cell) {
  std::string key = cell.role;
  key += '\0';
  key += cell.context;
  key += '\0';
  key += cell.action;
  return key;
}

}  // namespace

CarriedCells carry_cells(const SnapshotRecord& old, const SnapshotRecord& fresh) {
  std::unordered_map<std::string, std::size_t> old_cells;
  old_cells.reserve(old.cells.size());
  for (std::size_t i = 0; i < old.cells.size(); ++i) old_cells.emplace(identity(old.cells[i]), i);

  CarriedCells out;
  out.cells.reserve(fresh.cells.size());
  std::vector<bool> carried(old.cells.size(), false);
  for (const CellRecord& cell : fresh.cells) {
    CellRecord next = cell;
    next.score = 0.0;
    next.samples = 0;
    if (auto found = old_cells.find(identity(cell)); found != old_cells.end()) {
      const CellRecord& learned = old.cells[found->second];
      next.score = learned.score;
      next.samples = learned.samples;
      carried[found->second] = true;
      ++out.counts.kept;
      out.samples.kept += learned.samples;
    } else {
      ++out.counts.added;
    }
    out.cells.push_back(std::move(next));
  }
  for (std::size_t i = 0; i < old.cells.size(); ++i) {
    if (carried[i]) continue;
    ++out.counts.dropped;
    out.samples.dropped += old.cells[i].samples;
  }
  return out;
}

}  // namespace bv::migrate
