// The texts of the doubles written last, found again by their bits: between
// two commits a choice on the same pair gives the same probabilities again
// and again, and their digits need not be worked out each time.
#pragma once

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "bv/json/digits.h"

namespace bv {

class RecentDoubles {
 public:
  // As write_double(at, value), with the same room at `at`.
  char* write(char* at, double value) {
    const auto bits = std::bit_cast<std::uint64_t>(value);
    Slot& slot = slots_[(bits * 0x9E3779B97F4A7C15ULL) >> (64 - kSlotBits)];
    if (slot.size == 0 || slot.bits != bits) {
      slot.size = static_cast<std::uint32_t>(write_double(slot.text, value) - slot.text);
      slot.bits = bits;
    }
    std::memcpy(at, slot.text, kDoubleTextBytes);
    return at + slot.size;
  }

 private:
  static constexpr unsigned kSlotBits = 5;

  struct Slot {
    std::uint64_t bits = 0;
    std::uint32_t size = 0;  // 0 while empty
    char text[kMaxDoubleText];
  };
  std::array<Slot, std::size_t{1} << kSlotBits> slots_{};
};

}  // namespace bv
