// Expected failures of the evaluator: one message and the exit status that
// the command ends with.
#pragma once

#include <optional>
#include <string>
#include <utility>

namespace bv::evaluate {

// Exit statuses of bv-evaluate, one per kind of failure.
enum class ExitStatus : int {
  ok = 0,
  internal = 1,            // a fault of the evaluator itself
  usage = 2,               // arguments: unknown option, parameter or value that is not a number
  unreadable = 3,          // a file that cannot be read or written
  malformed_log = 4,       // a log line that is not what the format expects there
  unusable_log = 5,        // empty, no observed reward, a probability missing or 0
  uncovered = 6,           // a candidate without a role, context or action that the log uses
  invalid_parameters = 7,  // a candidate that the engine refuses
  // With --require-pick, a verdict that is not a pick:
  indistinguishable = 8,   // the top candidates cannot be told apart
  no_candidate = 9,        // no candidate beats the log's configuration
};

struct Failure {
  ExitStatus status = ExitStatus::internal;
  std::string message;
};

// A value, or one Failure.
template <class T>
class Outcome {
 public:
  Outcome(T value) : value_(std::move(value)) {}        // NOLINT: implicit on purpose
  Outcome(Failure failure) : failure_(std::move(failure)) {}  // NOLINT

  bool ok() const { return value_.has_value(); }
  T& value() { return *value_; }
  const T& value() const { return *value_; }
  const Failure& failure() const { return failure_; }

 private:
  std::optional<T> value_;
  Failure failure_;
};

}  // namespace bv::evaluate
