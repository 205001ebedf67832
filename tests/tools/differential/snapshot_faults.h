// Snapshots that the library wrote, altered: each field broken in turn
// (version, configuration, counters, rng_state, cells swapped, missing or
// extra, scores and samples out of range or inconsistent), wrong types,
// unknown and duplicate keys, and the array forms of the documents.
#pragma once

#include <string>
#include <string_view>

#include "configurations.h"
#include "rng.h"

namespace bv::differential {

// `snapshot` is the "data" text of a snapshot response of an engine made
// from `shape`; the result has one to three alterations.
std::string altered_snapshot(std::string_view snapshot, const Shape& shape, Rng& rng);

}  // namespace bv::differential
