/*
 * Turns rewards into score changes in two stages. feedback() takes a decision out of pending and
 * adds its reward to the evidence slot of its cell; commit_encounter() then moves the scores by
 * that evidence and resets the per-encounter state.
 */
#include "bv/engine/checks.h"
#include "bv/engine/engine.h"

namespace bv {

Result<bool> Engine::feedback(std::uint64_t decision_id, bool observed, double reward) {
  // The reward is tested before the lookup, so a bad reward leaves the decision pending.
  BV_TRY(bounded("reward", reward, kLowestScore, kHighestScore));
  const std::optional<PendingEntry> entry = pending.take(decision_id);
  if (!entry) return Error{"unknown, stale or already consumed decision"};
  // The entry is already taken, so a false result uses up the decision as well.
  if (!observed || entry->baseline) return false;

  Evidence& slot = evidence[entry->cell];
  slot.reward_sum = slot.reward_sum + reward;
  slot.count += 1;
  queued += 1;
  return true;
}

Status Engine::commit_encounter() {
  BV_TRY(require(encounter < kMaxEncounter, "encounter counter exhausted"));

  // An encounter without accepted rewards leaves every score and count alone.
  if (queued > 0) {
    const double keep = 1.0 - config.decay;
    for (std::size_t i = 0; i < cells.size(); ++i) {
      Cell& cell = cells[i];
      const Evidence& e = evidence[i];
      double t = cell.score * keep;
      // With score 0.5, decay 0.1, learning rate 0.5 and mean reward 1, t is 0.45, then 0.725; a
      // max_update of 0.2 cuts the step of 0.225 to 0.2.
      if (e.count > 0) t = t + config.learning_rate * (e.reward_sum / static_cast<double>(e.count) - t);
      double d = t - cell.score;
      if (d < -config.max_update) d = -config.max_update;
      if (d > config.max_update) d = config.max_update;
      cell.score = cell.score + d;
      if (cell.score < kLowestScore) cell.score = kLowestScore;
      if (cell.score > kHighestScore) cell.score = kHighestScore;
      cell.samples += e.count;
    }
  }

  encounter += 1;
  pending.clear();
  for (Evidence& e : evidence) e = Evidence{};
  queued = 0;
  encounter_decisions = 0;
  return {};
}

}  // namespace bv
