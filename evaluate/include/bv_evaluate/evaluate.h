// Evaluation of every candidate against one log: the replays run in
// parallel, each on its own engine, and are combined in a fixed order, so
// the report is the same whatever the number of threads. The log's own
// configuration is always among them (the reference, against which every
// lift is measured on the same replayed horizon), and candidates that are
// the same configuration (written canonically, the seed left out) are
// evaluated once.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "bv_evaluate/candidates.h"
#include "bv_evaluate/decision_log.h"
#include "bv_evaluate/estimates.h"
#include "bv_evaluate/failure.h"
#include "bv_evaluate/replay.h"
#include "bv_evaluate/verdict.h"

namespace bv::evaluate {

struct CandidateReport {
  std::size_t index = 0;  // in the order the candidates were given; the reference, if added, last
  Candidate candidate;
  bool reference = false;  // the log's own configuration
  std::optional<Estimate> lift_over_reference;  // paired, on the same horizon
  std::vector<ReplaySeeds> seeds;
  CandidateEstimates estimates;
  std::vector<std::vector<std::uint32_t>> horizons;  // per seed, when asked for
};

// A run of the log as the report tells it.
struct RunSummary {
  std::uint64_t line = 0;  // of its header
  std::uint64_t id = 0;    // its run id, 0 where the header has none
  RunStart start = RunStart::first;
  std::uint64_t restore_line = 0;    // the run began with a restore there
  std::uint64_t migration_line = 0;  // its migration line, 0 for none (none assumed)
  // Where the configuration changed: what changed, one fact a line, in the
  // migrator's words (roles, contexts, actions, parameters).
  std::vector<std::string> changes;
  // The logger took up other parameters here: the reference takes them up too.
  bool logger_parameters = false;
};

// Where the candidates started.
enum class CandidateStart : std::uint8_t {
  fresh,     // the log's first run begins without a restore
  snapshot,  // from the snapshot that the first run restored, migrated to each
  cold,      // fresh engines although the first run restored one (--cold)
};

struct LogSummary {
  std::uint64_t seed = 0;
  std::uint64_t lines = 0;
  std::uint64_t decisions = 0;
  std::uint64_t encounters = 0;
  double smallest_probability = 1.0;
  LeftOut left_out;
  bv::Config config;
  std::vector<RunSummary> runs;
  CandidateStart start = CandidateStart::fresh;
  std::uint64_t start_line = 0;  // the first run's restore, 0 for none
};

struct Report {
  LogSummary log;
  Levels levels;
  std::size_t seeds = 0;
  std::vector<CandidateReport> ranked;  // best SNIPS estimate first
  std::size_t reference = 0;            // the log's own configuration, in `ranked`
  std::size_t identical = 0;            // candidates left out as the same as an earlier one
  Verdict verdict;
  std::vector<std::string> warnings;    // the log reader's
  // The horizon the estimates describe: the reference's accepted decisions
  // and encounters (means over the seeds), against the log's.
  const CandidateEstimates& horizon() const { return ranked[reference].estimates; }
};

// Replays per candidate: with t-quantiles for the seeds' spread, eight
// keep the intervals close to their width with many.
inline constexpr std::size_t kDefaultSeeds = 8;

struct RunOptions {
  std::size_t seeds = kDefaultSeeds;
  std::size_t jobs = 0;  // 0: every core
  bool keep_horizons = false;
  // Fresh candidates even where the log's first run begins from a snapshot.
  bool cold = false;
  // Called after every replay with (done, total), from one thread at a time.
  std::function<void(std::size_t, std::size_t)> progress;
};

// `grid`: the axes the candidates were made from, for the verdict's
// warning that the leader is on an edge of the grid.
Outcome<Report> run_evaluation(const DecisionLog& log, const std::vector<Candidate>& candidates,
                               const RunOptions& options, const std::vector<Axis>& grid = {});

// The whole way from a log file: read it, make the candidates, run them.
Outcome<Report> evaluate_log_file(const std::string& path, const Selection& selection, const RunOptions& options);
// The same from the files of one log, in order (a rotated log).
Outcome<Report> evaluate_log_files(const std::vector<std::string>& paths, const Selection& selection,
                                   const RunOptions& options);

// Checks each candidate with the engine itself; the first refused one fails.
std::optional<Failure> check_parameters(const std::vector<Candidate>& candidates);

}  // namespace bv::evaluate
