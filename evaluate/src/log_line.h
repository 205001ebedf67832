// One line of a decision log as the reader uses it: what a header or a call
// line holds, typed, whatever the line's form. Two readers fill it: a scan
// made for the shapes the writers produce, and the careful reading of any
// JSON line, which also names the line's faults.
#pragma once

#include <bv/tools_api.h>

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "bv_evaluate/failure.h"

namespace bv::evaluate {

enum class Operation : std::uint8_t { choose, feedback, commit, age, inspect, snapshot, restore, other };

inline Operation operation_of(std::string_view name) {
  switch (name.size()) {
    case 3: return name == "age" ? Operation::age : Operation::other;
    case 6: return name == "choose" ? Operation::choose : name == "commit" ? Operation::commit : Operation::other;
    case 7: return name == "inspect" ? Operation::inspect : name == "restore" ? Operation::restore : Operation::other;
    case 8:
      return name == "feedback" ? Operation::feedback : name == "snapshot" ? Operation::snapshot : Operation::other;
    default: return Operation::other;
  }
}

// The fields of a request in its array form, in their places after the
// operation's name.
inline std::span<const std::string_view> array_fields(Operation operation) {
  static constexpr std::string_view kChoose[] = {"role", "context", "allowed", "baseline"};
  static constexpr std::string_view kFeedback[] = {"decision_id", "reward", "observed"};
  static constexpr std::string_view kAge[] = {"steps"};
  static constexpr std::string_view kRestore[] = {"snapshot"};
  switch (operation) {
    case Operation::choose: return kChoose;
    case Operation::feedback: return kFeedback;
    case Operation::age: return kAge;
    case Operation::restore: return kRestore;
    default: return {};
  }
}

// How the engine answered a call.
enum class Answer : std::uint8_t {
  success,   // a success envelope, or {"ok":true}
  decision,  // a choose answered with its decision
  refused,   // an error envelope, or {"error":...}
};

struct Probability {
  std::string_view action;  // empty in a version 2 decision: its place says
  double value = 0.0;       // 0 where the number is missing
};

struct LogLine {
  bool header = false;
  bool migration = false;  // a run's migration line
  // Every line of a log written since the format numbered its lines:
  bool has_seq = false;
  std::uint64_t seq = 0;
  // A header:
  std::uint64_t version = 0;
  bool has_run = false;
  std::uint64_t run = 0;  // the run's id: the seq of its first header
  std::string_view config;  // the configuration's text
  bool has_library = false;
  std::string_view library_version;
  std::string_view library_build;
  // A call: what each operation needs of its request and its answer.
  Operation operation = Operation::other;
  Answer answer = Answer::success;
  std::string_view role;                // choose
  std::string_view context;             // choose
  std::vector<std::string_view> allowed;  // choose, for a version 2 decision
  std::uint64_t decision_id = 0;        // feedback
  double reward = 0.0;                  // feedback
  bool observed = false;                // feedback
  std::uint64_t steps = 0;              // age
  std::string_view action;              // decision
  bool baseline = false;                // decision
  std::uint64_t id = 0;                 // decision
  bool named_probabilities = false;     // decision: each names its action (version 1)
  std::vector<Probability> probabilities;  // decision
  std::string_view snapshot;            // restore: the snapshot's text
  // A migration line: the texts of the migrate options and of the report.
  std::string_view migration_options;
  std::string_view migration_report;
};

// A fault of one line.
struct LineFault {
  Failure failure;
  bool damaged = false;  // the line is not one JSON value: it may be torn
  bool header = false;   // the line is an object with "bv_log": a header
};

// Empties a line for the next one, keeping its lists' room.
void clear_line(LogLine& line);

// The scan: true when `text` has one of the usual shapes of a call line of
// a log of `version`, read into `line`; false leaves the line to the careful
// reading (a restore's always). Strings the line keeps are views of `text`.
bool scan_call_line(std::string_view text, std::uint64_t version, LogLine& line);

// The careful reading of a line: a header when `version` is 0 (none read
// yet) or the line is one, a call line of a log of `version` otherwise.
// The line is read whole into `value`; strings the line keeps are views of
// `text` or of `value`. `at` begins each fault's message ("line 3 of the
// log: ").
std::optional<LineFault> read_line(std::string_view text, std::uint64_t version, Value& value, std::string_view at,
                                   LogLine& line);

}  // namespace bv::evaluate
