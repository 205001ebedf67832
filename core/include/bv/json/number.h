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

// The kind of a number written without fraction or exponent, from its
// digits and sign: unsigned up to 2^64-1, signed (negative) down to -2^63,
// a double beyond; `magnitude` is its absolute value when it is an integer.
NodeKind integer_kind(std::string_view digits, bool negative, std::uint64_t& magnitude);

// The value of bytes that the reader has already accepted as one number.
Number number_value(std::string_view bytes);
// The same for bytes the reader classified as an unsigned integer, or as a
// double (real), when the kind is known already.
std::uint64_t unsigned_value(std::string_view bytes);
double real_value(std::string_view bytes);

}  // namespace bv
