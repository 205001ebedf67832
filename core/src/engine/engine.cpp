#include <array>
#include <cstddef>
#include <iterator>
#include <string_view>
#include <utility>
#include <vector>

#include "bv/engine/engine.h"

namespace bv {
namespace {

// The most roles and contexts a valid configuration has.
constexpr std::size_t kMaxRoles = 32;
constexpr std::size_t kMaxContexts = 64;

// Positions 0..n-1 of `texts` ordered by their texts, byte by byte. The
// lists are short and usually close to ordered: insertion sort suits them.
template <std::size_t N>
std::array<std::uint8_t, N> sorted_positions(std::span<const std::string_view> texts) {
  std::array<std::uint8_t, N> order;
  for (std::size_t k = 0; k < texts.size(); ++k) {
    const std::string_view text = texts[k];
    std::size_t at = k;
    while (at > 0 && text < texts[order[at - 1]]) {
      order[at] = order[at - 1];
      --at;
    }
    order[at] = static_cast<std::uint8_t>(k);
  }
  return order;
}

// Walks the cells of one (role, context) pair, one per action, so that they
// are built in place: a vector filled by resizing would be cleared first.
class PairCells {
 public:
  using iterator_category = std::random_access_iterator_tag;
  using value_type = Cell;
  using difference_type = std::ptrdiff_t;
  using pointer = void;
  using reference = Cell;

  PairCells(std::string_view role, std::string_view context, const std::string_view* action)
      : role_(role), context_(context), action_(action) {}

  Cell operator*() const { return Cell{role_, context_, *action_, 0.0, 0}; }
  PairCells& operator++() {
    ++action_;
    return *this;
  }
  PairCells& operator--() {
    --action_;
    return *this;
  }
  PairCells& operator+=(difference_type n) {
    action_ += n;
    return *this;
  }
  difference_type operator-(const PairCells& other) const { return action_ - other.action_; }
  bool operator==(const PairCells& other) const { return action_ == other.action_; }

 private:
  std::string_view role_;
  std::string_view context_;
  const std::string_view* action_;
};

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
  engine.cells.reserve(cell_count);
  for (std::size_t i = 0; i < role_count; ++i) {
    const std::span<const std::string_view> actions = engine.role_actions[i].names;
    for (std::string_view context : context_ids) {
      engine.cells.insert(engine.cells.end(), PairCells(role_ids[i], context, actions.data()),
                          PairCells(role_ids[i], context, actions.data() + actions.size()));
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
