// Finding the bytes of a JSON string that need attention.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace bv {

// The index of the first quote, backslash or control byte at or after `from`
// (the size of the text when there is none), eight bytes at a time: the
// portable scan, and the tail of the wide one.
inline std::size_t plain_run_end_by_words(std::string_view text, std::size_t from) {
  // Eight bytes at a time with the usual bit tricks for "some byte equals"
  // and "some byte is below": the lowest flagged byte of a block is always a
  // true hit (a borrow only runs upwards), so its index ends the run.
  constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
  constexpr std::uint64_t kHighs = 0x8080808080808080ULL;
  std::size_t k = from;
  while (text.size() - k >= 8) {
    std::uint64_t block;
    std::memcpy(&block, text.data() + k, 8);
    if constexpr (std::endian::native == std::endian::big) block = __builtin_bswap64(block);
    const std::uint64_t quote = block ^ (kOnes * '"');
    const std::uint64_t backslash = block ^ (kOnes * '\\');
    const std::uint64_t special = (((quote - kOnes) & ~quote) | ((backslash - kOnes) & ~backslash) |
                                   ((block - kOnes * 0x20) & ~block)) &
                                  kHighs;
    if (special != 0) return k + static_cast<std::size_t>(std::countr_zero(special) / 8);
    k += 8;
  }
  while (k < text.size()) {
    unsigned char c = static_cast<unsigned char>(text[k]);
    if (c == '"' || c == '\\' || c < 0x20) break;
    ++k;
  }
  return k;
}

// The same, sixteen bytes at a time where the processor compares them at once.
inline std::size_t plain_run_end(std::string_view text, std::size_t from) {
#if defined(__SSE2__)
  const __m128i quote = _mm_set1_epi8('"');
  const __m128i backslash = _mm_set1_epi8('\\');
  const __m128i highest_control = _mm_set1_epi8(0x1F);
  std::size_t k = from;
  while (text.size() - k >= 16) {
    const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text.data() + k));
    // A byte is a control byte when its unsigned maximum with 0x1F is 0x1F.
    const __m128i control = _mm_cmpeq_epi8(_mm_max_epu8(block, highest_control), highest_control);
    const __m128i special =
        _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(block, quote), _mm_cmpeq_epi8(block, backslash)), control);
    const int mask = _mm_movemask_epi8(special);
    if (mask != 0) return k + static_cast<std::size_t>(std::countr_zero(static_cast<unsigned>(mask)));
    k += 16;
  }
  return plain_run_end_by_words(text, k);
#else
  return plain_run_end_by_words(text, from);
#endif
}

}  // namespace bv
