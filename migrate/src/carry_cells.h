// The new configuration's cells, each with what the old snapshot learned for
// the same (role, context, action), or unobserved.
#pragma once

#include <vector>

#include "bv_migrate/migrate.h"
#include "snapshot_record.h"

namespace bv::migrate {

struct CarriedCells {
  std::vector<CellRecord> cells;  // in the new configuration's cell order
  CellCounts counts;
  SampleCounts samples;
};

// `fresh` is the snapshot of a new engine of the new configuration: its
// cells give the identities and their order.
CarriedCells carry_cells(const SnapshotRecord& old, const SnapshotRecord& fresh);

}  // namespace bv::migrate
