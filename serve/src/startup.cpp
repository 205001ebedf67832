/*
 * Brings the stored engines and the service file together in the service's slots, and later closes
 * the database in good order. start_engines reads the marks of the last run, rebuilds the stored
 * engines in parallel, applies the file, loads the kept answers and begins new runs. The changes
 * gather as WriteJobs and reach the store in one transaction; only then is the clean mark set to
 * 0. finish_clean_stop sets it to 1, so a start that finds 0 knows that the last run did not
 * finish its stop.
 */
#include "startup.h"

#include <cstdio>
#include <ctime>
#include <initializer_list>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <utility>

#include "bv/tools_api.h"
#include "configuration.h"
#include "requests.h"

namespace bv::serve {
namespace {

constexpr std::string_view kCleanKey = "clean_stop";
constexpr std::string_view kSyncKey = "sync";

// The snapshot document with its "next_decision_id" set to `next`.
std::string with_next_id(std::string_view snapshot, std::uint64_t next) {
  auto value = read_json_value(snapshot);
  if (!value.ok()) return std::string(snapshot);
  for (std::size_t i = 0; i < value.value().keys.size(); ++i) {
    // Only the number changes, not the value's kind, and only at the top level; a document without
    // the member keeps its content.
    if (value.value().keys[i] == "next_decision_id") value.value().items[i].unsigned_integer = next;
  }
  return json_text(value.value());
}

// After a stop that was not clean under a sync level that may lose the last
// transactions, ids up to the reserved block's end may have been handed out
// in answers the log lost. The engine is committed (its pending decisions
// may belong to lost feedback anyway) and its counter raised past the block
// by a restore, both logged as requests, so that a replay does the same.
Status move_past_reserved(Service& service, EngineSlot& slot, WriteJob& job) {
  // reserved_ids is the last id of the block, itself included. With 3000 reserved and 2500 next,
  // ids 2500 to 3000 may be out already, so the restore sets 3001; with 3001 next, nothing is left
  // of the block and there is nothing to do.
  if (slot.reserved_ids < slot.next_decision_id) return {};
  const std::string commit = service.run_locked(slot, EngineRequest{"{\"op\":\"commit\"}", "commit"}, job);
  if (!envelope_ok(commit)) return Error{"engine " + slot.name + ": cannot commit: " + commit};
  // Asked of the handle directly, not through run_locked, so the job receives the commit and the
  // restore but not this read.
  const std::string snapshot = slot.handle.request("{\"op\":\"snapshot\"}");
  const std::string raised = with_next_id(envelope_data(snapshot), slot.reserved_ids + 1);
  const std::string restore =
      service.run_locked(slot, EngineRequest{"{\"op\":\"restore\",\"snapshot\":" + raised + "}", "restore"}, job);
  if (!envelope_ok(restore)) return Error{"engine " + slot.name + ": cannot move its decision ids on: " + restore};
  std::fprintf(stderr, "bv-serve: engine %s: decision ids continue from %llu after an unclean stop\n",
               slot.name.c_str(), static_cast<unsigned long long>(slot.next_decision_id));
  return {};
}

// begin(true) waits for the disk at any sync level. The rows of all jobs go in together or, on the
// first failure, not at all.
Status write_now(Store& store, const std::vector<WriteJob>& jobs) {
  BV_TRY(store.begin(true));
  for (const WriteJob& job : jobs) {
    if (Status done = write_rows(store, job); !done.ok()) {
      store.rollback();
      return done;
    }
  }
  return store.commit();
}

Status write_meta(Store& store, std::initializer_list<std::pair<std::string_view, std::string_view>> values) {
  BV_TRY(store.begin(true));
  for (const auto& [key, value] : values) {
    if (Status done = store.put_meta(key, value); !done.ok()) {
      store.rollback();
      return done;
    }
  }
  return store.commit();
}

// Every engine rebuilt at once, each on a thread and a connection of its own.
Status rebuild_all(std::vector<std::unique_ptr<EngineSlot>>& slots, const std::string& path, SyncLevel sync) {
  // Every place starts as an error and each thread writes only its own, so no lock is needed. The
  // connections are opened without SQLite's mutex, which is why the threads do not share one.
  std::vector<Result<Recovery>> results(slots.size(), Error{"not rebuilt"});
  std::vector<std::thread> threads;
  for (std::size_t i = 0; i < slots.size(); ++i) {
    threads.emplace_back([&, i] {
      Store reading;
      Status opened = reading.open(path, sync);
      if (opened.ok()) opened = reading.map_for_reading();
      results[i] = opened.ok() ? rebuild(*slots[i], reading) : Result<Recovery>(std::move(opened).error());
    });
  }
  for (std::thread& thread : threads) thread.join();
  for (std::size_t i = 0; i < slots.size(); ++i) {
    if (!results[i].ok()) return results[i].error();
    std::fprintf(stderr, "bv-serve: engine %s: snapshot after request %llu, %llu requests replayed\n",
                 slots[i]->name.c_str(), static_cast<unsigned long long>(results[i].value().snapshot_seq),
                 static_cast<unsigned long long>(results[i].value().replayed));
  }
  return {};
}

}  // namespace

Status start_engines(Service& service, Store& store, const std::vector<FileEngine>& file) {
  auto clean = store.meta(kCleanKey);
  if (!clean.ok()) return std::move(clean).error();
  auto last_sync = store.meta(kSyncKey);
  if (!last_sync.ok()) return std::move(last_sync).error();
  // A database without the mark does not count as cut short. What matters is the level the last
  // run used, not this one's: a run cut short under normal is suspect even when this start asks
  // for full.
  const bool may_have_lost = clean.value() && *clean.value() != "1" && last_sync.value() &&
                             *last_sync.value() != sync_level_name(SyncLevel::full);
  auto stored = store.engines();
  if (!stored.ok()) return std::move(stored).error();

  std::vector<WriteJob> jobs;
  auto& slots = service.slots();
  std::vector<std::unique_ptr<EngineSlot>> stored_slots;
  for (const StoredEngine& row : stored.value()) {
    auto current = read_engine_entry(row.name, row.current);
    if (!current.ok()) return std::move(current).error();
    auto& slot = stored_slots.emplace_back(std::make_unique<EngineSlot>());
    slot->name = row.name;
    slot->config = row.config;
    slot->entry = row.entry;
    slot->current = row.current;
    slot->settings = current.value().settings;
    slot->reserved_ids = row.reserved_ids;
  }
  // The slots have no handle until this has run, and move_past_reserved needs one.
  BV_TRY(rebuild_all(stored_slots, sqlite3_db_filename(store.handle(), "main"), service.options().sync));
  for (auto& slot : stored_slots) {
    WriteJob& job = jobs.emplace_back();
    job.engine = slot->name;
    if (may_have_lost) BV_TRY(move_past_reserved(service, *slot, job));
    slots[slot->name] = std::move(slot);
  }
  // Stored engines that the file does not list stay in service. The comparison below is with the
  // file entry stored before, not with current, so an unchanged file does not undo a setting that
  // differs there.
  for (const FileEngine& entry : file) {
    const auto at = slots.find(entry.name);
    if (at == slots.end()) {
      auto handle = EngineHandle::create(entry.config);
      if (!handle.ok()) return Error{"engine " + entry.name + ": " + handle.error().message};
      auto slot = std::make_unique<EngineSlot>();
      slot->name = entry.name;
      slot->config = entry.config;
      slot->entry = entry.entry;
      slot->current = entry.entry;
      slot->settings = entry.settings;
      slot->handle = std::move(handle).value();
      WriteJob& job = jobs.emplace_back();
      job.engine = entry.name;
      job.engine_row = engine_row(*slot);
      slots[entry.name] = std::move(slot);
    } else if (at->second->entry != entry.entry) {
      WriteJob& job = jobs.emplace_back();
      job.engine = entry.name;
      auto report = reconfigure(*at->second, entry, entry.entry, job);
      if (!report.ok()) return Error{"engine " + entry.name + ": its changed entry cannot be applied: " + report.error().message};
      std::fprintf(stderr, "bv-serve: engine %s: the service file's entry changed; migration report: %s\n",
                   entry.name.c_str(), report.value().c_str());
    }
  }
  // The answers kept for Idempotency-Key within their window.
  auto answers = store.answers_since(static_cast<std::int64_t>(std::time(nullptr)) - service.options().answer_window_seconds);
  if (!answers.ok()) return std::move(answers).error();
  for (StoredAnswer& answer : answers.value()) {
    const auto at = slots.find(answer.engine);
    if (at == slots.end()) continue;
    at->second->answers[answer.key] = KeptAnswer{answer.status, std::move(answer.body), answer.created, false};
  }
  // Each start begins a new run of every engine's log.
  for (auto& [name, slot] : slots) {
    WriteJob& job = jobs.emplace_back();
    job.engine = name;
    job.run = new_run(*slot);
  }
  // Should this succeed and the marks below fail, the old clean mark and sync level still stand
  // for the next start to judge by.
  BV_TRY(write_now(store, jobs));
  // On the disk before any request: a power loss from here on is unclean.
  return write_meta(store, {{kCleanKey, "0"}, {kSyncKey, sync_level_name(service.options().sync)}});
}

Status finish_clean_stop(Service& service, Store& store) {
  std::vector<WriteJob> jobs;
  for (auto& [name, slot] : service.slots()) {
    std::lock_guard lock(slot->mutex);
    const bool boundary = slot->pending == 0 && slot->decisions_this_encounter == 0 && !slot->needs_rebuild.load();
    // The last logged request is next_seq - 1. With snapshot_seq 40 and next_seq 41 the snapshot
    // is up to date; with next_seq 45 a new one is stored at 44.
    if (!boundary || slot->snapshot_seq + 1 >= slot->next_seq) continue;
    const std::string snapshot = slot->handle.request("{\"op\":\"snapshot\"}");
    // Skipping an engine loses nothing: its log remains and the next start replays it.
    if (!envelope_ok(snapshot)) continue;
    WriteJob& job = jobs.emplace_back();
    job.engine = name;
    job.snapshot = StoredSnapshot{slot->next_seq - 1, slot->config, std::string(envelope_data(snapshot))};
  }
  // The mark comes after the snapshots; a failed write returns here and leaves it at 0.
  if (!jobs.empty()) BV_TRY(write_now(store, jobs));
  return write_meta(store, {{kCleanKey, "1"}});
}

}  // namespace bv::serve
