// One served engine: the library's handle, what the service keeps beside it
// (the number of the next logged request, the snapshot schedule, the block of
// decision ids reserved, the answers kept for Idempotency-Key), and the way
// it is rebuilt from the database: its latest snapshot restored, then the
// requests logged after it replayed and checked byte for byte.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>

#include <bv.h>

#include "bv/error.h"
#include "metrics.h"
#include "store.h"

namespace bv::serve {

// The settings of an engine beside its configuration (the service file's
// entry); each has a default.
struct EngineSettings {
  std::uint64_t snapshot_every_encounters = 100;
  std::uint64_t snapshot_every_seconds = 300;
  std::uint64_t retention_snapshots = 2;  // 0 keeps the whole log
  std::uint64_t commit_every_seconds = 0;  // 0: only the host commits
  std::uint64_t commit_every_decisions = 0;
};

// Ids are reserved this many at a time, each block on the disk before its
// first id is handed out.
inline constexpr std::uint64_t kIdBlock = 4096;

// The library's handle, freed with it.
class EngineHandle {
 public:
  EngineHandle() = default;
  explicit EngineHandle(BvEngine* handle) : handle_(handle) {}
  EngineHandle(const EngineHandle&) = delete;
  EngineHandle& operator=(const EngineHandle&) = delete;
  EngineHandle(EngineHandle&& other) noexcept : handle_(other.handle_) { other.handle_ = nullptr; }
  EngineHandle& operator=(EngineHandle&& other) noexcept {
    std::swap(handle_, other.handle_);
    return *this;
  }
  ~EngineHandle() { bv_engine_free(handle_); }

  // A new engine, or the library's message.
  static Result<EngineHandle> create(const std::string& config);
  // The library's answer, byte for byte. The text must hold no NUL byte.
  std::string request(const std::string& text);
  explicit operator bool() const { return handle_ != nullptr; }

 private:
  BvEngine* handle_ = nullptr;
};

// The engine's lock, which every request takes for the few microseconds of
// its engine's work: a waiter tries again for a moment before it sleeps,
// which spares a sleep and a wake-up, two system calls, at most turns.
class EngineLock {
 public:
  void lock() {
    for (int tries = 0; tries < kTries; ++tries) {
      if (mutex_.try_lock()) return;
      relax();
    }
    mutex_.lock();
  }
  bool try_lock() { return mutex_.try_lock(); }
  void unlock() { mutex_.unlock(); }

 private:
  static constexpr int kTries = 1000;
  static void relax() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#endif
  }
  std::mutex mutex_;
};

struct KeptAnswer {
  int status = 0;
  std::string body;
  std::int64_t created = 0;
  bool in_flight = false;
};

struct EngineSlot {
  std::string name;
  EngineSettings settings;
  std::string entry;   // the service file's entry last applied
  std::string current; // the entry in force (the file's, or the API's since)
  std::string config;  // the configuration the engine runs

  // Held while a request runs on the engine and hands its rows to the writer.
  EngineLock mutex;
  EngineHandle handle;
  std::uint64_t next_seq = 1;
  std::uint64_t snapshot_seq = 0;
  std::uint64_t encounters_since_snapshot = 0;
  std::chrono::steady_clock::time_point snapshot_time = std::chrono::steady_clock::now();
  std::uint64_t reserved_ids = 0;
  // Followed from the answers, so that no inspection is needed for them.
  std::uint64_t pending = 0;
  std::uint64_t decisions_this_encounter = 0;
  std::uint64_t next_decision_id = 1;
  std::chrono::steady_clock::time_point encounter_start = std::chrono::steady_clock::now();

  // Moved on by a failed write: the engine is rebuilt before its next request.
  std::atomic<std::uint64_t> generation{0};
  std::atomic<bool> needs_rebuild{false};

  std::mutex answers_mutex;
  std::unordered_map<std::string, KeptAnswer> answers;
  std::chrono::steady_clock::time_point answers_pruned = std::chrono::steady_clock::now();
};

// What a rebuild found.
struct Recovery {
  std::uint64_t replayed = 0;
  std::uint64_t snapshot_seq = 0;
};

// Rebuilds the slot's engine from the database: its latest snapshot, then
// every request after it, each answer compared with the one stored. Any
// difference is refused: the database was not written by this engine.
Result<Recovery> rebuild(EngineSlot& slot, Store& store);

// Notes what an answer did to the counters kept of an engine (pending
// decisions, decisions this encounter, the next decision id) and, when
// given, to the metrics.
void note_answer(EngineSlot& slot, std::string_view operation, std::string_view request, std::string_view response,
                 Metrics* metrics);

// The same for a decision the engine issued with this id.
void note_decision(EngineSlot& slot, std::uint64_t decision_id, Metrics* metrics);

// The "next_decision_id" of a snapshot document, or of the one inside a
// restore request; 0 when there is none.
std::uint64_t snapshot_next_id(std::string_view document);

// The snapshot document inside a successful snapshot envelope.
std::string_view envelope_data(std::string_view envelope);

}  // namespace bv::serve
