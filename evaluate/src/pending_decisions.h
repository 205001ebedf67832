// The logged decisions that wait for their feedback, by id, each with where
// the reader holds its step.
#pragma once

#include <algorithm>
#include <cstdint>
#include <optional>
#include <vector>

namespace bv::evaluate {

// The decisions waiting for their feedback, by id; ids mostly come in
// increasing order, so insertions append.
class Pending {
 public:
  struct Entry {
    std::uint64_t id;
    std::uint32_t held;  // where its step is held
  };
  bool empty() const { return entries_.empty(); }
  std::size_t size() const { return entries_.size(); }
  void clear() { entries_.clear(); }
  // A second decision with the same id takes its place.
  void put(std::uint64_t id, std::uint32_t held) {
    const auto at = position(id);
    if (at != entries_.end() && at->id == id)
      at->held = held;
    else
      entries_.insert(at, Entry{id, held});
  }
  std::optional<std::uint32_t> take(std::uint64_t id) {
    const auto at = position(id);
    if (at == entries_.end() || at->id != id) return std::nullopt;
    const std::uint32_t held = at->held;
    entries_.erase(at);
    return held;
  }

 private:
  std::vector<Entry>::iterator position(std::uint64_t id) {
    if (entries_.empty() || entries_.back().id < id) return entries_.end();
    return std::lower_bound(entries_.begin(), entries_.end(), id,
                            [](const Entry& entry, std::uint64_t key) { return entry.id < key; });
  }
  std::vector<Entry> entries_;
};

}  // namespace bv::evaluate
