#include "store.h"

#include <array>
#include <utility>

#include "checkpointer.h"

namespace bv::serve {
namespace {

// Each step brings the schema from version i to i + 1; version 0 is an empty
// file. A later version appends its step here. The tables of long texts
// (requests, snapshots, answers) keep rowids: SQLite stores long rows better
// so than in the key's own tree.
constexpr std::array<const char*, kSchemaVersion> kSchemaSteps = {
    "CREATE TABLE meta(key TEXT PRIMARY KEY, value TEXT NOT NULL) WITHOUT ROWID;"
    "CREATE TABLE engines(name TEXT PRIMARY KEY, config TEXT NOT NULL, entry TEXT NOT NULL,"
    " current TEXT NOT NULL, reserved_ids INTEGER NOT NULL) WITHOUT ROWID;"
    "CREATE TABLE requests(engine TEXT NOT NULL, seq INTEGER NOT NULL, request TEXT NOT NULL,"
    " response TEXT NOT NULL, PRIMARY KEY(engine, seq));"
    "CREATE TABLE snapshots(engine TEXT NOT NULL, seq INTEGER NOT NULL, config TEXT NOT NULL,"
    " snapshot TEXT NOT NULL, PRIMARY KEY(engine, seq));"
    "CREATE TABLE runs(engine TEXT NOT NULL, first_seq INTEGER NOT NULL, config TEXT NOT NULL,"
    " library TEXT NOT NULL, build TEXT NOT NULL, PRIMARY KEY(engine, first_seq)) WITHOUT ROWID;"
    "CREATE TABLE answers(engine TEXT NOT NULL, key TEXT NOT NULL, status INTEGER NOT NULL,"
    " body TEXT NOT NULL, created INTEGER NOT NULL, PRIMARY KEY(engine, key));",
    // Several runs may begin at one request (changes with no request
    // between): `ordinal` orders them. A run of version 1 is the only one at
    // its request.
    "CREATE TABLE runs_ordered(engine TEXT NOT NULL, first_seq INTEGER NOT NULL, ordinal INTEGER NOT NULL,"
    " config TEXT NOT NULL, library TEXT NOT NULL, build TEXT NOT NULL,"
    " PRIMARY KEY(engine, first_seq, ordinal)) WITHOUT ROWID;"
    "INSERT INTO runs_ordered SELECT engine, first_seq, 0, config, library, build FROM runs;"
    "DROP TABLE runs;"
    "ALTER TABLE runs_ordered RENAME TO runs;",
};

const char* sync_pragma(SyncLevel level) {
  switch (level) {
    case SyncLevel::full: return "PRAGMA synchronous=FULL";
    case SyncLevel::normal: return "PRAGMA synchronous=NORMAL";
    case SyncLevel::off: return "PRAGMA synchronous=OFF";
  }
  return "PRAGMA synchronous=FULL";
}

}  // namespace

std::optional<SyncLevel> sync_level_of(std::string_view name) {
  if (name == "full") return SyncLevel::full;
  if (name == "normal") return SyncLevel::normal;
  if (name == "off") return SyncLevel::off;
  return std::nullopt;
}

// start_engines stores this name and compares it at the next start, so a renamed level would no
// longer match databases already written.
std::string_view sync_level_name(SyncLevel level) {
  switch (level) {
    case SyncLevel::full: return "full";
    case SyncLevel::normal: return "normal";
    case SyncLevel::off: return "off";
  }
  return "full";
}

// close_v2 waits for the statements, which are finalized after this body.
Store::~Store() { sqlite3_close_v2(db_); }

Status Store::exec(const char* sql) {
  if (sqlite3_exec(db_, sql, nullptr, nullptr, nullptr) != SQLITE_OK) return sqlite_error(db_, "statement");
  return {};
}

// The order counts: the busy timeout covers the statements after it, and the tables must exist
// before prepare_statements, since SQLite checks their names while preparing. With NOMUTEX, two
// threads must not use the connection at once.
Status Store::open(const std::string& path, SyncLevel sync) {
  sync_ = sync;
  if (sqlite3_open_v2(path.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX,
                      nullptr) != SQLITE_OK) {
    return Error{"cannot open the database " + path + ": " + sqlite3_errmsg(db_)};
  }
  sqlite3_busy_timeout(db_, 2000);
  BV_TRY(exec("PRAGMA journal_mode=WAL"));
  BV_TRY(exec(sync_pragma(sync)));
  BV_TRY(create_schema());
  return prepare_statements();
}

// Lets SQLite read the file through a memory map. The figure is 2 to the 40th bytes, 1 TiB; SQLite
// cuts it to the limit it was built with.
Status Store::map_for_reading() { return exec("PRAGMA mmap_size=1099511627776"); }

Status Store::create_schema() {
  Statement version;
  BV_TRY(version.prepare(db_, "PRAGMA user_version"));
  if (version.step() != SQLITE_ROW) return sqlite_error(db_, "read the schema version");
  const std::int64_t found = version.number(0);
  version.reset();
  if (found > kSchemaVersion) {
    return Error{"the database's schema version " + std::to_string(found) + " is newer than this bv-serve's (" +
                 std::to_string(kSchemaVersion) + "): use a newer bv-serve"};
  }
  // The usual case takes no write lock, so the extra connections of rebuild_all do not queue for
  // one.
  if (found == kSchemaVersion) return {};
  BV_TRY(exec("BEGIN IMMEDIATE"));
  // An empty file at version 0 runs every step; one at version 1 starts at kSchemaSteps[1], which
  // gives runs their ordinal. The steps and the new version number share a transaction, so a file
  // never holds half a step.
  for (std::int64_t step = found; step < kSchemaVersion; ++step) {
    if (Status done = exec(kSchemaSteps[static_cast<std::size_t>(step)]); !done.ok()) {
      rollback();
      return done;
    }
  }
  const std::string set = "PRAGMA user_version=" + std::to_string(kSchemaVersion);
  if (Status done = exec(set.c_str()); !done.ok()) {
    rollback();
    return done;
  }
  return exec("COMMIT");
}

Status Store::prepare_statements() {
  BV_TRY(put_engine_.prepare(db_, "INSERT OR REPLACE INTO engines(name, config, entry, current, reserved_ids) VALUES(?1, ?2, ?3, ?4, ?5)"));
  // Plain INSERT, unlike its neighbours: a seq already logged for the engine is a key conflict and
  // an error, never an overwrite.
  BV_TRY(put_request_.prepare(db_, "INSERT INTO requests(engine, seq, request, response) VALUES(?1, ?2, ?3, ?4)"));
  BV_TRY(put_snapshot_.prepare(db_, "INSERT OR REPLACE INTO snapshots(engine, seq, config, snapshot) VALUES(?1, ?2, ?3, ?4)"));
  // After the last run at the same request: that run again when its
  // configuration is the same (a restart before any request: the new
  // library's build replaces its own), a new one otherwise.
  BV_TRY(put_run_.prepare(db_,
      "INSERT INTO runs(engine, first_seq, ordinal, config, library, build) VALUES(?1, ?2,"
      " COALESCE((SELECT ordinal + (config <> ?3) FROM runs WHERE engine = ?1 AND first_seq = ?2"
      " ORDER BY ordinal DESC LIMIT 1), 0), ?3, ?4, ?5)"
      " ON CONFLICT(engine, first_seq, ordinal) DO UPDATE SET library = excluded.library, build = excluded.build"));
  BV_TRY(put_reserved_.prepare(db_, "UPDATE engines SET reserved_ids = ?2 WHERE name = ?1"));
  BV_TRY(put_answer_.prepare(db_, "INSERT OR REPLACE INTO answers(engine, key, status, body, created) VALUES(?1, ?2, ?3, ?4, ?5)"));
  BV_TRY(put_meta_.prepare(db_, "INSERT OR REPLACE INTO meta(key, value) VALUES(?1, ?2)"));
  BV_TRY(engines_.prepare(db_, "SELECT name, config, entry, current, reserved_ids FROM engines ORDER BY name"));
  BV_TRY(latest_snapshot_.prepare(db_, "SELECT seq, config, snapshot FROM snapshots WHERE engine = ?1 ORDER BY seq DESC LIMIT 1"));
  BV_TRY(requests_after_.prepare(db_, "SELECT seq, request, response FROM requests WHERE engine = ?1 AND seq > ?2 ORDER BY seq"));
  BV_TRY(requests_between_.prepare(db_, "SELECT seq, request, response FROM requests WHERE engine = ?1 AND seq > ?2"
                                        " AND seq <= ?3 ORDER BY seq"));
  BV_TRY(requests_back_.prepare(db_, "SELECT seq, request FROM requests WHERE engine = ?1 AND seq > ?2 ORDER BY seq DESC"));
  // MAX over no rows is NULL, which COALESCE turns into 0, so 0 stands for an empty log.
  BV_TRY(last_seq_.prepare(db_, "SELECT COALESCE(MAX(seq), 0) FROM requests WHERE engine = ?1"));
  BV_TRY(runs_.prepare(db_, "SELECT first_seq, config, library, build FROM runs WHERE engine = ?1 ORDER BY first_seq, ordinal"));
  BV_TRY(answers_since_.prepare(db_, "SELECT engine, key, status, body, created FROM answers WHERE created >= ?1"));
  BV_TRY(meta_.prepare(db_, "SELECT value FROM meta WHERE key = ?1"));
  // An answer made exactly at the cut-off is kept, matching the >= of answers_since_.
  BV_TRY(prune_answers_.prepare(db_, "DELETE FROM answers WHERE created < ?1"));
  // The oldest snapshot kept for an engine, and nothing from before it: one
  // engine at a time, so that only its range of the log's key is visited.
  BV_TRY(prune_requests_.prepare(db_,
      "DELETE FROM requests WHERE engine = ?2 AND seq <= COALESCE((SELECT s.seq FROM snapshots s"
      " WHERE s.engine = ?2 ORDER BY s.seq DESC LIMIT 1 OFFSET ?1), -1)"));
  BV_TRY(prune_snapshots_.prepare(db_,
      "DELETE FROM snapshots WHERE seq < COALESCE((SELECT s.seq FROM snapshots s WHERE s.engine = snapshots.engine"
      " ORDER BY s.seq DESC LIMIT 1 OFFSET ?1), -1)"));
  return {};
}

Status Store::begin(bool sync_fully) {
  // A block of decision ids is only used once it is on the disk, whatever
  // the sync level: that transaction alone waits for the sync. SQLite takes
  // the level only between transactions.
  raised_ = sync_fully && sync_ != SyncLevel::full;
  if (raised_) BV_TRY(exec("PRAGMA synchronous=FULL"));
  // IMMEDIATE takes the write lock at once, so a busy database shows here and not at a later
  // write.
  Status begun = exec("BEGIN IMMEDIATE");
  if (!begun.ok()) lower();
  return begun;
}

// The level is lowered after the transaction has ended, as it cannot change inside one. On failure
// rollback has lowered it already, and the second call finds raised_ false.
Status Store::commit() {
  Status done = exec("COMMIT");
  if (!done.ok()) rollback();
  lower();
  return done;
}

void Store::lower() {
  if (raised_) (void)exec(sync_pragma(sync_));
  raised_ = false;
}

void Store::rollback() {
  // SQLite ends the transaction itself after some errors, such as a full disk; ROLLBACK would then
  // fail, so autocommit is asked first.
  if (!sqlite3_get_autocommit(db_)) (void)exec("ROLLBACK");
  lower();
}

// Replaces the whole row of that name. SQLite integers are signed, so the unsigned block end is
// cast here and cast back in engines(), which restores the same value.
Status Store::put_engine(const StoredEngine& engine) {
  put_engine_.bind(1, engine.name);
  put_engine_.bind(2, engine.config);
  put_engine_.bind(3, engine.entry);
  put_engine_.bind(4, engine.current);
  put_engine_.bind(5, static_cast<std::int64_t>(engine.reserved_ids));
  return put_engine_.run();
}

Status Store::put_request(std::string_view engine, std::uint64_t seq, std::string_view request,
                          std::string_view response) {
  put_request_.bind(1, engine);
  put_request_.bind(2, static_cast<std::int64_t>(seq));
  put_request_.bind(3, request);
  put_request_.bind(4, response);
  return put_request_.run();
}

Status Store::put_snapshot(std::string_view engine, const StoredSnapshot& snapshot) {
  put_snapshot_.bind(1, engine);
  put_snapshot_.bind(2, static_cast<std::int64_t>(snapshot.seq));
  put_snapshot_.bind(3, snapshot.config);
  put_snapshot_.bind(4, snapshot.snapshot);
  return put_snapshot_.run();
}

// The ordinal is worked out in the SQL. The first run at first_seq 41 gets 0; a restart with the
// same config finds ordinal 0 again and only updates library and build; a changed config gets 0 +
// 1 = 1. A return to the first config after that gets 2, as only the last run is compared.
Status Store::put_run(std::string_view engine, const StoredRun& run) {
  put_run_.bind(1, engine);
  put_run_.bind(2, static_cast<std::int64_t>(run.first_seq));
  put_run_.bind(3, run.config);
  put_run_.bind(4, run.library);
  put_run_.bind(5, run.build);
  return put_run_.run();
}

Status Store::put_reserved_ids(std::string_view engine, std::uint64_t reserved) {
  put_reserved_.bind(1, engine);
  put_reserved_.bind(2, static_cast<std::int64_t>(reserved));
  return put_reserved_.run();
}

Status Store::put_answer(const StoredAnswer& answer) {
  put_answer_.bind(1, answer.engine);
  put_answer_.bind(2, answer.key);
  put_answer_.bind(3, static_cast<std::int64_t>(answer.status));
  put_answer_.bind(4, answer.body);
  put_answer_.bind(5, answer.created);
  return put_answer_.run();
}

Status Store::put_meta(std::string_view key, std::string_view value) {
  put_meta_.bind(1, key);
  put_meta_.bind(2, value);
  return put_meta_.run();
}

// SQLite calls the hook after a commit in WAL mode, on the committing thread, with the size of the
// WAL in pages. The hook holds this, so the Store must stay at its address while the connection is
// open, and it calls grew unchecked, so grew must not be empty.
void Store::hand_checkpoints_to(std::function<void(int)> grew) {
  wal_grew_ = std::move(grew);
  // Replaces SQLite's automatic checkpoint, itself a hook of this kind.
  sqlite3_wal_hook(
      db_,
      [](void* self, sqlite3* db, const char*, int pages) {
        static_cast<Store*>(self)->wal_grew_(pages);
        // The fallback when the WAL reaches the limit all the same. PASSIVE copies what it can
        // without waiting for readers, and its result is dropped because an error from the hook
        // would be reported as the commit's.
        if (pages >= kWalPagesAtMost) (void)sqlite3_wal_checkpoint_v2(db, nullptr, SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
        return SQLITE_OK;
      },
      this);
}

// With keep = 2 and snapshots at 50, 100 and 150, OFFSET 1 finds 100: requests up to 100 and
// snapshots below 100 go, and a rebuild can still start from 100 or 150. With fewer than keep
// snapshots COALESCE gives -1 and nothing goes. No transaction is opened here, so each delete
// stands alone unless the caller has begun one.
Status Store::prune(std::int64_t before, std::uint64_t keep) {
  prune_answers_.bind(1, before);
  BV_TRY(prune_answers_.run());
  // Zero keeps all requests and snapshots, and must leave before keep - 1 wraps round.
  if (keep == 0) return {};
  Result<std::vector<StoredEngine>> stored = engines();
  if (!stored.ok()) return std::move(stored).error();
  for (const StoredEngine& engine : stored.value()) {
    prune_requests_.bind(1, static_cast<std::int64_t>(keep - 1));
    prune_requests_.bind(2, engine.name);
    BV_TRY(prune_requests_.run());
  }
  prune_snapshots_.bind(1, static_cast<std::int64_t>(keep - 1));
  return prune_snapshots_.run();
}

// Each text is copied, as SQLite's own buffer is good only until the next step.
Result<std::vector<StoredEngine>> Store::engines() {
  std::vector<StoredEngine> found;
  int code;
  while ((code = engines_.step()) == SQLITE_ROW) {
    found.push_back(StoredEngine{std::string(engines_.text(0)), std::string(engines_.text(1)),
                                 std::string(engines_.text(2)), std::string(engines_.text(3)),
                                 static_cast<std::uint64_t>(engines_.number(4))});
  }
  engines_.reset();
  if (code != SQLITE_DONE) return sqlite_error(db_, "read the engines");
  return found;
}

Result<std::optional<StoredSnapshot>> Store::latest_snapshot(std::string_view engine) {
  latest_snapshot_.bind(1, engine);
  std::optional<StoredSnapshot> found;
  const int code = latest_snapshot_.step();
  if (code == SQLITE_ROW) {
    found = StoredSnapshot{static_cast<std::uint64_t>(latest_snapshot_.number(0)),
                           std::string(latest_snapshot_.text(1)), std::string(latest_snapshot_.text(2))};
  }
  latest_snapshot_.reset();
  if (code != SQLITE_ROW && code != SQLITE_DONE) return sqlite_error(db_, "read a snapshot");
  return found;
}

namespace {

// Steps through a statement of the log's rows (seq, request, response).
Status visit_log(sqlite3* db, Statement& rows,
                 const std::function<bool(std::uint64_t, std::string_view, std::string_view)>& visit) {
  int code;
  while ((code = rows.step()) == SQLITE_ROW) {
    // The views hold only during the call, so visit must copy what it keeps. It must not start the
    // same query on this Store either, since the statement under the loop is shared.
    if (!visit(static_cast<std::uint64_t>(rows.number(0)), rows.text(1), rows.text(2))) {
      // A visit that stops early counts as a complete read, so the check below lets it pass.
      code = SQLITE_DONE;
      break;
    }
  }
  rows.reset();
  if (code != SQLITE_DONE) return sqlite_error(db, "read the log");
  return {};
}

}  // namespace

// seq itself is left out: given a snapshot's seq, the visit starts with the first request after
// that snapshot.
Status Store::requests_after(std::string_view engine, std::uint64_t seq,
                             const std::function<bool(std::uint64_t, std::string_view, std::string_view)>& visit) {
  requests_after_.bind(1, engine);
  requests_after_.bind(2, static_cast<std::int64_t>(seq));
  return visit_log(db_, requests_after_, visit);
}

// seq is left out and upto included: 10 and 12 visit requests 11 and 12.
Status Store::requests_between(std::string_view engine, std::uint64_t seq, std::uint64_t upto,
                               const std::function<bool(std::uint64_t, std::string_view, std::string_view)>& visit) {
  requests_between_.bind(1, engine);
  requests_between_.bind(2, static_cast<std::int64_t>(seq));
  requests_between_.bind(3, static_cast<std::int64_t>(upto));
  return visit_log(db_, requests_between_, visit);
}

// Newest first, down to the one after seq, so that a caller can stop as soon as it has found what
// it wants. The loop is its own because these rows have no response column for visit_log to read.
Status Store::requests_back_to(std::string_view engine, std::uint64_t seq,
                               const std::function<bool(std::uint64_t, std::string_view)>& visit) {
  requests_back_.bind(1, engine);
  requests_back_.bind(2, static_cast<std::int64_t>(seq));
  int code;
  while ((code = requests_back_.step()) == SQLITE_ROW) {
    if (!visit(static_cast<std::uint64_t>(requests_back_.number(0)), requests_back_.text(1))) {
      code = SQLITE_DONE;
      break;
    }
  }
  requests_back_.reset();
  if (code != SQLITE_DONE) return sqlite_error(db_, "read the log");
  return {};
}

Result<std::uint64_t> Store::last_seq(std::string_view engine) {
  last_seq_.bind(1, engine);
  const int code = last_seq_.step();
  const auto seq = static_cast<std::uint64_t>(last_seq_.number(0));
  last_seq_.reset();
  if (code != SQLITE_ROW) return sqlite_error(db_, "read the log");
  return seq;
}

Result<std::vector<StoredRun>> Store::runs(std::string_view engine) {
  runs_.bind(1, engine);
  std::vector<StoredRun> found;
  int code;
  while ((code = runs_.step()) == SQLITE_ROW) {
    found.push_back(StoredRun{static_cast<std::uint64_t>(runs_.number(0)), std::string(runs_.text(1)),
                              std::string(runs_.text(2)), std::string(runs_.text(3))});
  }
  runs_.reset();
  if (code != SQLITE_DONE) return sqlite_error(db_, "read the runs");
  return found;
}

Result<std::vector<StoredAnswer>> Store::answers_since(std::int64_t since) {
  answers_since_.bind(1, since);
  std::vector<StoredAnswer> found;
  int code;
  while ((code = answers_since_.step()) == SQLITE_ROW) {
    found.push_back(StoredAnswer{std::string(answers_since_.text(0)), std::string(answers_since_.text(1)),
                                 static_cast<int>(answers_since_.number(2)), std::string(answers_since_.text(3)),
                                 answers_since_.number(4)});
  }
  answers_since_.reset();
  if (code != SQLITE_DONE) return sqlite_error(db_, "read the kept answers");
  return found;
}

// A key never written gives an empty optional, which start_engines tells apart from a clean mark
// of 0.
Result<std::optional<std::string>> Store::meta(std::string_view key) {
  meta_.bind(1, key);
  std::optional<std::string> found;
  const int code = meta_.step();
  if (code == SQLITE_ROW) found = std::string(meta_.text(0));
  meta_.reset();
  if (code != SQLITE_ROW && code != SQLITE_DONE) return sqlite_error(db_, "read the settings");
  return found;
}

Status Store::backup_to(const std::string& path) {
  sqlite3* target = nullptr;
  if (sqlite3_open_v2(path.c_str(), &target, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) != SQLITE_OK) {
    Error error{"cannot open the backup " + path + ": " + sqlite3_errmsg(target)};
    sqlite3_close(target);
    return error;
  }
  sqlite3_backup* backup = sqlite3_backup_init(target, "main", db_, "main");
  Status status;
  if (backup == nullptr) {
    status = sqlite_error(target, "start the backup");
  } else {
    // A few pages at a time, so that the writer is never held for long.
    int code;
    // 256 pages are 1 MiB at 4096 bytes a page. BUSY and LOCKED are tried again after 5 ms, with
    // no limit on the tries; the loop ends on SQLITE_DONE or another error.
    while ((code = sqlite3_backup_step(backup, 256)) == SQLITE_OK || code == SQLITE_BUSY || code == SQLITE_LOCKED) {
      if (code != SQLITE_OK) sqlite3_sleep(5);
    }
    // sqlite3_backup_finish stands first in the condition so that it runs in either case and frees
    // the backup. The last step's code is checked as well.
    if (sqlite3_backup_finish(backup) != SQLITE_OK || code != SQLITE_DONE) status = sqlite_error(target, "back up");
  }
  sqlite3_close(target);
  return status;
}

}  // namespace bv::serve
