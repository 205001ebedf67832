// The long part of a rebuild: an engine's log up to its last commit replayed
// on the engine's typed API, in a pipeline. Other threads read the stored
// rows (each on a connection of its own) and the choose requests in them,
// one thread runs the engine on them in order, and the other threads then
// write each answer and compare it with the stored one. At the commit the
// engine is at a clean boundary, and its snapshot, restored through bv.h,
// becomes the slot's handle: the few requests after it are replayed through
// bv.h as before.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "bv/error.h"
#include "engine_slot.h"
#include "store.h"

namespace bv::serve {

struct TypedReplay {
  EngineHandle handle;          // the engine after the last commit
  std::uint64_t last_seq = 0;   // the number of that commit
  std::uint64_t replayed = 0;   // the requests replayed up to it
};

// The refusal of a log whose request `seq` answers otherwise on replay.
Error differs_on_replay(std::string_view engine, std::uint64_t seq);

// Replays the log of `slot` after request `seq` up to its last commit, on an
// engine made from `config` and, when given, the restore request of its
// snapshot; notes each answer in the slot's counters. Fails when an answer
// differs from the stored one (naming the first such request). Gives nothing
// when this way does not apply: no commit after `seq`, a row the C boundary
// would treat in its own way, a commit that left decisions pending. The
// caller then resets the counters and replays the whole log through bv.h.
Result<std::optional<TypedReplay>> replay_to_last_commit(EngineSlot& slot, Store& store, const std::string& config,
                                                         const std::string* restore, std::uint64_t seq);

}  // namespace bv::serve
