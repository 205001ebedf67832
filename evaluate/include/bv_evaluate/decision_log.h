// A decision log read once into a compact form that every replay shares,
// read-only: one step per decision with an observed reward, per commit and
// per age, and each identifier once, in the log's configuration. The text
// is read in one pass, in blocks; the steps of a long log go to a temporary
// file, from which each replay reads them back a chunk at a time.
#pragma once

#include <bv/tools_api.h>

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "bv_evaluate/failure.h"
#include "bv_migrate/options.h"

namespace bv::evaluate {

// A run step stands where a later run of the log begins (a header).
enum class StepKind : std::uint8_t { decision, commit, age, run };

struct Step {
  double reward = 0.0;       // decision: the logged reward
  double probability = 0.0;  // decision: the logged probability of the logged action
  double smallest = 0.0;     // decision: the smallest logged probability of an allowed action
  std::uint32_t allowed = 0; // decision: the allowed actions, a bit per action of the role
  std::uint32_t line = 0;    // the log line of the choose (or commit, age)
  std::uint16_t role = 0;
  std::uint8_t context = 0;
  std::uint8_t action = 0;   // the logged action, an index into the role's actions
  StepKind kind = StepKind::decision;
  bool baseline = false;     // the logged decision was a baseline draw
  std::uint8_t age_steps = 0;
  std::uint32_t run = 0;     // run: its index in the log's runs
};
static_assert(sizeof(Step) <= 64);
// A step holds any engine's indices and masks.
static_assert(bv::kMaxActionsPerRole <= 32 && bv::kMaxContexts <= 256 && bv::kMaxRoles <= 65536 &&
              bv::kMaxAgeSteps <= 255);

// How a run of the log began, after the one before it.
enum class RunStart : std::uint8_t {
  first,      // the log's first run
  continued,  // a restart with the same configuration: the candidates go on
  changed,    // another configuration: the candidates migrate to it
};

// One run of the log: from its header to the next run's.
struct Run {
  bv::Config config;
  RunStart start = RunStart::first;
  std::uint64_t line = 0;  // of its header
  std::uint64_t id = 0;    // the header's run id, 0 where it has none
  // The migration line of the run, where it has one: the options the
  // candidates migrate by, as the logger's engine was migrated.
  bool migration_logged = false;
  std::uint64_t migration_line = 0;
  bv::migrate::Options options;
  std::string migration_report;  // the logged report's JSON text
  // The run's first call was a restore (at a restart, of the logger's own
  // snapshot: the candidates are not reset).
  std::uint64_t restore_line = 0;
  // The first run's: the snapshot the logger restored before its first
  // decision, from which the candidates start (empty when they start cold).
  std::string start_snapshot;
};

// Events of the log that the replay leaves out, by cause.
struct LeftOut {
  std::uint64_t unanswered = 0;    // decisions that got no feedback before their commit
  std::uint64_t not_observed = 0;  // decisions answered as not observed
  std::uint64_t refused = 0;       // requests the engine refused in the log
  std::uint64_t skipped = 0;       // snapshot, inspect and restore
  std::uint64_t restores = 0;      // of which restores within a run, which break the link with the log
};

// Mean reward of a group of logged decisions.
struct RewardSums {
  std::uint64_t count = 0;
  double sum = 0.0;
  double sum_of_squares = 0.0;
  void add(double reward) {
    ++count;
    sum += reward;
    sum_of_squares += reward * reward;
  }
};

// The steps of a log too long to hold in memory, in a temporary file that
// left its folder as soon as it was open. Any number of threads read it at
// once.
class StepFile {
 public:
  StepFile(int descriptor, std::uint64_t count, std::size_t steps_per_chunk)
      : descriptor_(descriptor), count_(count), steps_per_chunk_(steps_per_chunk) {}
  ~StepFile();
  StepFile(const StepFile&) = delete;
  StepFile& operator=(const StepFile&) = delete;

