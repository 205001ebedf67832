#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <utility>
#include <vector>

#include "bv/engine/engine.h"

namespace bv {
namespace {

// The first eight bytes of a text as a number whose order is theirs, byte
// by byte: the first byte highest, missing bytes zero. Texts whose keys
// differ are ordered by them; equal keys leave it to the texts.
std::uint64_t order_key(std::string_view text) {
  std::uint64_t key = 0;
  const std::size_t n = text.size() < 8 ? text.size() : 8;
  for (std::size_t k = 0; k < n; ++k) key |= std::uint64_t{static_cast<unsigned char>(text[k])} << (56 - 8 * k);
  return key;
}

// Positions 0..n-1 of `texts` ordered by their texts, byte by byte. The
// lists are short and usually close to ordered: insertion sort suits them,
// comparing the texts themselves only where their keys agree.
template <std::size_t N>
std::array<std::uint8_t, N> sorted_positions(std::span<const std::string_view> texts) {
  std::array<std::uint64_t, N> keys;
  for (std::size_t k = 0; k < texts.size(); ++k) keys[k] = order_key(texts[k]);
  const auto before = [&](std::size_t a, std::size_t b) {
    return keys[a] != keys[b] ? keys[a] < keys[b] : texts[a] < texts[b];
  };
  std::array<std::uint8_t, N> order;
  for (std::size_t k = 0; k < texts.size(); ++k) {
    std::size_t at = k;
    while (at > 0 && before(k, order[at - 1])) {
      order[at] = order[at - 1];
      --at;
    }
    order[at] = static_cast<std::uint8_t>(k);
  }
  return order;
}

}  // namespace

Result<Engine> Engine::create(Config config) {
  BV_TRY(config.validate());

  Engine engine;
  engine.config = std::move(config);
  engine.rng_state = engine.config.seed;
  engine.bind_lookups();
  const Config& own = engine.config;
  const std::size_t role_count = own.roles.size();
  const std::size_t context_count = own.contexts.size();
  const std::span<const std::string_view> role_ids = engine.role_ids;
  const std::span<const std::string_view> context_ids = engine.context_ids;

  // Cells in configuration order: role, then context, then the role's actions.
  std::array<std::size_t, kMaxRoles> role_start;
  std::size_t cell_count = 0;
  for (std::size_t i = 0; i < role_count; ++i) {
    role_start[i] = cell_count;
    cell_count += context_count * own.roles[i].actions.size();
  }
  // One row of a role's cells is made up once; each context takes a copy of
  // it with its own name.
  engine.cells.reserve(cell_count);
  std::array<Cell, kMaxActionsPerRole> row;
  for (std::size_t i = 0; i < role_count; ++i) {
    const std::span<const std::string_view> actions = engine.role_actions[i].names;
    const std::size_t width = actions.size();
    for (std::size_t k = 0; k < width; ++k) row[k] = Cell{role_ids[i], {}, actions[k], 0.0, 0};
    for (std::string_view context : context_ids) {
      for (std::size_t k = 0; k < width; ++k) row[k].context = context;
      engine.cells.insert(engine.cells.end(), row.begin(), row.begin() + static_cast<std::ptrdiff_t>(width));
    }
  }

  // Role ids and contexts are each unique, so ordering both lists once gives
  // every (role, context) pair in key order without sorting the pairs.
  const auto roles_in_order = sorted_positions<kMaxRoles>(role_ids);
  const auto contexts_in_order = sorted_positions<kMaxContexts>(context_ids);
  engine.ranges.reserve(role_count * context_count);
  engine.pair_entries.resize(role_count * context_count);
  for (std::size_t a = 0; a < role_count; ++a) {
    const std::uint16_t i = roles_in_order[a];
    const std::size_t width = own.roles[i].actions.size();
    for (std::size_t b = 0; b < context_count; ++b) {
      const std::uint16_t j = contexts_in_order[b];
      const std::size_t start = role_start[i] + j * width;
      engine.pair_entries[i * context_count + j] = static_cast<std::uint32_t>(engine.ranges.size());
      engine.ranges.push_back(RangeEntry{role_ids[i], context_ids[j], CellRange{start, start + width}, i, j});
    }
  }

  engine.evidence.resize(cell_count);
  return engine;
}

void Engine::bind_lookups() {
  const std::size_t role_count = config.roles.size();
  const std::size_t context_count = config.contexts.size();
  std::size_t action_count = 0;
  for (const Role& role : config.roles) action_count += role.actions.size();

  identifier_views.clear();
  identifier_views.reserve(role_count + context_count + action_count);
  for (const Role& role : config.roles) identifier_views.emplace_back(role.id);
  for (const std::string& context : config.contexts) identifier_views.emplace_back(context);
  for (const Role& role : config.roles) {
    for (const std::string& action : role.actions) identifier_views.emplace_back(action);
  }
  const std::span<const std::string_view> views = identifier_views;
  role_ids = views.subspan(0, role_count);
  context_ids = views.subspan(role_count, context_count);

  role_lookup = IdentifierIndex{};
  for (std::size_t i = 0; i < role_count; ++i) role_lookup.insert(role_ids, i);
  context_lookup = IdentifierIndex{};
  for (std::size_t j = 0; j < context_count; ++j) context_lookup.insert(context_ids, j);

  role_actions.resize(role_count);
  std::size_t first = role_count + context_count;
  for (std::size_t i = 0; i < role_count; ++i) {
    RoleActions& actions = role_actions[i];
    actions.names = views.subspan(first, config.roles[i].actions.size());
    actions.index = IdentifierIndex{};
    for (std::size_t k = 0; k < actions.names.size(); ++k) actions.index.insert(actions.names, k);
    first += actions.names.size();
  }
}

void Engine::bind_identifiers() {
  bind_lookups();
  // Cells in configuration order: role, then context, then the role's actions.
  std::size_t index = 0;
  for (std::size_t i = 0; i < role_ids.size(); ++i) {
    for (std::string_view context : context_ids) {
      for (std::string_view action : role_actions[i].names) {
        Cell& cell = cells[index++];
        cell.role = role_ids[i];
        cell.context = context;
        cell.action = action;
      }
    }
  }
  for (RangeEntry& entry : ranges) {
    entry.role = role_ids[entry.role_index];
    entry.context = context_ids[entry.context_index];
  }
}

const RangeEntry* Engine::find_range(std::string_view role, std::string_view context) const {
  const int i = role_lookup.find(role_ids, role);
  if (i < 0) return nullptr;
  const int j = context_lookup.find(context_ids, context);
  if (j < 0) return nullptr;
  return &ranges[pair_entries[static_cast<std::size_t>(i) * context_ids.size() + static_cast<std::size_t>(j)]];
}

}  // namespace bv
