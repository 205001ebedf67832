/*
 * Replays each distinct candidate over a decision log under several seeds and ranks the candidates
 * by their pooled estimates. A log read from files first yields the candidates; these are checked,
 * stripped of duplicates and joined by the log's own configuration as the reference. Threads then
 * draw job numbers from one atomic counter and each writes its result into that job's own slot.
 * Once they are joined, a single thread builds the report: estimates, order, differences from the
 * reference and, last, the verdict. The first failure met on the way is returned in place of a
 * report.
 */
#include "bv_evaluate/evaluate.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <unordered_set>

#include "bv_evaluate/comparisons.h"
#include "bv_evaluate/seeds.h"
#include "report_runs.h"

namespace bv::evaluate {

std::optional<Failure> check_parameters(const std::vector<Candidate>& candidates) {
  for (const Candidate& candidate : candidates) {
    // The engine is built only to have the configuration judged, and is dropped at once.
    const Result<Engine> engine = Engine::create(candidate.config);
    if (!engine.ok())
      return Failure{ExitStatus::invalid_parameters, "candidate " + candidate.label + ": " + engine.error().message};
  }
  return std::nullopt;
}

namespace {

// A configuration's canonical text without its seed: the same text is the
// same candidate.
std::string canonical(Config config) {
  // The parameter is a copy, so the caller's configuration keeps its seed.
  config.seed = 0;
  return config_text(config);
}

// `candidates` and `index` run in parallel, and `reference` is a place in both. Given A, B, A,
// with none of them the log's own, the places are 0 and 1, `identical` is 1, and the log's
// configuration follows with index 3.
struct Distinct {
  std::vector<Candidate> candidates;
  std::vector<std::size_t> index;  // each one's place in the order given
  std::size_t reference = 0;
  std::size_t identical = 0;
};

// Whether the logger took up other parameters in a later run: then the
// reference, which follows it, differs from a candidate that keeps the
// first run's parameters.
bool logger_changes_parameters(const DecisionLog& log) {
  for (const Run& run : log.runs)
    for (const ParameterField& field : kParameterFields)
      if (!(run.config.*field.member == log.config.*field.member)) return true;
  return false;
}

// The candidates, each configuration once, with the log's own among them.
Distinct distinct_candidates(const DecisionLog& log, const std::vector<Candidate>& given) {
  Distinct out;
  std::unordered_set<std::string> seen;
  const std::string own = canonical(log.config);
  const bool own_is_reference = !logger_changes_parameters(log);
  std::optional<std::size_t> reference;
  for (std::size_t i = 0; i < given.size(); ++i) {
    std::string text = canonical(given[i].config);
    // Set before the duplicate check: the first match of the log's text cannot have been seen yet,
    // so it is about to be stored at just this place.
    if (own_is_reference && text == own && !reference) reference = out.candidates.size();
    if (!seen.insert(std::move(text)).second) {
      ++out.identical;
      continue;
    }
    out.candidates.push_back(given[i]);
    out.index.push_back(i);
  }
  if (!reference) {
    // Reached when no given candidate matches, or when the logger changed parameters; in that case
    // a candidate equal to the first run's configuration stays beside the reference as a separate
    // entry.
    reference = out.candidates.size();
    out.candidates.push_back(Candidate{log.config, {}, "log configuration", true});
    out.index.push_back(given.size());
  }
  out.reference = *reference;
  out.candidates[out.reference].follows_log = true;
  return out;
}

}  // namespace

Outcome<Report> run_evaluation(const DecisionLog& log, const std::vector<Candidate>& given,
                               const RunOptions& options, const std::vector<Axis>& grid) {
  // Done before any replay starts, so that a bad configuration costs no work.
  if (auto failure = check_parameters(given)) return *failure;
  const Distinct distinct = distinct_candidates(log, given);
  const std::vector<Candidate>& candidates = distinct.candidates;
  // At least one seed keeps the divisors in estimate() above zero.
  const std::size_t seeds = std::max<std::size_t>(1, options.seeds);
  const std::size_t total = candidates.size() * seeds;
  // One list serves all candidates, so that the paired differences below compare replays made with
  // the same seeds.
  const std::vector<ReplaySeeds> all_seeds = derive_seeds(log_digest(log), log.config.seed, seeds);

  // Each slot is written by one thread only, so the results need no lock.
  std::vector<std::optional<Outcome<ReplayTotals>>> results(total);
  std::atomic<std::size_t> next{0};
  std::size_t done = 0;
  std::mutex progress_lock;
  auto work = [&] {
    // Jobs run through a candidate's seeds before the next candidate: with 3 seeds, job 7 is
    // candidate 2 (7 / 3) with seed 1 (7 % 3). The report reads them back as c * seeds + s.
    for (std::size_t job = next++; job < total; job = next++) {
      // A fault of the machine (the steps' file unreadable, memory exhausted)
      // ends this replay, not the process.
      try {
        results[job] = replay(log, candidates[job / seeds], all_seeds[job % seeds], options.keep_horizons);
      } catch (const std::exception& fault) {
        results[job] = Failure{ExitStatus::internal, std::string("internal fault: ") + fault.what()};
      }
      if (options.progress) {
        // The callback runs under the lock, on whichever thread finished: calls never overlap and
        // the count rises by one each time. A slow callback holds up the other threads.
        std::lock_guard<std::mutex> hold(progress_lock);
        options.progress(++done, total);
      }
    }
  };
  // hardware_concurrency() may answer 0 when the number is unknown.
  std::size_t jobs = options.jobs != 0 ? options.jobs : std::max(1u, std::thread::hardware_concurrency());
  // More threads than replays, or than a machine could use, only cost memory.
  jobs = std::min({jobs, total, std::size_t{256}});
  std::vector<std::thread> workers;
  // Starts at 1 because the calling thread takes jobs too; with one job no thread is started.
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
  report.identical = distinct.identical;
  for (std::size_t c = 0; c < candidates.size(); ++c) {
    CandidateReport entry;
    entry.index = distinct.index[c];
    entry.candidate = candidates[c];
    entry.reference = c == distinct.reference;
    std::vector<ReplayTotals> totals;
    for (std::size_t s = 0; s < seeds; ++s) {
      // After the joins each slot is filled, by a replay or by a failure. The failure returned is
      // the first in job order, not the first in time.
      Outcome<ReplayTotals>& result = *results[c * seeds + s];
      if (!result.ok()) return result.failure();
      entry.seeds.push_back(all_seeds[s]);
      // The horizon must be taken out before the totals are moved on the next line.
      entry.horizons.push_back(std::move(result.value().horizon));
      totals.push_back(std::move(result.value()));
    }
    entry.estimates = estimate(totals, report.levels);
    report.ranked.push_back(std::move(entry));
  }
  // Stable, so that equal values keep the candidates' earlier order.
  std::stable_sort(report.ranked.begin(), report.ranked.end(), [](const CandidateReport& a, const CandidateReport& b) {
    return a.estimates.snips.value > b.estimates.snips.value;
  });
  // Sorting has moved the entries, so distinct.reference no longer gives the place in `ranked`.
  for (std::size_t r = 0; r < report.ranked.size(); ++r)
    if (report.ranked[r].reference) report.reference = r;
  const CandidateEstimates& reference = report.ranked[report.reference].estimates;
  for (CandidateReport& entry : report.ranked) {
    if (entry.reference) continue;
    const Difference lift = paired_difference(entry.estimates, reference);
    entry.lift_over_reference = Estimate{lift.value, std::sqrt(lift.variance), t95(lift.degrees)};
  }
  report.verdict = judge(report, grid);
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
  // The snapshot is cleared before this point because the candidates and the replays are both made
  // from the log as it now stands.
  Outcome<std::vector<Candidate>> candidates = build_candidates(log.value(), selection);
  if (!candidates.ok()) return candidates.failure();
  return run_evaluation(log.value(), candidates.value(), options, selection.grid);
}

}  // namespace bv::evaluate
