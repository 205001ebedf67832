// Doubles as JSON numbers by the double rule.
#pragma once

#include <cstddef>
#include <cstdint>

namespace bv {

// The longest text the double rule gives: sign, 17 digits, 15 zeros of
// padding, point and exponent fit, with room for the writer's whole-word
// stores past the end of the text.
inline constexpr std::size_t kMaxDoubleText = 48;

// Writes a finite double by the double rule at `at` (kMaxDoubleText bytes of
// room, some of which may be overwritten beyond the returned end): the
// shortest digits that read back as the same double, positional for decimal
// exponents -5..15, otherwise d[.ddd]e(+|-)X. Returns the end of the text.
char* write_double(char* at, double value);

// Two doubles written as write_double writes each: the first at `at`, the
// second `gap` bytes after the first's end, for a caller that fills the gap
// afterwards (kMaxDoubleText bytes of room after the second's start).
// Returns the end of each text.
struct DoubleEnds {
  char* first;
  char* second;
};
DoubleEnds write_double_pair(char* at, double first, std::size_t gap, double second);

// The longest text write_double gives: a sign, seventeen digits, a point
// and an exponent of five bytes, or five zeros more. Copying this many
// bytes copies any of its texts whole.
inline constexpr std::size_t kDoubleTextBytes = 32;
static_assert(kDoubleTextBytes <= kMaxDoubleText);

// The digit step on its own, for checking it over every input: the eight
// digits of each of high and low (both below 10^8), leading zeros included,
// as 16 characters at `at`.
void write_sixteen_digits(char* at, std::uint32_t high, std::uint32_t low);

}  // namespace bv
