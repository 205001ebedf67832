// A new configuration for a running engine: its learned state carried over
// by the migrator's rules (bv::migrate), the engine replaced, and the rows
// that make the change durable: a snapshot of the new engine at the log's
// current end, and a new run of the log with the new configuration.
#pragma once

#include <string>

#include "bv/error.h"
#include "engine_slot.h"
#include "service_file.h"
#include "writer.h"

namespace bv::serve {

// A new run of the engine's log, from its next request on.
StoredRun new_run(const EngineSlot& slot);
// The engine's row as the database keeps it.
StoredEngine engine_row(const EngineSlot& slot);

// Applies `entry` to the locked slot; `file_entry` is the service file's
// entry to remember (the slot's own when the change came over the API).
// Returns the migration report as JSON ({} when the configuration itself
// did not change), or why the change was refused; a refusal changes nothing.
Result<std::string> reconfigure(EngineSlot& slot, const FileEngine& entry, const std::string& file_entry,
                                WriteJob& job);

}  // namespace bv::serve
