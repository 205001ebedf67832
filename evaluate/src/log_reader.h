// The log reader: one pass over the lines, stopping at the first fault,
// which it reports with the line's number and what was expected there.
// Each line is scanned in its usual shape or else read carefully; an
// encounter's steps are held until its decisions are settled (by their
// feedback, or by the commit at the latest), then kept or left out. The
// runs of the log follow one another at their headers (log_runs.cpp).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "bv_evaluate/decision_log.h"
#include "log_line.h"
#include "pending_decisions.h"
#include "step_store.h"

namespace bv::evaluate {

// Identifiers by name, as views of the configuration's own texts.
using NameIndex = std::unordered_map<std::string_view, std::uint32_t>;

// A text of the log quoted in a message or a warning, '?' for each byte
// beyond ASCII of a text that is not UTF-8 (reports stay UTF-8).
std::string shown(std::string_view text);

class LogReader {
 public:
  explicit LogReader(const StepHolding& holding) : store_(holding) {}

  // The next file of the log begins; its lines follow on.
  void begin_file(std::string path, bool several);
  // One line, without its line feed.
  std::optional<Failure> line(std::string_view text);
  Outcome<DecisionLog> finish();

 private:
  // log_runs.cpp: headers, the runs they begin and what a run starts with.
  std::optional<Failure> header(const LogLine& line);
  std::optional<Failure> next_run(const LogLine& line, Config config);
  std::optional<Failure> use_config(const Config& config);
  std::optional<Failure> migration(const LogLine& line);
  std::optional<Failure> restore(const LogLine& line);
  std::optional<Failure> check_seq(const LogLine& line);

  std::optional<Failure> call(const LogLine& line);
  std::optional<Failure> choose(const LogLine& line);
  std::optional<Failure> feedback(const LogLine& line);
  // The actions of a decision and their probabilities, into the step.
  std::optional<Failure> probabilities(const LogLine& line, Step& step);
  void hold(const Step& step, bool used) {
    held_.push_back(step);
    used_.push_back(used ? 1 : 0);
  }
  // Keeps the held steps that are used; every held decision is settled.
  std::optional<Failure> settle();
  void end_encounter() {
    log_.left_out.unanswered += pending_.size();
    pending_.clear();
    decisions_here_ = 0;
  }
  void skip_damaged();

  std::string at_line(std::uint64_t line) const;
  Failure malformed(std::string_view what) const {
    return Failure{ExitStatus::malformed_log, at_line(line_) + std::string(what)};
  }
  Failure unusable(std::string_view what) const {
    return Failure{ExitStatus::unusable_log, at_line(line_) + std::string(what)};
  }

  DecisionLog log_;
  std::uint64_t version_ = 0;  // the header's, 0 before it
  const Config* config_ = nullptr;  // the current run's
  bool first_catalogue_ = true;     // the current run keeps the first run's configuration
  NameIndex roles_;
  NameIndex contexts_;
  std::vector<NameIndex> actions_;  // per role
  std::uint64_t line_ = 0;          // across the files
  std::uint64_t file_line_ = 0;     // in the current file
  std::string file_;                // the current file, when the log has several
  bool several_files_ = false;
  bool file_begins_ = false;        // no line of the current file read yet
  std::uint64_t last_seq_ = 0;      // the last numbered line's seq, 0 for none
  std::uint64_t last_seq_line_ = 0;
  bool seq_gap_ = false;            // an unnumbered or skipped line since
  std::uint64_t run_calls_ = 0;     // call lines since the run's header
  std::uint64_t decisions_here_ = 0;  // decisions since the encounter began
  LogLine parsed_;
  Value value_;  // the line read carefully
  Pending pending_;
  std::vector<Step> held_;
  std::vector<std::uint8_t> used_;  // per held step
  std::uint32_t in_encounter_ = 0;
  // A line that is not one JSON value, judged by the line after it.
  std::optional<LineFault> damaged_;
  std::uint64_t damaged_line_ = 0;
  std::string damaged_at_;  // how its faults begin: "line 7 of the log: "
  StepStore store_;
};

}  // namespace bv::evaluate