  std::uint64_t size() const { return count_; }
  std::size_t steps_per_chunk() const { return steps_per_chunk_; }
  // Steps [from, from + out.size()). A failed read is a fault of the
  // machine, not of the log: it throws.
  void read(std::uint64_t from, std::span<Step> out) const;

 private:
  int descriptor_;
  std::uint64_t count_;
  std::size_t steps_per_chunk_;
};

// A spilled log's steps in chunks, in order. Each chunk but the last ends
// just before a commit or an age, so that the decisions from a commit up to
// the next commit or age are always in the commit's chunk.
class StepChunks {
 public:
  StepChunks(const StepFile& file, std::uint32_t largest_encounter);
  bool next(std::span<const Step>& chunk);

 private:
  const StepFile& file_;
  std::vector<Step> buffer_;
  std::uint64_t read_ = 0;   // steps read from the file
  std::size_t kept_ = 0;     // steps at the end of the buffer that the last chunk left
  std::size_t filled_ = 0;   // steps in the buffer
};

struct DecisionLog {
  bv::Config config;  // the first run's
  std::vector<Run> runs;
  std::vector<Step> steps;                   // the steps, unless `spilled` holds them
  std::shared_ptr<const StepFile> spilled;   // the steps of a long log
  double smallest_probability = 1.0;  // p_min over the decisions used
  std::uint64_t decisions = 0;        // decisions with an observed reward
  std::uint64_t encounters = 0;       // commits
  std::uint32_t largest_encounter = 0;  // the most decisions used between two commits
  std::uint64_t lines = 0;
  LeftOut left_out;
  RewardSums learned;   // the logged policy's own decisions
  RewardSums baseline;  // its baseline decisions
  // The first line that uses each identifier of the first run's
  // configuration (in the runs that keep it), 0 for none.
  std::vector<std::uint32_t> role_lines;
  std::vector<std::uint32_t> context_lines;
  std::vector<std::vector<std::uint32_t>> action_lines;  // per role, per action
  // The library that wrote the log, when its header names it.
  std::string library_version;
  std::string library_build;
  // What the reader passed over and a reader of the report should know.
  std::vector<std::string> warnings;
};

// Calls visit(std::span<const Step>) for the log's steps, in order, one
// chunk at a time. A visit that returns false stops the walk.
template <class Visit>
void for_each_step_chunk(const DecisionLog& log, Visit&& visit) {
  auto go_on = [&visit](std::span<const Step> chunk) {
    if constexpr (std::is_void_v<std::invoke_result_t<Visit&, std::span<const Step>>>) {
      visit(chunk);
      return true;
    } else {
      return static_cast<bool>(visit(chunk));
    }
  };
  if (!log.spilled) {
    go_on(std::span<const Step>(log.steps));
    return;
  }
  StepChunks chunks(*log.spilled, log.largest_encounter);
  for (std::span<const Step> chunk; chunks.next(chunk);)
    if (!go_on(chunk)) return;
}

// Where the steps are kept: in memory up to `steps_in_memory`, in a
// temporary file in TMPDIR (or /tmp) beyond, read back `steps_per_chunk`
// at a time (more where an encounter is longer).
struct StepHolding {
  std::size_t steps_in_memory = std::size_t{1} << 16;
  std::size_t steps_per_chunk = std::size_t{1} << 16;
};

// Reads the text of a whole log.
Outcome<DecisionLog> read_log(std::string_view text, const StepHolding& holding = {});
// Reads the log file at `path`, a block at a time.
Outcome<DecisionLog> read_log_file(const std::string& path, const StepHolding& holding = {});
// Reads the files at `paths`, in order, as one log (a rotated one): each
// begins with a header, and the lines are numbered across them.
Outcome<DecisionLog> read_log_files(const std::vector<std::string>& paths, const StepHolding& holding = {});

}  // namespace bv::evaluate
