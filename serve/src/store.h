// The service's database: one SQLite file in WAL mode holding every engine's
// configuration, the requests that reached it, its snapshots, the runs of
// its log, the id blocks reserved and the answers kept for Idempotency-Key.
// One Store is one connection; the writer thread has its own, and readers
// share another under a lock.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <sqlite3.h>

#include "bv/error.h"
#include "sqlite_statement.h"

namespace bv::serve {

// What a commit waits for. full: every transaction is synced before it is
// answered; normal: the WAL is synced at checkpoints only, so a power loss
// can lose the last transactions; off: the system decides when.
enum class SyncLevel { full, normal, off };

inline constexpr int kSchemaVersion = 2;

struct StoredEngine {
  std::string name;
  std::string config;    // the configuration text the engine runs
  std::string entry;     // the service file's entry as it was last applied
  std::string current;   // the entry in force: the file's, or one applied over the API since
  std::uint64_t reserved_ids = 0;  // decision ids below this may have been issued
};

struct StoredSnapshot {
  std::uint64_t seq = 0;  // the state after the request of this number
  std::string config;
  std::string snapshot;
};

// A run of the log. Runs are kept in the order they began, several at one
// first_seq when changes came with no request between.
struct StoredRun {
  std::uint64_t first_seq = 0;  // the first request of the run
  std::string config;
  std::string library;
  std::string build;
};

struct StoredAnswer {
  std::string engine;
  std::string key;
  int status = 0;
  std::string body;
  std::int64_t created = 0;  // seconds since the epoch
};

class Store {
 public:
  Store() = default;
  Store(const Store&) = delete;
  Store& operator=(const Store&) = delete;
  ~Store();

  // Opens (creating) the file, sets WAL mode and the sync level, and makes
  // the schema current: an empty or older database is brought up to
  // kSchemaVersion, a newer one refused.
  Status open(const std::string& path, SyncLevel sync);

  // Writes; the writer thread runs them inside begin() and commit(). A
  // transaction begun with sync_fully is synced at its commit whatever the
  // sync level.
  Status begin(bool sync_fully);
  Status commit();
  void rollback();
  Status put_engine(const StoredEngine& engine);
  Status put_request(std::string_view engine, std::uint64_t seq, std::string_view request, std::string_view response);
  Status put_snapshot(std::string_view engine, const StoredSnapshot& snapshot);
  // A run begun after every other: a configuration change adds one even
  // where the run before began at the same request. Only a run of the same
  // configuration at the last one's request (a start before any request)
  // takes that one's place, with its own library and build.
  Status put_run(std::string_view engine, const StoredRun& run);
  Status put_reserved_ids(std::string_view engine, std::uint64_t reserved);
  Status put_answer(const StoredAnswer& answer);
  Status put_meta(std::string_view key, std::string_view value);
  // Leaves the WAL's checkpoints to another connection: after each commit
  // `grew` hears the WAL's size in pages. This connection makes one itself
  // only past kWalPagesAtMost.
  void hand_checkpoints_to(std::function<void(int)> grew);
  // Drops kept answers older than `before`, and log entries older than the
  // `keep`-th latest snapshot of each engine (keep 0 keeps all).
  Status prune(std::int64_t before, std::uint64_t keep);

  // Reads through a memory map of the file, as far as SQLite maps: no copy
  // of each page read, which a replay of a long log feels.
  Status map_for_reading();

  // Reads.
  Result<std::vector<StoredEngine>> engines();
  Result<std::optional<StoredSnapshot>> latest_snapshot(std::string_view engine);
  // visit(seq, request, response) for each request after `seq`, in order;
  // visit returns false to stop.
  Status requests_after(std::string_view engine, std::uint64_t seq,
                        const std::function<bool(std::uint64_t, std::string_view, std::string_view)>& visit);
  // The same for the requests after `seq` up to `upto`: a part of the log
  // that one of several connections reads.
  Status requests_between(std::string_view engine, std::uint64_t seq, std::uint64_t upto,
                          const std::function<bool(std::uint64_t, std::string_view, std::string_view)>& visit);
  // visit(seq, request) for each request after `seq`, the latest first.
  Status requests_back_to(std::string_view engine, std::uint64_t seq,
                          const std::function<bool(std::uint64_t, std::string_view)>& visit);
  Result<std::uint64_t> last_seq(std::string_view engine);
  // In the order they began.
  Result<std::vector<StoredRun>> runs(std::string_view engine);
  Result<std::vector<StoredAnswer>> answers_since(std::int64_t since);
  Result<std::optional<std::string>> meta(std::string_view key);
  // A copy of the whole database into `path`, page by page, while it runs.
  Status backup_to(const std::string& path);

  sqlite3* handle() { return db_; }

 private:
  Status exec(const char* sql);
  // Back to the sync level after a transaction synced fully.
  void lower();
  Status create_schema();
  Status prepare_statements();

  sqlite3* db_ = nullptr;
  SyncLevel sync_ = SyncLevel::full;
  bool raised_ = false;  // the current transaction is synced fully
  Statement put_engine_, put_request_, put_snapshot_, put_run_, put_reserved_, put_answer_, put_meta_;
  Statement engines_, latest_snapshot_, requests_after_, requests_between_, requests_back_, last_seq_, runs_, answers_since_, meta_;
  Statement prune_answers_, prune_requests_, prune_snapshots_;
  std::function<void(int)> wal_grew_;
};

std::optional<SyncLevel> sync_level_of(std::string_view name);
std::string_view sync_level_name(SyncLevel level);

}  // namespace bv::serve
