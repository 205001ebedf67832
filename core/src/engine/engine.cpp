#include <algorithm>
#include <string_view>
#include <utility>
#include <vector>

#include "bv/engine/engine.h"

namespace bv {
namespace {

// Positions 0..n-1 ordered by the texts at them, byte by byte.
std::vector<std::uint16_t> sorted_positions(std::size_t n, auto&& text_at) {
  std::vector<std::uint16_t> order(n);
  for (std::size_t k = 0; k < n; ++k) order[k] = static_cast<std::uint16_t>(k);
  std::sort(order.begin(), order.end(),
            [&](std::size_t x, std::size_t y) { return std::string_view(text_at(x)) < text_at(y); });
  return order;
}

}  // namespace

Result<Engine> Engine::create(Config config) {
  BV_TRY(config.validate());

  Engine engine;
  engine.config = std::move(config);
  const Config& own = engine.config;
  const std::size_t context_count = own.contexts.size();
  std::size_t cell_count = 0;
  std::vector<std::size_t> role_start(own.roles.size());
  for (std::size_t i = 0; i < own.roles.size(); ++i) {
    role_start[i] = cell_count;
    cell_count += context_count * own.roles[i].actions.size();
  }
  engine.cells.resize(cell_count);

  // Role ids and contexts are each unique, so ordering both lists once gives
  // every (role, context) pair in key order without sorting the pairs.
  const auto roles_in_order =
      sorted_positions(own.roles.size(), [&](std::size_t i) -> const std::string& { return own.roles[i].id; });
  const auto contexts_in_order =
      sorted_positions(context_count, [&](std::size_t j) -> const std::string& { return own.contexts[j]; });
  engine.ranges.reserve(own.roles.size() * context_count);
  for (std::uint16_t i : roles_in_order) {
    const std::size_t width = own.roles[i].actions.size();
    for (std::uint16_t j : contexts_in_order) {
      const std::size_t start = role_start[i] + j * width;
      RangeEntry& entry = engine.ranges.emplace_back();
      entry.range = CellRange{start, start + width};
      entry.role_index = i;
      entry.context_index = j;
    }
  }

  engine.pair_entries.resize(engine.ranges.size());
  for (std::size_t k = 0; k < engine.ranges.size(); ++k) {
    const RangeEntry& entry = engine.ranges[k];
    engine.pair_entries[entry.role_index * context_count + entry.context_index] = static_cast<std::uint32_t>(k);
  }
  engine.evidence.assign(cell_count, Evidence{});
  engine.rng_state = own.seed;
  engine.bind_identifiers();
  return engine;
}

void Engine::bind_identifiers() {
  // Cells in configuration order: role, then context, then the role's actions.
  std::size_t index = 0;
  for (const Role& role : config.roles) {
    for (const std::string& context : config.contexts) {
      for (const std::string& action : role.actions) {
        Cell& cell = cells[index++];
        cell.role = role.id;
        cell.context = context;
        cell.action = action;
      }
    }
  }
  for (RangeEntry& entry : ranges) {
    entry.role = config.roles[entry.role_index].id;
    entry.context = config.contexts[entry.context_index];
  }

  role_ids.assign(config.roles.size(), {});
  role_lookup = IdentifierIndex{};
  for (std::size_t i = 0; i < config.roles.size(); ++i) {
    role_ids[i] = config.roles[i].id;
    role_lookup.insert(role_ids, i);
  }
  context_ids.assign(config.contexts.begin(), config.contexts.end());
  context_lookup = IdentifierIndex{};
  for (std::size_t j = 0; j < context_ids.size(); ++j) context_lookup.insert(context_ids, j);

  std::size_t action_count = 0;
  for (const Role& role : config.roles) action_count += role.actions.size();
  action_names.clear();
  action_names.reserve(action_count);
  for (const Role& role : config.roles) action_names.insert(action_names.end(), role.actions.begin(), role.actions.end());
  role_actions.assign(config.roles.size(), RoleActions{});
  std::size_t first = 0;
  for (std::size_t i = 0; i < config.roles.size(); ++i) {
    RoleActions& actions = role_actions[i];
    actions.names = std::span<const std::string_view>(action_names).subspan(first, config.roles[i].actions.size());
    for (std::size_t k = 0; k < actions.names.size(); ++k) actions.index.insert(actions.names, k);
    first += actions.names.size();
  }
}

Engine::Engine(const Engine& other)
    : config(other.config),
      cells(other.cells),
      evidence(other.evidence),
      ranges(other.ranges),
      rng_state(other.rng_state),
      encounter(other.encounter),
      next_decision_id(other.next_decision_id),
      encounter_decisions(other.encounter_decisions),
      pending(other.pending),
      queued(other.queued),
      pair_entries(other.pair_entries) {
  bind_identifiers();
}

Engine& Engine::operator=(const Engine& other) {
  if (this != &other) *this = Engine(other);
  return *this;
}

const RangeEntry* Engine::find_range(std::string_view role, std::string_view context) const {
  const int i = role_lookup.find(role_ids, role);
  if (i < 0) return nullptr;
  const int j = context_lookup.find(context_ids, context);
  if (j < 0) return nullptr;
  return &ranges[pair_entries[static_cast<std::size_t>(i) * context_ids.size() + static_cast<std::size_t>(j)]];
}

}  // namespace bv
