#include "bv_evaluate/evaluate.h"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "bv_evaluate/seeds.h"
#include "report_runs.h"

namespace bv::evaluate {

std::optional<Failure> check_parameters(const std::vector<Candidate>& candidates) {
  for (const Candidate& candidate : candidates) {
    const Result<Engine> engine = Engine::create(candidate.config);
    if (!engine.ok())
      return Failure{ExitStatus::invalid_parameters, "candidate " + candidate.label + ": " + engine.error().message};
  }
  return std::nullopt;
}

Outcome<Report> run_evaluation(const DecisionLog& log, const std::vector<Candidate>& candidates,
                               const RunOptions& options) {
  if (auto failure = check_parameters(candidates)) return *failure;
  const std::size_t seeds = std::max<std::size_t>(1, options.seeds);
  const std::size_t total = candidates.size() * seeds;
  const std::vector<ReplaySeeds> all_seeds = derive_seeds(log.config.seed, candidates.size(), seeds);

  std::vector<std::optional<Outcome<ReplayTotals>>> results(total);
  std::atomic<std::size_t> next{0};
  std::size_t done = 0;
  std::mutex progress_lock;
  auto work = [&] {
    for (std::size_t job = next++; job < total; job = next++) {
      // A fault of the machine (the steps' file unreadable, memory exhausted)
      // ends this replay, not the process.
      try {
        results[job] = replay(log, candidates[job / seeds], all_seeds[job], options.keep_horizons);
      } catch (const std::exception& fault) {
        results[job] = Failure{ExitStatus::internal, std::string("internal fault: ") + fault.what()};
      }
      if (options.progress) {
        std::lock_guard<std::mutex> hold(progress_lock);
        options.progress(++done, total);
      }
    }
  };
  std::size_t jobs = options.jobs != 0 ? options.jobs : std::max(1u, std::thread::hardware_concurrency());
  // More threads than replays, or than a machine could use, only cost memory.
  jobs = std::min({jobs, total, std::size_t{256}});
  std::vector<std::thread> workers;
  for (std::size_t i = 1; i < jobs; ++i) workers.emplace_back(work);
  work();
  for (std::thread& worker : workers) worker.join();

  Report report;
  report.log = LogSummary{log.config.seed, log.lines,  log.decisions, log.encounters,
                          log.smallest_probability, log.left_out, log.config, {}, CandidateStart::fresh, 0};
  report.warnings = log.warnings;
  summarize_runs(log, report.log, report.warnings);
  report.levels = reference_levels(log);
  report.seeds = seeds;
  for (std::size_t c = 0; c < candidates.size(); ++c) {
    CandidateReport entry;
    entry.index = c;
    entry.candidate = candidates[c];
    std::vector<ReplayTotals> totals;
    for (std::size_t s = 0; s < seeds; ++s) {
      Outcome<ReplayTotals>& result = *results[c * seeds + s];
      if (!result.ok()) return result.failure();
      entry.seeds.push_back(all_seeds[c * seeds + s]);
      entry.horizons.push_back(std::move(result.value().horizon));
      totals.push_back(std::move(result.value()));
    }
    entry.estimates = estimate(totals, report.levels);
    report.ranked.push_back(std::move(entry));
  }
  std::stable_sort(report.ranked.begin(), report.ranked.end(), [](const CandidateReport& a, const CandidateReport& b) {
    return a.estimates.snips.value > b.estimates.snips.value;
  });
  return report;
}

Outcome<Report> evaluate_log_file(const std::string& path, const Selection& selection, const RunOptions& options) {
  return evaluate_log_files({path}, selection, options);
}

Outcome<Report> evaluate_log_files(const std::vector<std::string>& paths, const Selection& selection,
                                   const RunOptions& options) {
  Outcome<DecisionLog> log = read_log_files(paths);
  if (!log.ok()) return log.failure();
  // Cold candidates start as fresh engines: the snapshot is not theirs.
  if (options.cold && !log.value().runs.empty()) log.value().runs.front().start_snapshot.clear();
  Outcome<std::vector<Candidate>> candidates = build_candidates(log.value(), selection);
  if (!candidates.ok()) return candidates.failure();
  return run_evaluation(log.value(), candidates.value(), options);
}

}  // namespace bv::evaluate
