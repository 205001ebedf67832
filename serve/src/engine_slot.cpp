/*
 * Keeps a served engine's counters in step with its answers and rebuilds the engine from the
 * database. A rebuild restores the latest snapshot, if there is one, checks which build answered
 * the log after it, replays that log up to its last commit in a pipeline where it can, and the
 * rest one request at a time. That last part passes its answers through note_answer without
 * metrics, so the counters follow the log and the metrics do not.
 */
#include "engine_slot.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include "bv/tools_api.h"
#include "replay.h"
#include "requests.h"

namespace bv::serve {

Result<EngineHandle> EngineHandle::create(const std::string& config) {
  BvEngine* handle = bv_engine_new(config.c_str());
  if (handle == nullptr) return Error{bv_last_error()};
  return EngineHandle(handle);
}

std::string EngineHandle::request(const std::string& text) {
  char* response = bv_engine_request(handle_, text.c_str());
  std::string answer(response);
  bv_string_free(response);
  return answer;
}

// Looks at the document's own members, then at those of its "snapshot" member, and no deeper:
// {"op":"restore","snapshot":{"next_decision_id":9}} gives 9 on the second round. Text that is not
// JSON gives 0.
std::uint64_t snapshot_next_id(std::string_view document) {
  auto value = read_json_value(document);
  if (!value.ok()) return 0;
  const Value* at = &value.value();
  for (int depth = 0; depth < 2 && at->kind == Value::Kind::object; ++depth) {
    for (std::size_t i = 0; i < at->keys.size(); ++i) {
      if (at->keys[i] == "next_decision_id" && at->items[i].kind == Value::Kind::unsigned_integer) {
        return at->items[i].unsigned_integer;
      }
    }
    const Value* inner = nullptr;
    for (std::size_t i = 0; i < at->keys.size(); ++i) {
      if (at->keys[i] == "snapshot") inner = &at->items[i];
    }
    if (inner == nullptr) return 0;
    at = inner;
  }
  return 0;
}

void note_decision(EngineSlot& slot, std::uint64_t decision_id, Metrics* metrics) {
  ++slot.pending;
  ++slot.decisions_this_encounter;
  slot.next_decision_id = decision_id + 1;
  if (metrics != nullptr) metrics->decisions.fetch_add(1);
}

// Failed operations, and those not named here, leave the counters as they were; a failed feedback
// can still count in the metrics, as late, when its error is the stale decision's.
void note_answer(EngineSlot& slot, std::string_view operation, std::string_view request, std::string_view response,
                 Metrics* metrics) {
  const bool ok = envelope_ok(response);
  if (operation == "choose" && ok) {
    note_decision(slot, decision_id_of(response), metrics);
  } else if (operation == "feedback") {
    if (ok) {
      --slot.pending;
      if (metrics != nullptr) metrics->rewards.fetch_add(1);
    } else if (metrics != nullptr && envelope_error(response) == kStaleDecisionMessage) {
      metrics->late_feedback.fetch_add(1);
    }
  } else if (operation == "commit" && ok) {
    // Read before pending is cleared: a commit with 3 decisions still waiting for feedback adds 3
    // to the discarded.
    if (metrics != nullptr) metrics->discarded.fetch_add(slot.pending);
    slot.pending = 0;
    slot.decisions_this_encounter = 0;
    slot.encounter_start = std::chrono::steady_clock::now();
  } else if (operation == "restore" && ok) {
    // A restored snapshot may be older than the ids handed out: at 50, one that says 20 leaves 50.
    slot.next_decision_id = std::max(slot.next_decision_id, snapshot_next_id(request));
  }
}

// Cuts off the fixed start and end without parsing, so it relies on this exact spelling:
// {"data":{"a":1},"ok":true} gives {"a":1}, and other text gives an empty view. The view points
// into the envelope, which must outlive it.
std::string_view envelope_data(std::string_view envelope) {
  constexpr std::string_view kStart = "{\"data\":";
  constexpr std::string_view kEnd = ",\"ok\":true}";
  if (!envelope.starts_with(kStart) || !envelope.ends_with(kEnd)) return {};
  return envelope.substr(kStart.size(), envelope.size() - kStart.size() - kEnd.size());
}

// The requests after the snapshot are replayed only by the build of the
// library that answered them: another build may answer them otherwise.
Status check_builds(const std::string& engine, Store& store, std::uint64_t snapshot_seq) {
  auto last = store.last_seq(engine);
  if (!last.ok()) return std::move(last).error();
  if (last.value() <= snapshot_seq) return {};
  auto runs = store.runs(engine);
  if (!runs.ok()) return std::move(runs).error();
  const std::vector<StoredRun>& all = runs.value();
  for (std::size_t i = 0; i < all.size(); ++i) {
    // A run holds the requests from its first_seq to the next run's, and
    // none when the next begins at the same request (changes with no
    // request between).
    const std::uint64_t end = i + 1 == all.size() ? last.value() + 1 : all[i + 1].first_seq;
    // With a snapshot at 40, runs from 1 and from 41, and 60 as the last request, the first run
    // ends at 41, which is not past 41, and is skipped; the second ends at 61 and must be this
    // build's.
    const bool replayed = end > std::max(all[i].first_seq, snapshot_seq + 1);
    if (!replayed || all[i].build == build_id()) continue;
    return Error{"engine " + engine + ": its log after the last snapshot was answered by library " + all[i].library +
                 " (build " + all[i].build + "), and this one is " + std::string(library_version()) + " (build " +
                 std::string(build_id()) + "): commit it with the earlier bv-serve and stop that with SIGTERM, " +
                 "which stores a snapshot, then start this one"};
  }
  return {};
}

namespace {

struct LoggedRow {
  std::uint64_t seq = 0;
  std::string request;
  std::string response;
};

// Reads the log after `seq` on a thread of its own, a batch of rows ahead,
// while the caller's thread visits the rows read: the reads of a long log
// then take none of the replay's time. visit returns false to stop.
Status read_ahead(Store& store, std::string_view engine, std::uint64_t seq,
                  const std::function<bool(const LoggedRow&)>& visit) {
  constexpr std::size_t kBatch = 512;
  constexpr std::size_t kBatchesAhead = 4;
  std::mutex mutex;
  std::condition_variable changed;
  std::deque<std::vector<LoggedRow>> ready;
  bool finished = false;
  std::atomic<bool> stop{false};
  Status read;
  std::thread reader([&] {
    std::vector<LoggedRow> batch;
    auto hand_over = [&] {
      std::unique_lock lock(mutex);
      // At most four batches wait, 2048 rows, so the memory held does not grow with the log. A
      // stop lets the reader through, which would otherwise wait for a visitor that has left.
      changed.wait(lock, [&] { return ready.size() < kBatchesAhead || stop.load(); });
      ready.push_back(std::move(batch));
      batch.clear();
      changed.notify_all();
    };
    Status status = store.requests_after(engine, seq, [&](std::uint64_t at, std::string_view text, std::string_view response) {
      batch.push_back(LoggedRow{at, std::string(text), std::string(response)});
      if (batch.size() == kBatch) hand_over();
      return !stop.load();
    });
    // The last batch is often not full; it must be handed over before finished is set, or the
    // visitor could leave without it.
    if (!batch.empty()) hand_over();
    std::lock_guard lock(mutex);
    read = std::move(status);
    finished = true;
    changed.notify_all();
  });
  std::vector<LoggedRow> batch;
  while (!stop.load()) {
    {
      std::unique_lock lock(mutex);
      changed.wait(lock, [&] { return !ready.empty() || finished; });
      // finished alone does not end the loop: batches still waiting are visited first, also when
      // the read ended in an error.
      if (ready.empty()) break;
      batch = std::move(ready.front());
      ready.pop_front();
      changed.notify_all();
    }
    for (const LoggedRow& row : batch) {
      if (visit(row)) continue;
      // Set under the mutex, so that the reader cannot miss it between its check and its sleep.
      std::lock_guard lock(mutex);
      stop.store(true);
      changed.notify_all();
      break;
    }
  }
  // The reader uses this function's locals, so it must have ended before they go.
  reader.join();
  return read;
}

}  // namespace

Result<Recovery> rebuild(EngineSlot& slot, Store& store) {
  auto snapshot = store.latest_snapshot(slot.name);
  if (!snapshot.ok()) return std::move(snapshot).error();
  Recovery recovery;
  // The snapshot goes into an engine of the configuration stored with it; the slot's own is used
  // only when there is no snapshot.
  const std::string& config = snapshot.value() ? snapshot.value()->config : slot.config;
  auto handle = EngineHandle::create(config);
  if (!handle.ok()) return Error{"engine " + slot.name + ": " + handle.error().message};
  const std::string restore =
      snapshot.value() ? "{\"op\":\"restore\",\"snapshot\":" + snapshot.value()->snapshot + "}" : std::string();
  if (snapshot.value()) {
    const std::string restored = handle.value().request(restore);
    if (!envelope_ok(restored)) {
      return Error{"engine " + slot.name + ": its stored snapshot is refused: " + restored};
    }
    recovery.snapshot_seq = snapshot.value()->seq;
  }
  auto reset_counters = [&] {
    slot.pending = 0;
    slot.decisions_this_encounter = 0;
    slot.next_decision_id = snapshot.value() ? snapshot_next_id(snapshot.value()->snapshot) : 1;
  };
  reset_counters();
  // Before any replay, so that another build is reported as such and not as an answer that
  // differs.
  BV_TRY(check_builds(slot.name, store, recovery.snapshot_seq));
  // Up to the last commit in a pipeline, the rest request by request.
  std::uint64_t replay_after = recovery.snapshot_seq;
  auto typed = replay_to_last_commit(slot, store, config, snapshot.value() ? &restore : nullptr, replay_after);
  if (!typed.ok()) return std::move(typed).error();
  if (typed.value()) {
    handle.value() = std::move(typed.value()->handle);
    replay_after = typed.value()->last_seq;
    recovery.replayed = typed.value()->replayed;
  } else {
    // Set back in case the attempt moved the counters: the replay below counts from the snapshot
    // on.
    reset_counters();
  }
  std::uint64_t next_seq = replay_after + 1;
  std::optional<Error> mismatch;
  Status read = read_ahead(store, slot.name, replay_after, [&](const LoggedRow& row) {
    const std::string answer = handle.value().request(row.request);
    if (answer != row.response) {
      mismatch = differs_on_replay(slot.name, row.seq);
      return false;
    }
    next_seq = row.seq + 1;
    ++recovery.replayed;
    if (const auto operation = operation_of(row.request)) note_answer(slot, *operation, row.request, answer, nullptr);
    return true;
  });
  if (!read.ok()) return std::move(read).error();
  if (mismatch) return *mismatch;
  // Reached only when each row replayed above gave its stored answer: a rebuild that fails returns
  // before the handle is replaced and needs_rebuild cleared here.
  slot.handle = std::move(handle).value();
  slot.config = config;
  slot.next_seq = next_seq;
  slot.snapshot_seq = recovery.snapshot_seq;
  slot.encounters_since_snapshot = 0;
  slot.snapshot_time = std::chrono::steady_clock::now();
  slot.needs_rebuild.store(false);
  return recovery;
}

}  // namespace bv::serve
