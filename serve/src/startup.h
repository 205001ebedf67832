// The service's start: the engines of the database rebuilt (snapshot and
// replay), the service file's new or changed entries applied, decision ids
// moved past every block that may have been handed out before a power loss,
// and a new run of each engine's log begun.
#pragma once

#include <vector>

#include "bv/error.h"
#include "service.h"
#include "service_file.h"
#include "store.h"

namespace bv::serve {

Status start_engines(Service& service, Store& store, const std::vector<FileEngine>& file);

// After the last write of a drain: a snapshot of every engine at a clean
// boundary whose latest snapshot is older (so that a start with another
// build of the library need not replay), and the database marked as left
// cleanly.
Status finish_clean_stop(Service& service, Store& store);

}  // namespace bv::serve
