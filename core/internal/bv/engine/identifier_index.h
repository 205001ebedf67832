// Finding an identifier among a few dozen by a hash of its bytes, with no
// allocation: the role's actions when a mask is matched, earlier entries when
// a list is checked for repeats.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <string_view>

#include "bv/same_text.h"

namespace bv {

// Mixes the length and the first and last bytes; equal hashes are confirmed
// by comparing the texts, so the hash only has to spread typical names.
inline std::uint64_t identifier_hash(std::string_view text) {
  const char* p = text.data();
  const std::size_t n = text.size();
  std::uint64_t a = 0;
  std::uint64_t b = 0;
  if (n >= 8) {
    std::memcpy(&a, p, 8);
    std::memcpy(&b, p + n - 8, 8);
  } else if (n >= 4) {
    std::uint32_t x = 0;
    std::uint32_t y = 0;
    std::memcpy(&x, p, 4);
    std::memcpy(&y, p + n - 4, 4);
    a = x;
    b = y;
  } else if (n > 0) {
    a = static_cast<unsigned char>(p[0]) | static_cast<std::uint64_t>(static_cast<unsigned char>(p[n / 2])) << 8 |
        static_cast<std::uint64_t>(static_cast<unsigned char>(p[n - 1])) << 16;
  }
  // A multiply only carries low bits upwards, so the bytes are folded in and
  // the result mixed until every bit depends on all of them.
  std::uint64_t h = a * 0x9E3779B97F4A7C15ULL ^ (b + n) * 0xC2B2AE3D27D4EB4FULL;
  h ^= h >> 32;
  h *= 0xBF58476D1CE4E5B9ULL;
  h ^= h >> 29;
  return h;
}

// An open-addressing table of positions in a list of at most kCapacity texts.
class IdentifierIndex {
 public:
  static constexpr std::size_t kCapacity = 64;

  // Adds position `position` of `names` unless an equal text is there;
  // returns false when it was there already.
  bool insert(std::span<const std::string_view> names, std::size_t position) {
    const std::string_view name = names[position];
    for (std::size_t slot = identifier_hash(name) & kMask;; slot = (slot + 1) & kMask) {
      if (slots_[slot] == 0) {
        slots_[slot] = static_cast<std::uint8_t>(position + 1);
        return true;
      }
      if (same_text(names[slots_[slot] - 1], name)) return false;
    }
  }
  // The position of `name` in `names`, or -1.
  int find(std::span<const std::string_view> names, std::string_view name) const {
    for (std::size_t slot = identifier_hash(name) & kMask;; slot = (slot + 1) & kMask) {
      if (slots_[slot] == 0) return -1;
      if (same_text(names[slots_[slot] - 1], name)) return slots_[slot] - 1;
    }
  }

 private:
  // Twice the capacity, so that a probe always meets an empty slot soon.
  static constexpr std::size_t kSlots = 2 * kCapacity;
  static constexpr std::size_t kMask = kSlots - 1;
  std::array<std::uint8_t, kSlots> slots_{};
};

}  // namespace bv
