/*
 * Builds an engine from a validated configuration and finds the cells of a (role, context) pair.
 * `create` lays the cells out in configuration order, one contiguous run per pair, and sorts only
 * the ranges that point at them. `find_range` searches those ranges with the same `pair_less`,
 * since a binary search needs the order they were sorted in.
 */
#include <algorithm>
#include <string_view>
#include <utility>

#include "bv/engine.h"

namespace bv {
namespace {

// Orders pairs by role id, then context, both byte by byte.
bool pair_less(std::string_view role_a, std::string_view context_a, std::string_view role_b,
               std::string_view context_b) {
  const int by_role = role_a.compare(role_b);
  if (by_role != 0) return by_role < 0;
  return context_a < context_b;
}

}  // namespace

Result<Engine> Engine::create(Config config) {
  BV_TRY(config.validate());

  Engine engine;
  std::size_t cell_count = 0;
  for (const Role& role : config.roles) cell_count += config.contexts.size() * role.actions.size();
  engine.cells.reserve(cell_count);
  engine.ranges.reserve(config.roles.size() * config.contexts.size());

  for (const Role& role : config.roles) {
    for (const std::string& context : config.contexts) {
      // With two contexts, a first role of three actions gets ranges 0 to 3 and 3 to 6, ends
      // excluded.
      const std::size_t start = engine.cells.size();
      for (const std::string& action : role.actions) {
        engine.cells.push_back(Cell{role.id, context, action, 0.0, 0});
      }
      engine.ranges.push_back(RangeEntry{role.id, context, CellRange{start, engine.cells.size()}});
    }
  }
  // Lookups search by (role, context), not by configuration order.
  std::sort(engine.ranges.begin(), engine.ranges.end(), [](const RangeEntry& a, const RangeEntry& b) {
    return pair_less(a.role, a.context, b.role, b.context);
  });

  engine.evidence.assign(engine.cells.size(), Evidence{});
  engine.rng_state = config.seed;
  engine.encounter = 0;
  engine.next_decision_id = 1;
  engine.encounter_decisions = 0;
  engine.queued = 0;
  // The cells' texts view strings inside `config`, so it is moved in, not copied: views of the
  // parameter's own strings would dangle after return.
  engine.config = std::move(config);
  return engine;
}

const RangeEntry* Engine::find_range(std::string_view role, std::string_view context) const {
  const auto at = std::lower_bound(ranges.begin(), ranges.end(), std::pair{role, context},
                                   [](const RangeEntry& entry, const std::pair<std::string_view, std::string_view>& key) {
                                     return pair_less(entry.role, entry.context, key.first, key.second);
                                   });
  // The search gives the first pair not less than the key, which may be a different pair.
  if (at == ranges.end() || at->role != role || at->context != context) return nullptr;
  return &*at;
}

}  // namespace bv
