/*
 * Turns the bytes of an already checked JSON number into a typed value. Plain digits that fit 64
 * bits stay integers; everything else becomes a double, by plain_number_value when
 * scan_plain_number covers the whole text and by std::from_chars otherwise.
 */
#include "bv/json/number.h"

#include <charconv>
#include <system_error>

#include "bv/json/lexer.h"

namespace bv {

double Number::as_double() const {
  switch (kind) {
    case NodeKind::unsigned_integer: return static_cast<double>(unsigned_integer);
    case NodeKind::signed_integer: return static_cast<double>(signed_integer);
    default: return real;
  }
}

double converted_real(std::string_view bytes) {
  double value = 0.0;
  const auto result = std::from_chars(bytes.data(), bytes.data() + bytes.size(), value);
  // The reader has refused every number too large for a double, so a range
  // fault here is one too small to be anything but zero; so is an exponent
  // too long for the conversion to take.
  if (result.ec != std::errc()) value = 0.0;
  // Puts back the sign that the zero above loses: "-1e-999" gives -0.0.
  return bytes[0] == '-' && value == 0.0 ? -0.0 : value;
}

NodeKind integer_kind(std::string_view digits, bool negative, std::uint64_t& magnitude) {
  magnitude = 0;
  for (char c : digits) {
    const auto d = static_cast<std::uint64_t>(c - '0');
    // Tested before multiplying, so nothing wraps: after 1844674407370955161 a digit 5 still fits,
    // while 6 makes the number real.
    if (magnitude > (UINT64_MAX - d) / 10) return NodeKind::real;
    magnitude = magnitude * 10 + d;
  }
  if (!negative) return NodeKind::unsigned_integer;
  // "-0" becomes real because an integer cannot hold its sign. A magnitude of exactly 2^63 is let
  // in, being that of the smallest int64.
  if (magnitude != 0 && magnitude <= (std::uint64_t{1} << 63)) return NodeKind::signed_integer;
  return NodeKind::real;
}

Number number_value(std::string_view bytes) {
  Number number;
  const bool negative = bytes[0] == '-';
  const std::string_view digits = bytes.substr(negative ? 1 : 0);
  std::uint64_t magnitude = 0;
  number.kind = digits.find_first_not_of("0123456789") == std::string_view::npos
                    ? integer_kind(digits, negative, magnitude)
                    : NodeKind::real;
  if (number.kind == NodeKind::unsigned_integer) number.unsigned_integer = magnitude;
  // Negated while unsigned, as 2^63 has no positive int64 counterpart.
  if (number.kind == NodeKind::signed_integer) number.signed_integer = static_cast<std::int64_t>(0 - magnitude);
  if (number.kind != NodeKind::real) return number;
  const char* const end = bytes.data() + bytes.size();
  PlainNumber plain;
  const bool is_plain = scan_plain_number(bytes.data(), end, plain) && plain.end == end;
  number.real = is_plain ? plain_number_value(bytes, plain) : converted_real(bytes);
  return number;
}

}  // namespace bv
