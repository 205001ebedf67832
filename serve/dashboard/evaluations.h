// Evaluations of an engine's own log, run in the background in the
// service's process through the evaluator's C++ API: one at a time, from a
// bounded queue, each job's progress, table and verdict kept for the page.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "bv_evaluate/candidates.h"
#include "service.h"

namespace bv::serve {

// Jobs waiting or running at most, over every engine.
inline constexpr std::size_t kMaxQueuedEvaluations = 4;
// Finished jobs kept for the page, per engine; older ones are forgotten.
inline constexpr std::size_t kKeptEvaluations = 8;

struct EvaluationJob {
  std::uint64_t id = 0;
  std::string engine;
  std::vector<evaluate::Axis> grid;
  std::size_t seeds = 2;
  std::string state = "queued";  // queued, running, done, failed
  std::size_t done = 0;
  std::size_t total = 0;
  std::string report;   // the evaluator's JSON report once done
  std::string table;    // its ranked table
  std::string pick;     // the picked configuration, when the verdict is a pick
  std::string error;
};

class Evaluations {
 public:
  explicit Evaluations(Service& service);
  ~Evaluations();
  Evaluations(const Evaluations&) = delete;
  Evaluations& operator=(const Evaluations&) = delete;

  // Queues a job; nothing when the queue is full.
  std::optional<std::uint64_t> start(const std::string& engine, std::vector<evaluate::Axis> grid, std::size_t seeds);
  std::optional<EvaluationJob> find(const std::string& engine, std::uint64_t id);
  // The engine's jobs as a JSON array, latest first, without their reports.
  std::string list(const std::string& engine);

 private:
  void work();
  void run(EvaluationJob& job);

  Service& service_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::uint64_t> queue_;
  std::map<std::uint64_t, EvaluationJob> jobs_;
  std::uint64_t next_id_ = 1;
  bool stopping_ = false;
  std::thread worker_;
};

// The JSON of a job for the page.
std::string job_json(const EvaluationJob& job, bool with_report);

}  // namespace bv::serve
