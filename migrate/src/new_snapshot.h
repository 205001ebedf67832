// The migrated snapshot: written from its parts, then restored into an engine
// of the new configuration, whose own snapshot is the result. A text that the
// engine's ordinary restore refuses never leaves here.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "bv/error.h"
#include "engine_handle.h"
#include "snapshot_record.h"

namespace bv::migrate {

struct NewSnapshot {
  std::string config_text;  // the new configuration as the engine writes it
  std::uint64_t encounter = 0;
  std::uint64_t next_decision_id = 1;
  std::string rng_state;
  std::vector<CellRecord> cells;
};

// The snapshot document of `parts`, keys in ascending byte order.
std::string snapshot_text(const NewSnapshot& parts);

// Restores `parts` into `engine`, a new engine of the new configuration, and
// returns the snapshot it then takes.
Result<std::string> restore_and_take(const EngineHandle& engine, const NewSnapshot& parts);

}  // namespace bv::migrate
