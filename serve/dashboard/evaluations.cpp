/*
 * Evaluates a grid of settings on an engine's current run, one job at a time on a worker thread,
 * and keeps the outcomes for the page. start files a job in jobs_ and its id in queue_; work takes
 * a copy, run writes the log to a temporary file, evaluates it and fills in the copy, and work
 * then puts it back. mutex_ guards jobs_, queue_ and stopping_, and is free while the evaluator
 * runs, so find and list can show progress.
 */
#include "evaluations.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <utility>

#include "bv/tools_api.h"
#include "bv_evaluate/evaluate.h"
#include "bv_evaluate/report.h"
#include "log/log_lines.h"
#include "log_text.h"

namespace bv::serve {
namespace {

// Replays at once within one evaluation: the service's own threads keep
// the rest of the machine.
constexpr std::size_t kEvaluationJobs = 2;

// Writes the engine's current run, as GET .../log answers it, to `path`:
// from the run's header on, part after part. Each part begins with the
// header of its run again, which is left out after the first.
Status write_current_run(Service& service, const std::string& engine, const std::string& path) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  if (!out) return Error{"cannot write the evaluation's log"};
  std::uint64_t after = 0;
  {
    std::lock_guard reading(service.reader_mutex());
    auto runs = service.reader().runs(engine);
    if (!runs.ok()) return runs.error();
    // One below the header's number, so the header itself counts as new and is written: with a
    // header at 41, after starts at 40.
    if (!runs.value().empty()) after = run_header_seq(runs.value(), runs.value().size() - 1) - 1;
  }
  for (;;) {
    Result<std::string> part = Error{""};
    {
      // Locked for one part at a time, so other users of the reader get their turn during a long
      // log.
      std::lock_guard reading(service.reader_mutex());
      part = log_text(service.reader(), engine, after);
    }
    if (!part.ok()) return part.error();
    std::string_view text = part.value();
    bool any = false;
    while (!text.empty()) {
      const std::size_t end = text.find('\n');
      const std::string_view line = text.substr(0, end);
      text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
      const std::uint64_t seq = decision_log::leading_seq(line);
      // Drops the repeated header: if a part holds 41 and 61 to 80 while after is 60, 41 is
      // skipped and after ends at 80. A part with no new line at all ends the outer loop.
      if (seq <= after) continue;
      out << line << '\n';
      after = seq;
      any = true;
    }
    if (!any) break;
  }
  out.close();
  if (!out) return Error{"cannot write the evaluation's log"};
  return Status{};
}

}  // namespace

// pick and report go in as raw JSON, while error, state and table are written as strings. An empty
// error, pick, report or table leaves its key out.
std::string job_json(const EvaluationJob& job, bool with_report) {
  std::string out = "{\"done\":" + std::to_string(job.done) + ",\"engine\":";
  append_json_string(out, job.engine);
  if (!job.error.empty()) {
    out += ",\"error\":";
    append_json_string(out, job.error);
  }
  out += ",\"grid\":{";
  for (std::size_t i = 0; i < job.grid.size(); ++i) {
    if (i != 0) out += ',';
    append_json_string(out, job.grid[i].parameter);
    out += ":[";
    for (std::size_t k = 0; k < job.grid[i].values.size(); ++k) {
      if (k != 0) out += ',';
      out += format_double(job.grid[i].values[k]);
    }
    out += ']';
  }
  out += "},\"id\":" + std::to_string(job.id);
  if (!job.pick.empty()) out += ",\"pick\":" + job.pick;
  if (with_report && !job.report.empty()) out += ",\"report\":" + job.report;
  out += ",\"seeds\":" + std::to_string(job.seeds) + ",\"state\":";
  append_json_string(out, job.state);
  if (with_report && !job.table.empty()) {
    out += ",\"table\":";
    append_json_string(out, job.table);
  }
  out += ",\"total\":" + std::to_string(job.total) + "}";
  return out;
}

// worker_ is declared last, so the mutex, queue and map exist before its thread starts to use
// them.
Evaluations::Evaluations(Service& service) : service_(service), worker_([this] { work(); }) {}

// A job already running is finished first, since work looks at stopping_ only between jobs;
// waiting ones are dropped.
Evaluations::~Evaluations() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  worker_.join();
}

