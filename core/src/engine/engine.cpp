#include <algorithm>
#include <string_view>
#include <utility>
#include <vector>

#include "bv/engine/engine.h"

namespace bv {
namespace {

// Orders pairs by role id, then context, both byte by byte.
bool pair_less(std::string_view role_a, std::string_view context_a, std::string_view role_b,
               std::string_view context_b) {
  const int by_role = role_a.compare(role_b);
  if (by_role != 0) return by_role < 0;
  return context_a < context_b;
}

// Positions 0..n-1 ordered by the texts at them, byte by byte.
std::vector<std::size_t> sorted_positions(std::size_t n, auto&& text_at) {
  std::vector<std::size_t> order(n);
  for (std::size_t k = 0; k < n; ++k) order[k] = k;
  std::sort(order.begin(), order.end(),
            [&](std::size_t x, std::size_t y) { return std::string_view(text_at(x)) < text_at(y); });
  return order;
}

}  // namespace

Result<Engine> Engine::create(Config config) {
  BV_TRY(config.validate());

  Engine engine;
  const std::size_t context_count = config.contexts.size();
  std::size_t cell_count = 0;
  std::vector<std::size_t> role_start(config.roles.size());
  for (std::size_t i = 0; i < config.roles.size(); ++i) {
    role_start[i] = cell_count;
    cell_count += context_count * config.roles[i].actions.size();
  }

  // Cells in configuration order: role, then context, then the role's actions.
  engine.cells.reserve(cell_count);
  for (const Role& role : config.roles) {
    for (const std::string& context : config.contexts) {
      for (const std::string& action : role.actions) {
        // Copied straight into place: no temporary cell to move and destroy.
        Cell& cell = engine.cells.emplace_back();
        cell.role = role.id;
        cell.context = context;
        cell.action = action;
      }
    }
  }

  // Role ids and contexts are each unique, so ordering both lists once gives
  // every (role, context) pair in key order without sorting the pairs.
  const auto roles_in_order =
      sorted_positions(config.roles.size(), [&](std::size_t i) -> const std::string& { return config.roles[i].id; });
  const auto contexts_in_order =
      sorted_positions(context_count, [&](std::size_t j) -> const std::string& { return config.contexts[j]; });
  engine.ranges.reserve(config.roles.size() * context_count);
  for (std::size_t i : roles_in_order) {
    const std::size_t width = config.roles[i].actions.size();
    for (std::size_t j : contexts_in_order) {
      const std::size_t start = role_start[i] + j * width;
      engine.ranges.push_back(
          RangeEntry{config.roles[i].id, config.contexts[j], CellRange{start, start + width}});
    }
  }

  engine.evidence.assign(engine.cells.size(), Evidence{});
  engine.rng_state = config.seed;
  engine.encounter = 0;
  engine.next_decision_id = 1;
  engine.encounter_decisions = 0;
  engine.queued = 0;
  engine.config = std::move(config);
  return engine;
}

const RangeEntry* Engine::find_range(std::string_view role, std::string_view context) const {
  const auto at = std::lower_bound(ranges.begin(), ranges.end(), std::pair{role, context},
                                   [](const RangeEntry& entry, const std::pair<std::string_view, std::string_view>& key) {
                                     return pair_less(entry.role, entry.context, key.first, key.second);
                                   });
  if (at == ranges.end() || at->role != role || at->context != context) return nullptr;
  return &*at;
}

}  // namespace bv
