// What an engine holds in the database: its log and its snapshots, counted
// and measured for the dashboard.
#pragma once

#include <cstdint>
#include <string_view>

#include "bv/error.h"
#include "store.h"

namespace bv::serve {

struct StorageFigures {
  std::uint64_t log_requests = 0;
  std::uint64_t log_bytes = 0;  // the requests' and answers' texts
  std::uint64_t snapshots = 0;
  std::uint64_t snapshot_bytes = 0;
};

// Reads through the store's connection, which the caller holds.
Result<StorageFigures> storage_figures(Store& store, std::string_view engine);

}  // namespace bv::serve
