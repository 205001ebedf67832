// Records that the engine answers with, and the learned cell they describe.
// Their identifiers are views: of the engine's configuration for what the
// engine reports, of the request for a snapshot that a request carries.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <type_traits>
#include <string>
#include <string_view>
#include <vector>

#include "bv/engine/config.h"

namespace bv {

// The learned state of one (role, context, action) triple.
struct Cell {
  std::string_view role;
  std::string_view context;
  std::string_view action;
  double score = 0.0;
  std::uint64_t samples = 0;
};

// A list of at most N entries kept in place: a decision needs no allocation.
// Only the entries in use are ever written or copied.
template <class T, std::size_t N>
class BoundedList {
 public:
  BoundedList() {}  // NOLINT: the entries beyond count_ stay unwritten on purpose
  BoundedList(const BoundedList& other) : count_(other.count_) {
    for (std::size_t i = 0; i < count_; ++i) std::construct_at(&items_[i], other.items_[i]);
  }
  BoundedList& operator=(const BoundedList& other) {
    count_ = other.count_;
    for (std::size_t i = 0; i < count_; ++i) std::construct_at(&items_[i], other.items_[i]);
    return *this;
  }

  std::size_t size() const { return count_; }
  bool empty() const { return count_ == 0; }
  void push_back(const T& item) { std::construct_at(&items_[count_++], item); }
  T& operator[](std::size_t i) { return items_[i]; }
  const T& operator[](std::size_t i) const { return items_[i]; }
  const T* begin() const { return items_.data(); }
  const T* end() const { return items_.data() + count_; }

 private:
  static_assert(std::is_trivially_destructible_v<T> && std::is_trivially_copyable_v<T>);
  union {
    std::array<T, N> items_;
  };
  std::size_t count_ = 0;
};

struct ActionProbability {
  std::string_view action;
  double probability = 0.0;
};

struct Decision {
  std::string_view action;
  BoundedList<ActionProbability, kMaxActionsPerRole> probabilities;
  std::uint64_t decision_id = 0;
  bool baseline = false;
};

inline constexpr std::uint32_t kInspectionVersion = 1;

inline constexpr std::uint32_t kSnapshotVersion = 1;

struct Snapshot {
  std::uint32_t version = kSnapshotVersion;
  Config config;
  std::uint64_t encounter = 0;
  std::uint64_t next_decision_id = 1;
  std::string rng_state;  // 16 lowercase hexadecimal digits when written
  std::vector<Cell> cells;
};

}  // namespace bv
