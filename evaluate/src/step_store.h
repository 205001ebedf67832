// Where the reader puts a log's steps as it settles them: in memory while
// they are few, then in a temporary file, written a block at a time.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "bv_evaluate/decision_log.h"

namespace bv::evaluate {

class StepStore {
 public:
  explicit StepStore(const StepHolding& holding) : holding_(holding) {}
  ~StepStore();
  StepStore(const StepStore&) = delete;
  StepStore& operator=(const StepStore&) = delete;

  std::optional<Failure> add(const Step& step) {
    if (held_.size() >= holding_.steps_in_memory)
      if (auto failure = spill()) return failure;
    held_.push_back(step);
    return std::nullopt;
  }
  // Hands the steps, or their file, to the log.
  std::optional<Failure> finish(DecisionLog& log);

 private:
  // Writes the held steps to the file, opened at the first call.
  std::optional<Failure> spill();

  StepHolding holding_;
  std::vector<Step> held_;
  int descriptor_ = -1;
  std::uint64_t written_ = 0;
  std::string folder_;
};

}  // namespace bv::evaluate
