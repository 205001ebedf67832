#include <algorithm>
#include <array>
#include <span>
#include <string>
#include <vector>

#include "bv/engine/checks.h"
#include "bv/engine/engine.h"
#include "bv/engine/rng.h"

namespace bv {

Result<Decision> Engine::choose(std::string_view role, std::string_view context,
                                std::span<const std::string> allowed, bool baseline) {
  BV_TRY(require(encounter < kMaxEncounter, "encounter counter exhausted"));
  BV_TRY(require(pending.size() < kMaxPending, "pending decision limit reached"));
  BV_TRY(require(encounter_decisions < kMaxEncounterDecisions,
                 "encounter decision limit reached; commit required"));
  BV_TRY(require(next_decision_id < kMaxSafeInteger, "decision counter exhausted"));

  const RangeEntry* entry = find_range(role, context);
  BV_TRY(require(entry != nullptr, "unknown role or context"));
  const CellRange range = entry->range;
  BV_TRY(require(!allowed.empty() && allowed.size() <= range.end - range.start,
                 "allowed mask must be a nonempty subset of the role's actions"));
  BV_TRY(unique_identifiers(allowed, "allowed action"));

  // Candidates follow the role's action order, whatever the order of the mask.
  // A role has at most 32 actions, so the candidates fit on the stack.
  std::array<std::size_t, 32> candidate_store;
  std::size_t count = 0;
  for (std::size_t index = range.start; index < range.end && count < candidate_store.size(); ++index) {
    const std::string& action = cells[index].action;
    if (std::find(allowed.begin(), allowed.end(), action) != allowed.end()) candidate_store[count++] = index;
  }
  BV_TRY(require(count == allowed.size(), "allowed mask contains an unknown action"));
  const std::span<const std::size_t> candidates(candidate_store.data(), count);

  std::vector<double> p = probabilities(candidates, baseline);

  // The draw is the first change; nothing can fail from here on.
  const double u = next_unit(rng_state);
  std::size_t chosen = candidates.size() - 1;
  double running = 0.0;
  for (std::size_t i = 0; i < candidates.size(); ++i) {
    running += p[i];
    if (u < running) {
      chosen = i;
      break;
    }
  }

  const std::uint64_t id = next_decision_id;
  next_decision_id = id + 1;
  encounter_decisions += 1;
  pending.insert(id, PendingEntry{candidates[chosen], baseline});

  Decision decision;
  decision.action = cells[candidates[chosen]].action;
  decision.probabilities.reserve(candidates.size());
  for (std::size_t i = 0; i < candidates.size(); ++i) {
    decision.probabilities.push_back(ActionProbability{cells[candidates[i]].action, p[i]});
  }
  decision.decision_id = id;
  decision.baseline = baseline;
  return decision;
}

}  // namespace bv
