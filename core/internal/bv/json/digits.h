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

// The digit step on its own, for checking it over every input: the eight
// digits of each of high and low (both below 10^8), leading zeros included,
// as 16 characters at `at`.
void write_sixteen_digits(char* at, std::uint32_t high, std::uint32_t low);

}  // namespace bv
