// The new configuration's cells, each with what the old snapshot learned for
// the (role, context, action) it goes on from, or unobserved.
#pragma once

#include <cstddef>
#include <span>
#include <vector>

#include "bv/tools_api.h"
#include "bv_migrate/migrate.h"
#include "name_match.h"

namespace bv::migrate {

struct CarriedCounts {
  CellCounts cells;
  SampleCounts samples;
  std::vector<bool> carried;  // by the new cells' positions
};

// `cells` are a new engine's, in the new configuration's order and all
// unobserved; each that goes on from a cell of `old` takes its score and
// sample count.
CarriedCounts carry_cells(const Engine& old, const NameMatch& names, std::span<Cell> cells);

}  // namespace bv::migrate
