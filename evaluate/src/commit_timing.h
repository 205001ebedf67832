// When a replay may make a logged commit later than the log did. A commit
// folds each cell's evidence of the encounter into its score; without decay
// it moves no other cell, and a cell's move depends on its own evidence
// alone. So the commit may wait while no choice reads a (role, context)
// pair whose evidence waits for it, and no cell's evidence of one encounter
// is split between two commits or joined with another encounter's.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "bv_evaluate/decision_log.h"

namespace bv::evaluate {

class QueuedPairs {
 public:
  QueuedPairs(const Configuration& config, bool commits_merge);

  std::size_t pair(const Step& step) const { return step.role * contexts_ + step.context; }
  // Evidence queued for a pair in the current encounter.
  void queue(std::size_t pair);
  // The current encounter ends; its evidence waits for a commit.
  void close_encounter();
  // Whether a choice in this pair must see a commit first.
  bool waiting(std::size_t pair) const { return state_[pair] == kWaiting; }
  // After a commit, nothing is queued.
  void clear();

  // Whether the commit that ends an encounter may wait past the decisions
  // from `from` up to the next commit or age: nothing is queued, or commits
  // merge and the first of those decisions to read a waiting pair (where
  // the commit is then made) comes after none whose pair a decision from
  // there on reads again, so that the early commit folds no evidence that
  // the rest of that encounter reads or adds to.
  bool may_wait(std::span<const Step> steps, std::size_t from);

 private:
  static constexpr std::uint8_t kCurrent = 1;
  static constexpr std::uint8_t kWaiting = 2;
  std::size_t contexts_;
  bool commits_merge_;
  std::vector<std::uint8_t> state_;  // per pair: 0, kCurrent or kWaiting
  std::vector<std::size_t> listed_;  // the pairs whose state is not 0
  std::vector<std::uint8_t> seen_;   // scratch of may_wait, per pair
};

}  // namespace bv::evaluate
