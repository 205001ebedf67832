// The WAL's checkpoints, on a thread and a connection of their own, so that
// no group commit waits for the database file's pages to be copied and
// synced. The connection syncs fully at every level: a checkpoint never
// lets the WAL start over before the database holds what it held.
#pragma once

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

#include <sqlite3.h>

#include "bv/error.h"

namespace bv::serve {

// A checkpoint is asked for once the WAL holds this many pages (SQLite's own
// default), and the writer makes one itself past kWalPagesAtMost, should
// this thread fall far behind.
inline constexpr int kCheckpointPages = 1000;
inline constexpr int kWalPagesAtMost = 16 * kCheckpointPages;

class Checkpointer {
 public:
  Checkpointer() = default;
  Checkpointer(const Checkpointer&) = delete;
  Checkpointer& operator=(const Checkpointer&) = delete;
  ~Checkpointer();

  // Opens its connection to the database and starts the thread.
  Status open(const std::string& path);
  // After a commit, with the pages the WAL now holds.
  void wal_grew(int pages);
  void stop();

 private:
  void run();

  sqlite3* db_ = nullptr;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::atomic<bool> due_{false};
  bool stopping_ = false;
  std::thread thread_;
};

}  // namespace bv::serve
