// The new configuration's cells, each with what the old snapshot learned for
// the same (role, context, action), or unobserved.
#pragma once

#include <span>

#include "bv/tools_api.h"
#include "bv_migrate/migrate.h"

namespace bv::migrate {

struct CarriedCounts {
  CellCounts cells;
  SampleCounts samples;
};

// `cells` are a new engine's, in the new configuration's order and all
// unobserved; each that `old` has too takes its score and sample count.
CarriedCounts carry_cells(const Engine& old, std::span<Cell> cells);

}  // namespace bv::migrate
