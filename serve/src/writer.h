// The one writer of the database: requests hand it what they changed, and it
// writes everything that arrived meanwhile in one transaction with one sync
// (group commit), then tells each request whether its rows are stored. Only
// then is a request answered.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "store.h"

namespace bv::serve {

struct LoggedRequest {
  std::uint64_t seq = 0;
  std::string request;
  std::string response;
};

struct WriteJob {
  std::string engine;
  // The job is dropped (done(false)) once the engine's generation has moved
  // past the one it was made in: an earlier write of the engine failed, and
  // the engine is being rebuilt from what is stored.
  const std::atomic<std::uint64_t>* generation = nullptr;
  std::uint64_t made_in = 0;
  std::vector<LoggedRequest> requests;
  std::optional<StoredSnapshot> snapshot;
  std::optional<StoredRun> run;
  std::optional<StoredEngine> engine_row;
  std::optional<std::uint64_t> reserved_ids;  // written with a full sync
  std::optional<StoredAnswer> answer;
  // Called on the writer's thread once the rows are stored (true) or not.
  std::function<void(bool)> done;
};

struct WriterCounts {
  std::atomic<std::uint64_t> transactions{0};
  std::atomic<std::uint64_t> jobs{0};
  std::atomic<std::uint64_t> failures{0};
  std::atomic<std::uint64_t> queued{0};
};

// Writes a job's rows inside the caller's transaction.
Status write_rows(Store& store, const WriteJob& job);

// Runs a piece of work on another thread, as on the HTTP threads.
using HandBack = std::function<void(std::function<void()>)>;

class Writer {
 public:
  // `retention` runs in the writer's thread about once a minute.
  Writer(Store& store, std::function<Status(Store&)> retention);
  ~Writer();
  Writer(const Writer&) = delete;
  Writer& operator=(const Writer&) = delete;

  void submit(WriteJob job);
  // From now on a stored group's completions run through `run`, in `parts`
  // pieces of about equal size, instead of on the writer's thread: the
  // writer is then free for the next group at once.
  void hand_back(HandBack run, unsigned parts);
  // Writes everything submitted so far and stops the thread.
  void stop();
  const WriterCounts& counts() const { return counts_; }

 private:
  void run();
  bool write(std::vector<WriteJob>& jobs);
  void tell(std::vector<WriteJob>& jobs, bool stored);

  Store& store_;
  std::function<Status(Store&)> retention_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<WriteJob> queue_;
  bool stopping_ = false;
  HandBack hand_back_;
  unsigned parts_ = 1;
  WriterCounts counts_;
  std::thread thread_;
};

}  // namespace bv::serve
