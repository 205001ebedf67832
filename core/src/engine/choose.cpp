#include <array>
#include <bit>
#include <span>

#include "bv/engine/checks.h"
#include "bv/engine/engine.h"
#include "bv/engine/rng.h"

namespace bv {

Result<Decision> Engine::choose(std::string_view role, std::string_view context,
                                std::span<const std::string_view> allowed, bool baseline) {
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
  // Candidates follow the role's action order, whatever the order of the
  // mask: each entry marks its action's place, and the marks are read in
  // order. An entry that names one of the role's actions is an identifier, so
  // while every entry is found, the first repeat is what the identifier check
  // would report first. Otherwise that check decides, and then the unknown
  // action is reported.
  const RoleActions& actions = role_actions[entry->role_index];
  std::uint32_t marked = 0;
  for (std::string_view name : allowed) {
    const int position = actions.index.find(actions.names, name);
    if (position < 0) {
      BV_TRY(unique_identifiers(allowed, "allowed action"));
      return Error{"allowed mask contains an unknown action"};
    }
    const std::uint32_t bit = std::uint32_t{1} << position;
    if (marked & bit) return Error{"duplicate allowed action identifier"};
    marked |= bit;
  }
  std::array<std::size_t, kMaxActionsPerRole> candidate_store;
  std::size_t count = 0;
  for (std::uint32_t rest = marked; rest != 0; rest &= rest - 1) {
    candidate_store[count++] = range.start + static_cast<std::size_t>(std::countr_zero(rest));
  }
  const std::span<const std::size_t> candidates(candidate_store.data(), count);

  std::array<double, kMaxActionsPerRole> p;
  probabilities(candidates, baseline, p);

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
  for (std::size_t i = 0; i < candidates.size(); ++i) {
    decision.probabilities.push_back(ActionProbability{cells[candidates[i]].action, p[i]});
  }
  decision.decision_id = id;
  decision.baseline = baseline;
  return decision;
}

}  // namespace bv
