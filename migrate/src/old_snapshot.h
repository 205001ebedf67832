// The snapshot to migrate from, restored into an engine of its own
// configuration: the engine's restore validation decides whether it is sound.
#pragma once

#include <string_view>

#include "bv/tools_api.h"

namespace bv::migrate {

// The engine that restored the snapshot, or the first fault in this order:
// not JSON, not a snapshot, an unknown version, then what the engine's
// ordinary restore request would have answered ("the snapshot fails restore
// validation: ...").
Result<Engine> restore_old_snapshot(std::string_view text);

}  // namespace bv::migrate
