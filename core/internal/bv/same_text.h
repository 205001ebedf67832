// Equality of two short texts (identifiers, field names) without a call:
// sizes first, then eight or four bytes at a time, the last word overlapping.
#pragma once

#include <cstdint>
#include <cstring>
#include <string_view>

namespace bv {

inline bool same_text(std::string_view a, std::string_view b) {
  const std::size_t n = a.size();
  if (n != b.size()) return false;
  const char* p = a.data();
  const char* q = b.data();
  if (n >= 8) {
    const auto word = [](const char* at) {
      std::uint64_t w;
      std::memcpy(&w, at, 8);
      return w;
    };
    for (std::size_t k = 0; k + 8 < n; k += 8) {
      if (word(p + k) != word(q + k)) return false;
    }
    return word(p + n - 8) == word(q + n - 8);
  }
  if (n >= 4) {
    const auto half = [](const char* at) {
      std::uint32_t w;
      std::memcpy(&w, at, 4);
      return w;
    };
    return half(p) == half(q) && half(p + n - 4) == half(q + n - 4);
  }
  for (std::size_t k = 0; k < n; ++k) {
    if (p[k] != q[k]) return false;
  }
  return true;
}

}  // namespace bv
