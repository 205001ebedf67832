// JSON numbers: classified once while the text is read, converted to their
// value from their own bytes when a reader of typed values asks for it.
#pragma once

#include <cstdint>
#include <string_view>

#include "bv/json/document.h"

namespace bv {

struct Number {
  NodeKind kind = NodeKind::unsigned_integer;  // unsigned_integer, signed_integer or real
  std::uint64_t unsigned_integer = 0;
  std::int64_t signed_integer = 0;
  double real = 0.0;

  // The value as a double field reads it: integers as the nearest double.
  double as_double() const;
};

// The double nearest to digits × 10^scale when one operation gives it: for
// digits below 2^53 and |scale| <= 22 both operands are exact doubles, so one
// multiplication or division rounds once, as the full conversion would.
inline bool exact_decimal(std::uint64_t digits, int scale, double& out) {
  static constexpr double kPowers[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                       1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
  if (digits >= (std::uint64_t{1} << 53) || scale < -22 || scale > 22) return false;
  const auto value = static_cast<double>(digits);
  out = scale < 0 ? value / kPowers[-scale] : value * kPowers[scale];
  return true;
}

// Numbers of up to 15 significant digits are exact in a double's significand.
inline constexpr int kExactDigits = 15;

// The kind of a number written without fraction or exponent, from its
// digits and sign: unsigned up to 2^64-1, signed (negative) down to -2^63,
// a double beyond; `magnitude` is its absolute value when it is an integer.
NodeKind integer_kind(std::string_view digits, bool negative, std::uint64_t& magnitude);

// The value of bytes that the reader has already accepted as one number.
Number number_value(std::string_view bytes);
// The same for a double, by the full conversion alone.
double converted_real(std::string_view bytes);

}  // namespace bv