std::optional<std::uint64_t> Evaluations::start(const std::string& engine, std::vector<evaluate::Axis> grid,
                                                std::size_t seeds) {
  std::lock_guard lock(mutex_);
  // The running job counts too, because work removes its id only after run returns.
  if (queue_.size() >= kMaxQueuedEvaluations) return std::nullopt;
  EvaluationJob job;
  job.id = next_id_++;
  job.engine = engine;
  job.grid = std::move(grid);
  job.seeds = seeds;
  queue_.push_back(job.id);
  jobs_[job.id] = std::move(job);
  // Forget the engine's oldest finished jobs beyond the kept number.
  std::size_t kept = 0;
  for (auto at = jobs_.rbegin(); at != jobs_.rend();) {
    const bool finished = at->second.state == "done" || at->second.state == "failed";
    if (at->second.engine == engine && finished && ++kept > kKeptEvaluations) {
      // base() of the next reverse iterator is the forward iterator to this very entry; wrapping
      // erase's result goes on with the next older one. With jobs 1 to 9 of one engine finished,
      // starting 10 erases 1.
      at = std::make_reverse_iterator(jobs_.erase(std::next(at).base()));
    } else {
      ++at;
    }
  }
  wake_.notify_one();
  // Ids only grow and the new job is not finished, so it is still there as the last key.
  return jobs_.rbegin()->first;
}

std::optional<EvaluationJob> Evaluations::find(const std::string& engine, std::uint64_t id) {
  std::lock_guard lock(mutex_);
  const auto at = jobs_.find(id);
  if (at == jobs_.end() || at->second.engine != engine) return std::nullopt;
  return at->second;
}

std::string Evaluations::list(const std::string& engine) {
  std::lock_guard lock(mutex_);
  std::string out = "[";
  for (auto at = jobs_.rbegin(); at != jobs_.rend(); ++at) {
    if (at->second.engine != engine) continue;
    if (out.size() > 1) out += ',';
    out += job_json(at->second, false);
  }
  return out + "]";
}

void Evaluations::work() {
  std::unique_lock lock(mutex_);
  for (;;) {
    wake_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
    if (stopping_) return;
    EvaluationJob job = jobs_.at(queue_.front());
    jobs_.at(job.id).state = "running";
    lock.unlock();
    run(job);
    lock.lock();
    // Still this job's id: start only appends, and only this thread removes.
    queue_.pop_front();
    jobs_[job.id] = std::move(job);
  }
}

void Evaluations::run(EvaluationJob& job) {
  const char* dir = std::getenv("TMPDIR");
  std::string path = std::string(dir != nullptr && *dir != '\0' ? dir : "/tmp") + "/bv-serve-evaluation-XXXXXX";
  const int fd = ::mkstemp(path.data());
  if (fd < 0) {
    job.state = "failed";
    job.error = "cannot write the evaluation's log";
    return;
  }
  ::close(fd);
  const Status written = write_current_run(service_, job.engine, path);
  if (!written.ok()) {
    std::remove(path.c_str());
    job.state = "failed";
    job.error = written.error().message;
    return;
  }
  evaluate::Selection selection;
  selection.grid = job.grid;
  evaluate::RunOptions options;
  options.seeds = job.seeds;
  options.jobs = kEvaluationJobs;
  options.progress = [this, id = job.id](std::size_t done, std::size_t total) {
    // Takes mutex_ itself, so evaluate_log_file must be called without it. The entry is present
    // because start erases only finished jobs, and this one is marked running.
    std::lock_guard lock(mutex_);
    EvaluationJob& shown = jobs_.at(id);
    shown.done = done;
    shown.total = total;
  };
  auto report = evaluate::evaluate_log_file(path, selection, options);
  std::remove(path.c_str());
  std::lock_guard lock(mutex_);
  // The callback counted in the map's entry, not in this copy; without these two lines work would
  // overwrite the counts with 0.
  job.done = jobs_.at(job.id).done;
  job.total = jobs_.at(job.id).total;
  if (!report.ok()) {
    job.state = "failed";
    job.error = report.failure().message;
    return;
  }
  job.report = evaluate::report_json(report.value());
  job.table = evaluate::report_table(report.value());
  job.pick = evaluate::best_configuration(report.value()).value_or("");
  job.state = "done";
}

}  // namespace bv::serve
