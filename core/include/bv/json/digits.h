// Doubles by the double rule: shortest round-trip digits, positional for
// decimal exponents -5..15, otherwise d.ddde(+|-)X.
#pragma once

#include <cstddef>

namespace bv {

// The longest text the double rule gives: sign, 17 digits, 15 zeros of
// padding, point and exponent fit with room to spare.
inline constexpr std::size_t kMaxDoubleText = 48;

// Writes a finite double at `at` (kMaxDoubleText bytes of room); returns the
// end of what it wrote.
char* write_double(char* at, double value);

}  // namespace bv
