/*
 * Takes a request through an engine and on to storage: exchange runs it under the slot's lock,
 * run_locked gathers the resulting rows in a WriteJob, and send_when_stored submits the job with a
 * callback that answers once the writer reports. A failed write turns the answer into a 503 and
 * marks the slot, and the next request rebuilds the engine before running. The lock is held until
 * the job is submitted, so jobs of one engine are queued in the order of their sequence numbers.
 * Where locks are nested here, slot.mutex comes first, then answers_mutex or reader_mutex_.
 */
#include "service.h"

#include <chrono>
#include <ctime>
#include <utility>

#include "bv/tools_api.h"
#include "configuration.h"
#include "service_file.h"
#include "log_text.h"
#include "requests.h"
#include "service_errors.h"

namespace bv::serve {
namespace {

constexpr std::string_view kSnapshotRequest = "{\"op\":\"snapshot\"}";
constexpr std::string_view kCommitRequest = "{\"op\":\"commit\"}";

// Wall clock, since these times are stored with the answers and must still compare after a
// restart. Intervals inside the process use steady_clock instead.
std::int64_t now_seconds() { return static_cast<std::int64_t>(std::time(nullptr)); }

std::string_view outcome_of(int status) {
  if (status == 200) return "ok";
  if (status == 503) return "retry";
  return "refused";
}

}  // namespace

// Keeps references to the reader and the writer, so both must outlive the service.
Service::Service(Store& reader, Writer& writer, ServiceOptions options)
    : reader_(reader), writer_(writer), options_(options) {}

// Null for an unknown name. The map holds each slot by pointer, so the address stays the same when
// other slots are added.
EngineSlot* Service::find(const std::string& name) {
  const auto at = slots_.find(name);
  return at == slots_.end() ? nullptr : at->second.get();
}

// Runs the text first and decides afterwards whether it becomes a log row: requests that name no
// operation, did not reach the engine or only read it leave the job untouched. A refusal alone
// does not keep a request out of the log. The sequence number is taken under the caller's lock,
// which keeps the numbers in the order the engine ran them.
std::string Service::run_locked(EngineSlot& slot, const EngineRequest& request, WriteJob& job) {
  std::string response = slot.handle.request(request.text);
  const std::optional<std::string> operation = request.operation ? request.operation : operation_of(request.text);
  if (!operation || !reached_engine(response) || !changes_state(*operation)) return response;
  note_answer(slot, *operation, request.text, response, &metrics_);
  job.requests.push_back(LoggedRequest{slot.next_seq++, request.text, response});
  if (options_.sync != SyncLevel::full && *operation == "choose" && slot.next_decision_id > slot.reserved_ids) {
    // The id just issued lies beyond the durable reservation: this answer
    // waits for the next block to be on the disk.
    slot.reserved_ids = slot.next_decision_id - 1 + kIdBlock;
    job.reserved_ids = slot.reserved_ids;
  }
  if (*operation == "commit" && envelope_ok(response)) {
    ++slot.encounters_since_snapshot;
    const auto age = std::chrono::steady_clock::now() - slot.snapshot_time;
    if (slot.encounters_since_snapshot >= slot.settings.snapshot_every_encounters ||
        age >= std::chrono::seconds(slot.settings.snapshot_every_seconds)) {
      // Asked of the handle directly, so the snapshot request gets no row and no number. It is
      // taken right after the commit and carries that commit's number: a commit logged as 120
      // gives a snapshot that covers the log up to and including 120.
      const std::string snapshot = slot.handle.request(std::string(kSnapshotRequest));
      job.snapshot = StoredSnapshot{job.requests.back().seq, slot.config, std::string(envelope_data(snapshot))};
      slot.snapshot_seq = job.snapshot->seq;
      slot.encounters_since_snapshot = 0;
      slot.snapshot_time = std::chrono::steady_clock::now();
    }
  }
  return response;
}

// Unless it is a batch, `requests` must hold at least one entry, as the first is read without a
// test. Each way out goes through `timed` once, which keeps in_flight balanced.
void Service::exchange(EngineSlot& slot, std::vector<EngineRequest> requests, bool batch, const std::string& key,
                       Respond respond) {
  const auto started = std::chrono::steady_clock::now();
  const std::string operation = batch ? "batch" : requests.front().operation.value_or("request");
  Respond timed = [this, started, operation, respond = std::move(respond)](HttpReply reply) {
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - started;
    metrics_.request(operation, outcome_of(reply.status), took.count());
    in_flight.fetch_sub(1);
    respond(std::move(reply));
  };
  in_flight.fetch_add(1);
  // The writer's queue is bounded: past it a request is refused before it
  // touches the engine.
  if (writer_.counts().queued.load() >= kMaxQueuedWrites) return timed(service_error(503, kStoreUnavailable));
  std::unique_lock lock(slot.mutex);
  if (!rebuilt_if_needed(slot)) {
    lock.unlock();
    return timed(service_error(503, kStoreUnavailable));
  }
  if (!key.empty()) {
    // An entry in flight is set before the engine runs, so a repeat of the key gets 409 while the
    // first is being stored, and the kept answer after that. Without it the repeat would run on
    // the engine a second time.
    std::lock_guard kept(slot.answers_mutex);
    const auto at = slot.answers.find(key);
    if (at != slot.answers.end()) {
      lock.unlock();
      if (at->second.in_flight) return timed(service_error(409, kKeyInFlight));
      HttpReply reply = envelope_reply(at->second.body);
      // A batch's kept body is an array, which envelope_reply would take for a refusal, so the
      // kept status replaces the one it worked out.
      reply.status = at->second.status;
      return timed(std::move(reply));
    }
    slot.answers[key] = KeptAnswer{0, {}, now_seconds(), true};
  }
  WriteJob job;
  job.engine = slot.name;
  job.generation = &slot.generation;
  // Read after a possible rebuild, so the job carries the generation of the engine state it runs
  // on.
  job.made_in = slot.generation.load();
  // A request whose decisions would pass the encounter's limit is preceded
  // by a commit of the service's own, rather than refused.
  std::uint64_t chooses = 0;
  // Chooses are counted over the whole batch, so this commit comes before its first element and
  // never between two of them. Its row enters the same job ahead of the client's, and its own
  // answer is dropped.
  for (const EngineRequest& request : requests) chooses += request.operation == "choose" ? 1 : 0;
  if (chooses != 0 && slot.decisions_this_encounter + chooses > kMaxEncounterDecisions) {
    metrics_.scheduled_commits.fetch_add(1);
    (void)run_locked(slot, EngineRequest{std::string(kCommitRequest), "commit"}, job);
  }
  HttpReply reply;
  if (batch) {
    reply.body = "[";
    for (std::size_t i = 0; i < requests.size(); ++i) {
      if (i != 0) reply.body += ',';
      reply.body += run_locked(slot, requests[i], job);
    }
    reply.body += ']';
  } else {
    reply = envelope_reply(run_locked(slot, requests.front(), job));
  }
  // The decisions' own schedule: a commit once an encounter holds that many.
  if (slot.settings.commit_every_decisions != 0 &&
      slot.decisions_this_encounter >= slot.settings.commit_every_decisions) {
    metrics_.scheduled_commits.fetch_add(1);
    (void)run_locked(slot, EngineRequest{std::string(kCommitRequest), "commit"}, job);
  }
  // A 503 asks the client to try again, so it is not kept: a repeat with the same key must reach
  // the engine rather than get the old refusal.
  if (!key.empty() && reply.status != 503) {
    job.answer = StoredAnswer{slot.name, key, reply.status, reply.body, now_seconds()};
  }
  // Nothing to store, as for an inspect without a key: answered at once, without the writer. The
  // entry in flight is removed, or later repeats of the key would keep getting 409.
  if (job.requests.empty() && !job.answer) {
    if (!key.empty()) {
      std::lock_guard kept(slot.answers_mutex);
      slot.answers.erase(key);
    }
    lock.unlock();
    return timed(std::move(reply));
  }
  send_when_stored(slot, std::move(job), std::move(reply), key, std::move(timed));
}

void Service::send_when_stored(EngineSlot& slot, WriteJob job, HttpReply reply, const std::string& key,
                               Respond respond) {
  const bool keep = job.answer.has_value();
  const std::uint64_t made_in = job.made_in;
  // The callback runs after this call may have returned, so it owns copies of the key and the
  // reply. It refers to the slot, which must stay in place until then.
  job.done = [&slot, reply = std::move(reply), key, keep, made_in, respond = std::move(respond)](bool written) mutable {
    if (!key.empty()) {
      std::lock_guard kept(slot.answers_mutex);
      if (written && keep) {
        // Kept before the client is answered, so a repeat sent right after the reply finds the
        // finished answer and not the mark in flight. The body is copied here because the reply is
        // moved out below.
        slot.answers[key] = KeptAnswer{reply.status, reply.body, now_seconds(), false};
      } else {
        slot.answers.erase(key);
      }
    }
    if (!written) {
      // The engine ran requests whose rows are not stored: it is rebuilt
      // from the database before its next request, and nothing after this
      // point is answered as done.
      std::uint64_t expected = made_in;
      // Moves the generation on once for each generation that fails: of two failed jobs made in 7,
      // the first sets 8, and the second finds 8 instead of 7 and leaves it.
      slot.generation.compare_exchange_strong(expected, made_in + 1);
      slot.needs_rebuild.store(true);
      return respond(service_error(503, kStoreUnavailable));
    }
    respond(std::move(reply));
  };
  writer_.submit(std::move(job));
}

// The caller holds slot.mutex, and the reader's mutex is taken inside it. Code that holds the
// reader's mutex must therefore not wait for a slot.
bool Service::rebuilt_if_needed(EngineSlot& slot) {
  if (!slot.needs_rebuild.load()) return true;
  std::lock_guard reading(reader_mutex_);
  return rebuild(slot, reader_).ok();
}

void Service::forget_old_answers(EngineSlot& slot) {
  // About once a minute; the database's copies go with the writer's retention.
  const auto now = std::chrono::steady_clock::now();
  std::lock_guard kept(slot.answers_mutex);
  if (now - slot.answers_pruned < std::chrono::seconds(60)) return;
  slot.answers_pruned = now;
  const std::int64_t oldest = now_seconds() - options_.answer_window_seconds;
  // Entries in flight stay whatever their age, as their callback has yet to settle them. With a
  // window of 86400 seconds, an answer created at 1000 goes once the clock reads 87401.
  std::erase_if(slot.answers, [&](const auto& item) { return !item.second.in_flight && item.second.created < oldest; });
}

// The entry is parsed before the lock is taken, so a malformed body gets its 400 without holding
// up the engine. A change that reconfigure refuses gives 409, and no job is submitted.
void Service::configure(EngineSlot& slot, const std::string& body, Respond respond) {
  auto entry = read_engine_entry(slot.name, body);
  if (!entry.ok()) return respond(service_error(400, entry.error().message));
  in_flight.fetch_add(1);
  Respond counted = [this, respond = std::move(respond)](HttpReply reply) {
    in_flight.fetch_sub(1);
    respond(std::move(reply));
  };
  std::unique_lock lock(slot.mutex);
  if (!rebuilt_if_needed(slot)) {
    lock.unlock();
    return counted(service_error(503, kStoreUnavailable));
  }
  WriteJob job;
  job.engine = slot.name;
  job.generation = &slot.generation;
  job.made_in = slot.generation.load();
  // A rebuild after a failed write starts from the stored configuration.
  const std::string stored_config = slot.config;
  auto report = reconfigure(slot, entry.value(), slot.entry, job);
  if (!report.ok()) {
    lock.unlock();
    return counted(service_error(409, report.error().message));
  }
  HttpReply reply;
  reply.body = "{\"report\":" + report.value() + "}";
  job.done = [&slot, stored_config, reply = std::move(reply), counted = std::move(counted),
              made_in = job.made_in](bool written) mutable {
    if (written) return counted(std::move(reply));
    std::uint64_t expected = made_in;
    slot.generation.compare_exchange_strong(expected, made_in + 1);
    {
      // Takes the lock anew, since the callback runs apart from configure and slot.config is used
      // under that lock. The block ends before the reply, so the client is answered without it.
      std::lock_guard relock(slot.mutex);
      slot.config = stored_config;
      slot.needs_rebuild.store(true);
    }
    counted(service_error(503, kStoreUnavailable));
  };
  writer_.submit(std::move(job));
}

// Handles the schedule by time only; the one by decisions runs inside exchange. An encounter
// without decisions is not committed, and an engine waiting for a rebuild is left to its next
// request.
void Service::commit_if_due(EngineSlot& slot) {
  forget_old_answers(slot);
  std::unique_lock lock(slot.mutex);
  if (slot.needs_rebuild.load() || slot.decisions_this_encounter == 0) return;
  const auto age = std::chrono::steady_clock::now() - slot.encounter_start;
  const bool by_time = slot.settings.commit_every_seconds != 0 &&
                       age >= std::chrono::seconds(slot.settings.commit_every_seconds);
  if (!by_time) return;
  // Released first because exchange takes the same lock itself.
  lock.unlock();
  metrics_.scheduled_commits.fetch_add(1);
  exchange(slot, {EngineRequest{std::string(kCommitRequest), "commit"}}, false, {}, [](HttpReply) {});
}

// Needs only the slot's name, so the engine's lock is not taken and a running request does not
// delay it.
HttpReply Service::log_after(EngineSlot& slot, std::uint64_t after) {
  std::lock_guard reading(reader_mutex_);
  auto text = log_text(reader_, slot.name, after);
  if (!text.ok()) return service_error(503, kStoreUnavailable);
  HttpReply reply;
  reply.content_type = "application/x-ndjson";
  reply.body = std::move(text).value();
  return reply;
}

std::string Service::metrics_text() {
  std::string engines;
  engines += "# HELP bv_engine_encounter_decisions Decisions issued in the engine's current encounter.\n";
  engines += "# TYPE bv_engine_encounter_decisions gauge\n";
  std::string pending = "# HELP bv_engine_pending Decisions waiting for feedback.\n# TYPE bv_engine_pending gauge\n";
  std::string lag =
      "# HELP bv_engine_snapshot_lag Logged requests after the engine's latest snapshot.\n"
      "# TYPE bv_engine_snapshot_lag gauge\n";
  // One string per metric, because the text format wants the samples of a metric together under
  // its HELP and TYPE lines. One pass fills all three, so the values of an engine are read under a
  // single hold of its lock.
  for (auto& [name, slot] : slots_) {
    std::lock_guard lock(slot->mutex);
    const std::string label = "{engine=\"" + name + "\"} ";
    engines += "bv_engine_encounter_decisions" + label + std::to_string(slot->decisions_this_encounter) + "\n";
    pending += "bv_engine_pending" + label + std::to_string(slot->pending) + "\n";
    // next_seq is the number not yet given out: with 121 next and a snapshot at 100, the lag is
    // 20.
    lag += "bv_engine_snapshot_lag" + label + std::to_string(slot->next_seq - 1 - slot->snapshot_seq) + "\n";
  }
  const WriterCounts& counts = writer_.counts();
  std::string writer = "# HELP bv_log_queue Rows waiting for the writer.\n# TYPE bv_log_queue gauge\nbv_log_queue " +
                       std::to_string(counts.queued.load()) + "\n";
  writer += "# HELP bv_log_transactions_total Group commits.\n# TYPE bv_log_transactions_total counter\n"
            "bv_log_transactions_total " + std::to_string(counts.transactions.load()) + "\n";
  writer += "# HELP bv_log_failures_total Group commits the database refused.\n"
            "# TYPE bv_log_failures_total counter\nbv_log_failures_total " + std::to_string(counts.failures.load()) + "\n";
  return metrics_.text(engines + pending + lag + writer);
}

}  // namespace bv::serve
