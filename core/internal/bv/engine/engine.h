// The whole state of one learning engine and the operations on it.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "bv/engine/config.h"
#include "bv/engine/documents.h"
#include "bv/engine/identifier_index.h"
#include "bv/engine/limits.h"
#include "bv/error.h"

namespace bv {

// Rewards accepted for one cell since the last commit.
struct Evidence {
  double reward_sum = 0.0;
  std::uint64_t count = 0;
};

// Half-open range [start, end) of a (role, context) pair's cells.
struct CellRange {
  std::size_t start = 0;
  std::size_t end = 0;
};

// One entry of `ranges`: the pair, where its cells lie, and the positions of
// its role and context in the configuration.
struct RangeEntry {
  std::string_view role;
  std::string_view context;
  CellRange range;
  std::uint16_t role_index = 0;
  std::uint16_t context_index = 0;
};

// A role's actions in configuration order, and the way to find one by name.
struct RoleActions {
  std::span<const std::string_view> names;
  IdentifierIndex index;
};

// A decision issued in the current encounter and still waiting for feedback.
struct PendingEntry {
  std::size_t cell = 0;
  bool baseline = false;
};

// Decision id -> pending entry, ordered by id. Ids are issued in increasing
// order, so a sorted vector gives an ordered map whose insertions append.
class PendingDecisions {
 public:
  struct Item {
    std::uint64_t id;
    PendingEntry entry;
  };

  std::size_t size() const { return items_.size(); }
  bool empty() const { return items_.empty(); }
  void clear() { items_.clear(); }
  const std::vector<Item>& items() const { return items_; }

  void insert(std::uint64_t id, PendingEntry entry) {
    auto at = std::lower_bound(items_.begin(), items_.end(), id,
                               [](const Item& item, std::uint64_t key) { return item.id < key; });
    items_.insert(at, Item{id, entry});
  }

  // Removes and returns the entry for id, if there is one.
  std::optional<PendingEntry> take(std::uint64_t id) {
    auto at = std::lower_bound(items_.begin(), items_.end(), id,
                               [](const Item& item, std::uint64_t key) { return item.id < key; });
    if (at == items_.end() || at->id != id) return std::nullopt;
    PendingEntry entry = at->entry;
    items_.erase(at);
    return entry;
  }

 private:
  std::vector<Item> items_;
};

// Identifiers are stored once, in `config`: cells, ranges and the action
// indexes refer to its texts.
struct Engine {
  Config config;
  std::vector<Cell> cells;
  std::vector<Evidence> evidence;
  // Sorted by role id, then context, both byte by byte.
  std::vector<RangeEntry> ranges;
  std::uint64_t rng_state = 0;
  std::uint64_t encounter = 0;
  std::uint64_t next_decision_id = 1;
  std::uint64_t encounter_decisions = 0;
  PendingDecisions pending;
  std::uint64_t queued = 0;

  // Views of every identifier in one list: the role ids, then the contexts,
  // then each role's actions in turn. The spans below are parts of it.
  std::vector<std::string_view> identifier_views;
  // Per role: its actions and their index (for matching allowed masks).
  std::vector<RoleActions> role_actions;
  // The way from a (role, context) pair to its entry in `ranges` in one step:
  // the role's and the context's positions, then the pair's entry.
  std::span<const std::string_view> role_ids;
  std::span<const std::string_view> context_ids;
  IdentifierIndex role_lookup;
  IdentifierIndex context_lookup;
  std::vector<std::uint32_t> pair_entries;  // role position x contexts + context position
  // Identifier views refer to the engine's own configuration, whose texts
  // stay in place when an engine is moved; an engine is not copied.
  Engine() = default;
  Engine(const Engine&) = delete;
  Engine& operator=(const Engine&) = delete;
  Engine(Engine&&) = default;
  Engine& operator=(Engine&&) = default;

  // Validates the configuration and builds the engine's cells and ranges.
  // (The constructor function is `create`: `new` is reserved in C++.)
  static Result<Engine> create(Config config);

  // Softmax of the candidates' scores blended with the exploration share,
  // or the uniform distribution for a baseline, one entry per candidate into
  // `out`. Changes nothing.
  void probabilities(std::span<const std::size_t> candidates, bool baseline, std::span<double> out) const;

  // Every cell's probability within its (role, context) pair, as inspection
  // reports it: visit(index, probability) once per cell, in cell order. A
  // pair's cells lie side by side: role by role, context by context, as many
  // as the role has actions.
  template <class Visit>
  void each_cell_probability(Visit&& visit) const {
    std::array<std::size_t, kMaxActionsPerRole> candidates;
    std::array<double, kMaxActionsPerRole> p;
    std::size_t start = 0;
    for (const Role& role : config.roles) {
      const std::size_t width = role.actions.size();
      for (std::size_t j = 0; j < config.contexts.size(); ++j, start += width) {
        for (std::size_t k = 0; k < width; ++k) candidates[k] = start + k;
        probabilities(std::span<const std::size_t>(candidates.data(), width), false, p);
        for (std::size_t k = 0; k < width; ++k) visit(start + k, p[k]);
      }
    }
  }

  Result<Decision> choose(std::string_view role, std::string_view context,
                          std::span<const std::string_view> allowed, bool baseline);
  // True when the reward was queued as evidence.
  Result<bool> feedback(std::uint64_t decision_id, bool observed, double reward);
  // Commit, age and restore; the request path writes the inspection after
  // them straight from the engine.
  Status commit_encounter();
  Status age_scores(std::uint32_t steps);
  Status load(Snapshot snapshot);
  Result<Snapshot> snapshot() const;


  // No decision issued since the last commit, none pending, nothing queued.
  bool at_clean_boundary() const {
    return encounter_decisions == 0 && pending.empty() && queued == 0;
  }

  // The pair's entry in `ranges`, or null when the pair is unknown.
  const RangeEntry* find_range(std::string_view role, std::string_view context) const;

  // Points every identifier view at this engine's own configuration.
  void bind_identifiers();

 private:
  // Builds the identifier views, the lookups and the action indexes.
  void bind_lookups();
};

}  // namespace bv
