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

// Marks the database as left cleanly, after the last write of a drain.
Status mark_clean_stop(Store& store);

}  // namespace bv::serve
