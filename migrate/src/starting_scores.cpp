/*
 * Gives added cells their starting score and sample count, and checks that the samples this
 * invents still fit the limits of a snapshot. Cells are handled one (role, context) pair at a
 * time, because the mean is taken over the carried actions of that pair alone. A nonzero start
 * costs one pseudo-sample, and these are what the room check counts.
 */
#include "starting_scores.h"

#include <algorithm>
#include <string>

namespace bv::migrate {
namespace {

// The mean of the pair's carried scores, kept within their range: the
// rounding of a sum could take it an ulp beyond the highest.
bool carried_mean(std::span<const Cell> pair, const bool* carried, double& mean) {
  double sum = 0.0;
  double lowest = 0.0;
  double highest = 0.0;
  std::size_t count = 0;
  for (std::size_t i = 0; i < pair.size(); ++i) {
    if (!carried[i]) continue;
    const double score = pair[i].score;
    // The first carried score sets both bounds; starting from 0 instead would let 0 widen a range
    // that lies wholly above or below it.
    lowest = count == 0 ? score : std::min(lowest, score);
    highest = count == 0 ? score : std::max(highest, score);
    sum += score;
    ++count;
  }
  // With nothing carried `mean` is left untouched, and the caller falls back to 0.
  if (count == 0) return false;
  mean = std::clamp(sum / static_cast<double>(count), lowest, highest);
  return true;
}

}  // namespace

// `carried` runs parallel to `cells` and must be at least as long. Carried cells are left as they
// are; the others are changed in place and also returned. With carried scores 0.2 and 0.6, an
// added action of the pair starts at 0.4 with 1 sample.
std::vector<AddedCell> start_added_cells(std::span<Cell> cells, const std::vector<bool>& carried,
                                         const InitialScore& initial) {
  std::vector<AddedCell> out;
  // A (role, context) pair's cells lie side by side.
  for (std::size_t start = 0; start < cells.size();) {
    std::size_t end = start + 1;
    while (end < cells.size() && cells[end].role == cells[start].role && cells[end].context == cells[start].context)
      ++end;
    const std::span<Cell> pair = cells.subspan(start, end - start);
    // A plain array because carried_mean takes a pointer to bool, which a std::vector<bool> cannot
    // give. A pair must not hold more than kMaxActionsPerRole cells, or the copy would run past
    // its end.
    bool pair_carried[kMaxActionsPerRole] = {};
    for (std::size_t i = 0; i < pair.size(); ++i) pair_carried[i] = carried[start + i];
    double score = 0.0;
    if (initial.kind == InitialScoreKind::value) score = initial.value;
    if (initial.kind == InitialScoreKind::mean && !carried_mean(pair, pair_carried, score)) score = 0.0;
    if (score == 0.0) score = 0.0;  // never -0.0
    for (std::size_t i = 0; i < pair.size(); ++i) {
      if (pair_carried[i]) continue;
      // A score of 0 chooses as an unobserved cell does and needs no sample.
      pair[i].score = score;
      pair[i].samples = score == 0.0 ? 0 : 1;
      out.push_back(AddedCell{std::string(pair[i].role), std::string(pair[i].context), std::string(pair[i].action),
                              pair[i].score, pair[i].samples});
    }
    start = end;
  }
  return out;
}

// Without pseudo-samples there is nothing to fit in, so the limits are not looked at.
Status check_room(const Engine& old, std::uint64_t carried_samples, std::uint64_t pseudo_samples) {
  if (pseudo_samples == 0) return {};
  const std::uint64_t room = old.encounter * kMaxEncounterDecisions;
  // Both limits may be reached exactly: with room for 7, 5 carried and 2 pseudo-samples pass, 6
  // and 2 do not. At encounter 0 the room is 0, so a single pseudo-sample is refused.
  if (carried_samples + pseudo_samples <= room && old.next_decision_id + pseudo_samples <= kMaxSafeInteger) return {};
  const std::string need = std::to_string(pseudo_samples) + " pseudo-sample" + (pseudo_samples == 1 ? "" : "s") +
                           " (one for each added cell that starts at a score other than 0)";
  // When both limits are broken, the decision counter is the one reported.
  if (old.next_decision_id + pseudo_samples > kMaxSafeInteger)
    return Error{"the initial score needs " + need + ", and the decision counter has no room for them"};
  return Error{"the initial score needs " + need + ", but a snapshot at encounter " + std::to_string(old.encounter) +
               " may hold at most " + std::to_string(old.encounter) + " x " + std::to_string(kMaxEncounterDecisions) +
               " = " + std::to_string(room) + " samples, and its carried cells hold " +
               std::to_string(carried_samples) +
               ": restore would refuse it; migrate a snapshot taken after more encounters, or leave the added "
               "cells unobserved"};
}

}  // namespace bv::migrate
