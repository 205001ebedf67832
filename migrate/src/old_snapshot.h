// The snapshot to migrate from: read, and checked by the engine's own restore
// validation in an engine of the snapshot's own configuration.
#pragma once

#include <string_view>

#include "bv/error.h"
#include "snapshot_record.h"

namespace bv::migrate {

// The snapshot in the form the engine writes it, or the first fault found:
// not JSON, not a snapshot, an unknown version, or the engine's refusal.
Result<SnapshotRecord> read_old_snapshot(std::string_view text);

}  // namespace bv::migrate
