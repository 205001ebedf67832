/*
 * Tracks which pairs have evidence queued, and looks ahead in the steps to decide whether a commit
 * may be put off.
 */
#include "commit_timing.h"

namespace bv::evaluate {

QueuedPairs::QueuedPairs(const Configuration& config, bool commits_merge)
    : contexts_(config.contexts.size()),
      commits_merge_(commits_merge),
      state_(config.roles.size() * config.contexts.size(), 0),
      seen_(state_.size(), 0) {}

void QueuedPairs::queue(std::size_t pair) {
  // A pair already listed keeps its state, so `listed_` holds it once.
  if (state_[pair] != 0) return;
  state_[pair] = kCurrent;
  listed_.push_back(pair);
}

void QueuedPairs::close_encounter() {
  for (const std::size_t pair : listed_) state_[pair] = kWaiting;
}

void QueuedPairs::clear() {
  for (const std::size_t pair : listed_) state_[pair] = 0;
  listed_.clear();
}

bool QueuedPairs::may_wait(std::span<const Step> steps, std::size_t from) {
  if (listed_.empty()) return true;
  if (!commits_merge_) return false;
  std::size_t end = from;
  while (end < steps.size() && steps[end].kind == StepKind::decision) ++end;
  std::size_t first_reader = from;
  while (first_reader < end && !waiting(pair(steps[first_reader]))) ++first_reader;
  if (first_reader == end) return true;
  // With pair 3 waiting, decisions on pairs 1, 3, 1 give false, since a commit before the 3 would
  // split pair 1's evidence; 1, 3, 2 give true.
  for (std::size_t at = from; at < first_reader; ++at) seen_[pair(steps[at])] = 1;
  bool disjoint = true;
  for (std::size_t at = first_reader; at < end && disjoint; ++at) disjoint = seen_[pair(steps[at])] == 0;
  // Takes back the marks set above, leaving `seen_` all 0 for the next call.
  for (std::size_t at = from; at < first_reader; ++at) seen_[pair(steps[at])] = 0;
  return disjoint;
}

}  // namespace bv::evaluate
