/*
 * Counts an engine's logged requests and its snapshots and adds up their sizes, with two aggregate
 * queries on the store's own connection.
 */
#include "storage_figures.h"

#include "sqlite_statement.h"

namespace bv::serve {

Result<StorageFigures> storage_figures(Store& store, std::string_view engine) {
  Statement log;
  Statement snapshots;
  // The casts make length() count bytes: for text it counts characters, so an "é" would be 1 and
  // not 2. coalesce is for an engine without rows, whose sum is NULL.
  if (Status made = log.prepare(store.handle(),
                                "SELECT count(*), coalesce(sum(length(CAST(request AS BLOB)) +"
                                " length(CAST(response AS BLOB))), 0) FROM requests WHERE engine = ?1");
      !made.ok()) {
    return made.error();
  }
  if (Status made = snapshots.prepare(store.handle(),
                                      "SELECT count(*), coalesce(sum(length(CAST(snapshot AS BLOB))), 0)"
                                      " FROM snapshots WHERE engine = ?1");
      !made.ok()) {
    return made.error();
  }
  StorageFigures figures;
  log.bind(1, engine);
  // An aggregate without GROUP BY gives one row even when nothing matches, so no row means a
  // failure.
  if (log.step() != SQLITE_ROW) return sqlite_error(store.handle(), "counting the log");
  figures.log_requests = static_cast<std::uint64_t>(log.number(0));
  figures.log_bytes = static_cast<std::uint64_t>(log.number(1));
  snapshots.bind(1, engine);
  if (snapshots.step() != SQLITE_ROW) return sqlite_error(store.handle(), "counting the snapshots");
  figures.snapshots = static_cast<std::uint64_t>(snapshots.number(0));
  figures.snapshot_bytes = static_cast<std::uint64_t>(snapshots.number(1));
  return figures;
}

}  // namespace bv::serve
