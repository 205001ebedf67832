/*
 * Runs the WAL's checkpoints on a thread that sleeps until a commit reports enough pages or a stop
 * is asked for.
 */
#include "checkpointer.h"

#include <cstdio>

#include "sqlite_statement.h"

namespace bv::serve {

Checkpointer::~Checkpointer() {
  stop();
  sqlite3_close_v2(db_);
}

Status Checkpointer::open(const std::string& path) {
  if (sqlite3_open_v2(path.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr) != SQLITE_OK) {
    return Error{"cannot open the database " + path + ": " + sqlite3_errmsg(db_)};
  }
  if (sqlite3_exec(db_, "PRAGMA synchronous=FULL", nullptr, nullptr, nullptr) != SQLITE_OK) {
    return sqlite_error(db_, "set the checkpoints' sync");
  }
  thread_ = std::thread([this] { run(); });
  return {};
}

void Checkpointer::wal_grew(int pages) {
  // Only the call that turns the flag on goes further: at 1200 and then 1300 pages, before the
  // thread has woken, the second returns here.
  if (pages < kCheckpointPages || due_.exchange(true)) return;
  // Taken so that the wake-up cannot fall between the thread's look at the flag and its sleep,
  // where it would be lost.
  std::lock_guard lock(mutex_);
  wake_.notify_one();
}

void Checkpointer::stop() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_one();
  if (thread_.joinable()) thread_.join();
}

void Checkpointer::run() {
  std::unique_lock lock(mutex_);
  while (true) {
    wake_.wait(lock, [&] { return stopping_ || due_.load(); });
    if (stopping_) return;
    lock.unlock();
    // Cleared before the copying, so that growth reported during it asks for another round.
    due_.store(false);
    // PASSIVE copies what no reader still needs and never waits for the
    // writer, which goes on committing meanwhile.
    const int code = sqlite3_wal_checkpoint_v2(db_, nullptr, SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
    if (code != SQLITE_OK && code != SQLITE_BUSY) {
      std::fprintf(stderr, "bv-serve: checkpoint: %s\n", sqlite3_errmsg(db_));
    }
    lock.lock();
  }
}

}  // namespace bv::serve
