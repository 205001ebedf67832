/*
 * Queues jobs from other threads and writes them in groups on one thread of its own. run() takes
 * the whole queue in one go, write() puts it in a single transaction, and tell() reports the
 * outcome through each job's done, so jobs that arrive during a write form the next group. mutex_
 * guards the queue, the stop flag and the hand-back settings, and is not held while the database
 * is written.
 */
#include "writer.h"

#include <chrono>
#include <algorithm>
#include <cstdio>
#include <utility>

namespace bv::serve {
namespace {

constexpr auto kRetentionEvery = std::chrono::seconds(60);

bool current(const WriteJob& job) { return job.generation == nullptr || job.generation->load() == job.made_in; }

}  // namespace

// Stops at the first row that fails and leaves undoing the earlier ones to the caller's rollback.
Status write_rows(Store& store, const WriteJob& job) {
  if (job.engine_row) BV_TRY(store.put_engine(*job.engine_row));
  if (job.run) BV_TRY(store.put_run(job.engine, *job.run));
  for (const LoggedRequest& logged : job.requests) {
    BV_TRY(store.put_request(job.engine, logged.seq, logged.request, logged.response));
  }
  if (job.snapshot) BV_TRY(store.put_snapshot(job.engine, *job.snapshot));
  if (job.reserved_ids) BV_TRY(store.put_reserved_ids(job.engine, *job.reserved_ids));
  if (job.answer) BV_TRY(store.put_answer(*job.answer));
  return {};
}

// thread_ is the last member declared, so the queue, the mutex and the counters exist before run()
// starts using them.
Writer::Writer(Store& store, std::function<Status(Store&)> retention)
    : store_(store), retention_(std::move(retention)), thread_([this] { run(); }) {}

Writer::~Writer() { stop(); }

void Writer::submit(WriteJob job) {
  bool was_empty;
  {
    std::lock_guard lock(mutex_);
    was_empty = queue_.empty();
    queue_.push_back(std::move(job));
    counts_.queued.store(queue_.size());
  }
  // The writer sleeps only on an empty queue: one wake-up a group is enough.
  if (was_empty) wake_.notify_one();
}

void Writer::hand_back(HandBack run, unsigned parts) {
  std::lock_guard lock(mutex_);
  hand_back_ = std::move(run);
  parts_ = parts == 0 ? 1 : parts;
}

void Writer::stop() {
  {
    std::lock_guard lock(mutex_);
    if (stopping_ && !thread_.joinable()) return;
    // Set under the mutex so that the writer cannot test the flag, miss the change and then sleep
    // through the notification.
    stopping_ = true;
  }
  wake_.notify_one();
  if (thread_.joinable()) thread_.join();
}

void Writer::run() {
  auto next_retention = std::chrono::steady_clock::now() + kRetentionEvery;
  std::vector<WriteJob> jobs;
  while (true) {
    {
      std::unique_lock lock(mutex_);
      wake_.wait_until(lock, next_retention, [&] { return stopping_ || !queue_.empty(); });
      // Stopping alone does not end the loop: jobs still queued are written first, and a later
      // pass returns.
      if (queue_.empty() && stopping_) return;
      jobs.assign(std::make_move_iterator(queue_.begin()), std::make_move_iterator(queue_.end()));
      queue_.clear();
      counts_.queued.store(0);
    }
    if (!jobs.empty()) write(jobs);
    jobs.clear();
    if (std::chrono::steady_clock::now() >= next_retention) {
      // Counted from now, not from the time that was due, so a long write is followed by one
      // retention run rather than several.
      next_retention = std::chrono::steady_clock::now() + kRetentionEvery;
      if (Status pruned = retention_(store_); !pruned.ok()) {
        std::fprintf(stderr, "bv-serve: retention: %s\n", pruned.error().message.c_str());
      }
    }
  }
}

bool Writer::write(std::vector<WriteJob>& jobs) {
  bool sync_fully = false;
  // One job that reserves ids raises the sync for the whole group, since they share a commit.
  for (const WriteJob& job : jobs) sync_fully = sync_fully || job.reserved_ids.has_value();
  Status status = store_.begin(sync_fully);
  for (const WriteJob& job : jobs) {
    // One failing job ends the group: the rollback undoes the jobs before it too, and tell()
    // passes false to every one.
    if (!status.ok()) break;
    if (!current(job)) continue;
    status = write_rows(store_, job);
  }
  if (status.ok()) {
    status = store_.commit();
  } else {
    store_.rollback();
  }
  counts_.transactions.fetch_add(1);
  if (!status.ok()) {
    counts_.failures.fetch_add(1);
    std::fprintf(stderr, "bv-serve: %s\n", status.error().message.c_str());
  }
  tell(jobs, status.ok());
  return status.ok();
}

void Writer::tell(std::vector<WriteJob>& jobs, bool stored) {
  bool all_written = stored;
  for (const WriteJob& job : jobs) all_written = all_written && current(job);
  HandBack run;
  unsigned parts = 1;
  if (all_written) {
    std::lock_guard lock(mutex_);
    run = hand_back_;
    parts = parts_;
  }
  if (!run) {
    // Each job is told in turn, here: a failure moves its engine's
    // generation on, which drops that engine's later jobs of this group, and
    // of the next groups, as well.
    for (WriteJob& job : jobs) {
      const bool written = stored && current(job);
      if (written) counts_.jobs.fetch_add(1);
      job.done(written);
    }
    return;
  }
  counts_.jobs.fetch_add(jobs.size());
  // Every job is stored: the answers go out in a few pieces, each one post
  // and one wake-up of another thread, rather than one for each job.
  const std::size_t each = (jobs.size() + parts - 1) / parts;
  // The size is rounded up: 10 jobs in 4 parts give (10 + 3) / 4 = 3, so pieces of 3, 3, 3 and 1.
  // run() does not call write() without jobs, so the size is at least 1 and the loop advances.
  for (std::size_t first = 0; first < jobs.size(); first += each) {
    std::vector<std::function<void(bool)>> piece;
    piece.reserve(std::min(each, jobs.size() - first));
    for (std::size_t i = first; i < jobs.size() && i < first + each; ++i) piece.push_back(std::move(jobs[i].done));
    run([piece = std::move(piece)] {
      for (const auto& done : piece) done(true);
    });
  }
}

}  // namespace bv::serve
