#include "bv/json/number.h"

#include <charconv>
#include <system_error>

namespace bv {
namespace {
bool is_digit(char c) { return c >= '0' && c <= '9'; }
}  // namespace

double Number::as_double() const {
  switch (kind) {
    case NodeKind::unsigned_integer: return static_cast<double>(unsigned_integer);
    case NodeKind::signed_integer: return static_cast<double>(signed_integer);
    default: return real;
  }
}

Number number_value(std::string_view bytes) {
  Number number;
  std::size_t i = 0;
  const bool negative = bytes[0] == '-';
  if (negative) ++i;
  const std::size_t integer_start = i;
  while (i < bytes.size() && is_digit(bytes[i])) ++i;
  const std::size_t integer_end = i;

  if (i == bytes.size()) {
    // Integers: unsigned up to 2^64-1, negative down to -2^63, doubles beyond.
    std::uint64_t magnitude = 0;
    bool overflow = false;
    for (std::size_t k = integer_start; k < integer_end; ++k) {
      const auto d = static_cast<std::uint64_t>(bytes[k] - '0');
      if (magnitude > (UINT64_MAX - d) / 10) {
        overflow = true;
        break;
      }
      magnitude = magnitude * 10 + d;
    }
    if (!overflow) {
      if (!negative) {
        number.kind = NodeKind::unsigned_integer;
        number.unsigned_integer = magnitude;
        return number;
      }
      if (magnitude != 0 && magnitude <= (std::uint64_t{1} << 63)) {
        number.kind = NodeKind::signed_integer;
        number.signed_integer = static_cast<std::int64_t>(0 - magnitude);
        return number;
      }
    }
  }

  number.kind = NodeKind::real;
  double value = 0.0;
  const auto result = std::from_chars(bytes.data(), bytes.data() + bytes.size(), value);
  // The reader has refused every number too large for a double, so a range
  // fault here is one too small to be anything but zero; so is an exponent
  // too long for the conversion to take.
  if (result.ec != std::errc()) value = 0.0;
  number.real = negative && value == 0.0 ? -0.0 : value;
  return number;
}

}  // namespace bv
