// The engines a service runs and the road of a request to one of them: run
// on the engine under its lock, rows handed to the writer, answer sent once
// they are stored.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "engine_slot.h"
#include "http_message.h"
#include "metrics.h"
#include "store.h"
#include "writer.h"

namespace bv::serve {

// Requests waiting for the writer at most; past it the service answers 503.
inline constexpr std::uint64_t kMaxQueuedWrites = 65536;

struct ServiceOptions {
  SyncLevel sync = SyncLevel::full;
  // How long an answer is kept for a repeated Idempotency-Key.
  std::int64_t answer_window_seconds = 24 * 60 * 60;
};

// One request text for an engine, with the operation it names when known.
struct EngineRequest {
  std::string text;
  std::optional<std::string> operation;
};

class Service {
 public:
  Service(Store& reader, Writer& writer, ServiceOptions options);

  // The engines, made and recovered at start (startup.h) before any request.
  std::map<std::string, std::unique_ptr<EngineSlot>>& slots() { return slots_; }
  EngineSlot* find(const std::string& name);

  // Runs the requests on the engine in order and answers once their rows are
  // stored: one envelope, or for a batch the array of them.
  void exchange(EngineSlot& slot, std::vector<EngineRequest> requests, bool batch, const std::string& key,
                Respond respond);
  // Applies a new entry (configuration and settings) to the engine; the
  // answer holds the migration report.
  void configure(EngineSlot& slot, const std::string& body, Respond respond);
  // The decision log of the engine after request `after`, with the header
  // of each run it reaches.
  HttpReply log_after(EngineSlot& slot, std::uint64_t after);
  // A scheduled commit: made when the engine's settings say it is due.
  void commit_if_due(EngineSlot& slot);

  std::string metrics_text();
  Metrics& metrics() { return metrics_; }
  const ServiceOptions& options() const { return options_; }
  Store& reader() { return reader_; }
  std::mutex& reader_mutex() { return reader_mutex_; }

  // Runs one request on the engine, whose lock the caller holds, adding
  // what it changed to `job`; returns the library's answer.
  std::string run_locked(EngineSlot& slot, const EngineRequest& request, WriteJob& job);

  // Requests still waiting for their answers.
  std::atomic<std::uint64_t> in_flight{0};
  std::atomic<bool> draining{false};

 private:
  // Rebuilds the locked engine from the database when a failed write left
  // it ahead of what is stored; false when that cannot be done now.
  bool rebuilt_if_needed(EngineSlot& slot);
  // Drops the kept answers older than the window from memory.
  void forget_old_answers(EngineSlot& slot);
  void send_when_stored(EngineSlot& slot, WriteJob job, HttpReply reply, const std::string& key, Respond respond);

  Store& reader_;
  std::mutex reader_mutex_;
  Writer& writer_;
  ServiceOptions options_;
  Metrics metrics_;
  std::map<std::string, std::unique_ptr<EngineSlot>> slots_;
};

}  // namespace bv::serve
