/*
 * Parses a snapshot into a tree, changes it one to three times and writes it back.
 * altered_snapshot runs alter for each change; alter picks a field, a cell or the structure, and
 * leaves structural faults to break_object. New values go in as raw scalar text, even when that
 * text is an object or array, so later alterations see them as scalars. If a change turns the
 * whole snapshot into its array form, the remaining ones are dropped, as there are no keys left to
 * look up.
 */
#include "snapshot_faults.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>

#include "json_tree.h"
#include "values.h"

namespace bv::differential {

namespace {

constexpr std::uint64_t kMaxSafe = 9007199254740991ULL;

// The order matters: the array form has no keys, so a value is known by its place alone.
const std::vector<std::string> kSnapshotKeys = {"version",          "config",    "encounter",
                                                "next_decision_id", "rng_state", "cells"};
const std::vector<std::string> kCellKeys = {"role", "context", "action", "score", "samples"};

constexpr const char* kVersions[] = {"0", "2", "1", "4294967295", "4294967296", "-1", "1.0", "\"1\"", "null", "1e0"};
// clang-format off
constexpr const char* kCounters[] = {"0", "1", "2", "4096", "1000000000", "1000000001", "9007199254740991",
                                     "9007199254740992", "18446744073709551615", "18446744073709551616", "-1",
                                     "1.0", "-0", "\"1\"", "null"};
// clang-format on
// clang-format off
constexpr const char* kStates[] = {"\"0000000000000000\"", "\"ffffffffffffffff\"", "\"FFFFFFFFFFFFFFFF\"",
                                   "\"0x00000000000000\"", "\"000000000000000\"", "\"00000000000000000\"",
                                   "\"000000000000000g\"", "\"00000000000000 0\"", "\"\"", "0", "null",
                                   "\"\\u0030000000000000000\"", "\"9e3779b97f4a7c15\"", "\"000000000000000\xc3\xa9\""};
// clang-format on
// clang-format off
constexpr const char* kScores[] = {"-1", "1", "1.0000000000000002", "-1.0000000000000002", "-0.0", "0", "0.25",
                                   "-0.75", "1e-300", "5e-324", "1e309", "2", "-0", "\"0\"", "null", "0.5", "1e0"};
// clang-format on
// clang-format off
constexpr const char* kSamples[] = {"0", "1", "2", "9007199254740991", "9007199254740992", "18446744073709551615",
                                    "4096", "-1", "1.0", "\"1\""};
// clang-format on

// The value texts of an object in declaration order, as the array form has them.
Node array_form(const Node& object, const std::vector<std::string>& order) {
  // An absent key is skipped, so the values after it move up one place. The copy is needed because
  // member is not const.
  Node array;
  array.kind = Node::Kind::array;
  Node copy = object;
  for (const std::string& key : order) {
    if (Node* value = copy.member(key)) array.items.push_back(*value);
  }
  return array;
}

// One structural fault of an object: a key left out, twice, unknown, or the array form.
void break_object(Node& object, const std::vector<std::string>& order, Rng& rng) {
  // Without keys there is nothing to pick, and below(0) would divide by zero.
  if (object.kind != Node::Kind::object || object.keys.empty()) return;
  const std::size_t at = rng.below(object.keys.size());
  switch (rng.below(6)) {
    case 0: object.remove(object.keys[at]); return;
    case 1: {
      const std::string key = object.keys[at];
      Node value = rng.chance(50) ? object.items[at] : Node::scalar(odd_value(rng));
      object.keys.push_back(key);
      object.items.push_back(std::move(value));
      return;
    }
    // keys and items run in parallel, so both get the new entry at the same place.
    case 2:
      object.keys.insert(object.keys.begin() + static_cast<std::ptrdiff_t>(at), odd_key(rng, object.keys[at]));
      object.items.insert(object.items.begin() + static_cast<std::ptrdiff_t>(at), Node::scalar(odd_value(rng)));
      return;
    case 3: object.items[at] = Node::scalar(odd_value(rng)); return;
    case 4: {
      // Any key order must read alike.
      std::vector<std::size_t> order_of(object.keys.size());
      for (std::size_t k = 0; k < order_of.size(); ++k) order_of[k] = k;
      rng.shuffle(order_of);
      Node shuffled = object;
      for (std::size_t k = 0; k < order_of.size(); ++k) {
        shuffled.keys[k] = object.keys[order_of[k]];
        shuffled.items[k] = object.items[order_of[k]];
      }
      object = std::move(shuffled);
      return;
    }
    default: {
      object = array_form(object, order);
      // The two draws are independent, so about 9 in 100 arrays get both: the count is unchanged
      // but the last value is odd.
      if (rng.chance(30) && !object.items.empty()) object.items.pop_back();
      if (rng.chance(30)) object.items.push_back(Node::scalar(odd_value(rng)));
    }
  }
}

// Replaces a value that is there and does nothing for a missing key, so a member removed by an
// earlier alteration stays out.
void set(Node& object, const char* key, std::string raw) {
  if (Node* value = object.member(key)) *value = Node::scalar(std::move(raw));
}

// A missing member, null or a quoted number gives 0, and a number beyond 64 bits gives the largest
// 64-bit value, as strtoull does.
std::uint64_t counter(Node& object, const char* key) {
  Node* value = object.member(key);
  return value == nullptr ? 0 : std::strtoull(value->raw.c_str(), nullptr, 10);
}

void alter(Node& snapshot, const Shape& shape, Rng& rng) {
  Node* cells_node = snapshot.member("cells");
  // Without a cell to pick, only the structure is broken. This happens when an earlier alteration
  // has cleared, removed or replaced the cells.
  if (cells_node == nullptr || cells_node->kind != Node::Kind::array || cells_node->items.empty()) {
    break_object(snapshot, kSnapshotKeys, rng);
    return;
  }
  std::vector<Node>& cells = cells_node->items;
  Node& cell = cells[rng.below(cells.size())];
  const std::uint64_t next_id = counter(snapshot, "next_decision_id");
  const std::uint64_t encounter = counter(snapshot, "encounter");
  switch (rng.below(16)) {
    case 0: set(snapshot, "version", rng.pick(kVersions)); return;
    case 1: set(snapshot, "config", config_variant_text(shape, rng)); return;
    // The computed value is one below to one above the old one: 5 gives 4 to 6. At 0 nothing is
    // subtracted, so 0 gives 0 to 2 and does not wrap.
    case 2:
      set(snapshot, "encounter",
          rng.chance(60) ? rng.pick(kCounters) : std::to_string(encounter + rng.below(3) - (encounter > 0)));
      return;
    // Here 7 gives 6 to 10, and 1 gives 1 to 5, so the computed id does not drop from 1 to 0.
    case 3:
      set(snapshot, "next_decision_id",
          rng.chance(60) ? rng.pick(kCounters) : std::to_string(next_id + rng.below(5) - (next_id > 1)));
      return;
    case 4: {
      if (rng.chance(60)) {
        set(snapshot, "rng_state", rng.pick(kStates));
      } else {
        char buffer[24];
        std::snprintf(buffer, sizeof buffer, "\"%016llx\"", static_cast<unsigned long long>(rng.next()));
        set(snapshot, "rng_state", buffer);
      }
      return;
    }
    case 5: set(cell, "score", rng.chance(70) ? rng.pick(kScores) : double_text(rng, -1.0, 1.0)); return;
    case 6: {
      // Samples within what the counters allow, or beyond.
      const std::uint64_t most = std::min<std::uint64_t>(next_id, kMaxSafe) + 2;  // earlier alterations may be huge
      set(cell, "samples", rng.chance(50) ? rng.pick(kSamples) : std::to_string(rng.below(most)));
      if (rng.chance(50)) set(cell, "score", double_text(rng, -1.0, 1.0));
      return;
    }
    case 7: std::swap(cell, cells[rng.below(cells.size())]); return;
    // The shares are 40% last cell gone, 42% (70% of the other 60) a copy appended and 18% no
    // cells left.
    case 8:
      if (rng.chance(40)) {
        cells.pop_back();
      } else if (rng.chance(70)) {
        cells.push_back(cells[rng.below(cells.size())]);
      } else {
        cells.clear();
      }
      return;
    case 9: {
      const char* keys[] = {"role", "context", "action"};
      Node* name = cell.member(rng.pick(keys));
      if (name == nullptr) return;
      if (rng.chance(50) && name->raw.size() > 2) {
        // raw[0] is the opening quote, so this is the first character; the XOR swaps the case of
        // an ASCII letter, 'a' (0x61) to 'A' (0x41).
        name->raw[1] = static_cast<char>(name->raw[1] ^ 0x20);
      } else {
        name->raw = quoted(stranger_identifier(rng));
      }
      return;
    }
    case 10: break_object(cell, kCellKeys, rng); return;
    case 11: break_object(snapshot, kSnapshotKeys, rng); return;
    case 12: {
      const char* odd[] = {"{}", "null", "\"cells\"", "[1]", "[[]]", "[null]", "0"};
      set(snapshot, "cells", rng.pick(odd));
      return;
    }
    case 13: {
      // Every cell observed: totals over the decisions issued, the evidence
      // bound or, with many cells near 2^53, 64 bits.
      const char* each[] = {"1", "2", "4096", "9007199254740991", "4503599627370496"};
      // Two cells at 4503599627370496 add up to 2^53, and 2049 cells at 9007199254740991 add up to
      // more than 2^64.
      const std::string samples = rng.pick(each);
      for (Node& one : cells) set(one, "samples", samples);
      if (rng.chance(50)) set(snapshot, "next_decision_id", rng.pick(kCounters));
      if (rng.chance(50)) set(snapshot, "encounter", rng.pick(kCounters));
      return;
    }
    case 14: {
      // Nested at the limit inside the request: request, snapshot, value.
      const char* keys[] = {"rng_state", "config", "cells", "version"};
      set(snapshot, rng.pick(keys), nested(124 + rng.below(5), rng));
      return;
    }
    default: {
      const char* keys[] = {"config", "version", "encounter", "next_decision_id", "rng_state", "cells"};
      set(snapshot, rng.pick(keys), odd_value(rng));
    }
  }
}

}  // namespace

std::string altered_snapshot(std::string_view snapshot, const Shape& shape, Rng& rng) {
  std::optional<Node> tree = parse_tree(snapshot);
  if (!tree) return std::string(snapshot);
  // One alteration in 80% of cases, two in 10% and three in 10%.
  const std::size_t alterations = rng.chance(80) ? 1 : 2 + rng.below(2);
  for (std::size_t k = 0; k < alterations; ++k) {
    if (tree->kind != Node::Kind::object) break;
    alter(*tree, shape, rng);
  }
  return write_tree(*tree);
}

}  // namespace bv::differential
