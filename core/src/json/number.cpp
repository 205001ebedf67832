#include "bv/json/number.h"

#include <charconv>
#include <system_error>

#include "bv/json/characters.h"

namespace bv {
namespace {

// Most numbers in requests are short decimals: at most 15 significant digits
// and a decimal exponent within 22 of them, which one operation converts.
bool exact_by_one_operation(std::string_view bytes, double& out) {
  // Longer numbers seldom qualify; they go straight to the full conversion.
  if (bytes.size() > 17) return false;
  std::size_t i = 0;
  const bool negative = bytes[0] == '-';
  if (negative) ++i;
  std::uint64_t digits = 0;
  int count = 0;
  int scale = 0;  // the power of ten the digits are multiplied by
  for (; i < bytes.size() && is_json_digit(bytes[i]); ++i) {
    if (digits != 0 || bytes[i] != '0') ++count;
    digits = digits * 10 + static_cast<std::uint64_t>(bytes[i] - '0');
    if (count > kExactDigits) return false;
  }
  if (i < bytes.size() && bytes[i] == '.') {
    for (++i; i < bytes.size() && is_json_digit(bytes[i]); ++i) {
      if (digits != 0 || bytes[i] != '0') ++count;
      digits = digits * 10 + static_cast<std::uint64_t>(bytes[i] - '0');
      --scale;
      if (count > kExactDigits) return false;
    }
  }
  if (i < bytes.size()) {  // an exponent
    ++i;
    bool negative_exponent = false;
    if (bytes[i] == '+' || bytes[i] == '-') negative_exponent = bytes[i++] == '-';
    int exponent = 0;
    for (; i < bytes.size(); ++i) {
      exponent = exponent * 10 + (bytes[i] - '0');
      if (exponent > 400) return false;
    }
    scale += negative_exponent ? -exponent : exponent;
  }
  if (!exact_decimal(digits, scale, out)) return false;
  if (negative) out = -out;
  return true;
}

}  // namespace

double Number::as_double() const {
  switch (kind) {
    case NodeKind::unsigned_integer: return static_cast<double>(unsigned_integer);
    case NodeKind::signed_integer: return static_cast<double>(signed_integer);
    default: return real;
  }
}

std::uint64_t unsigned_value(std::string_view bytes) {
  std::uint64_t value = 0;
  for (char c : bytes) value = value * 10 + static_cast<std::uint64_t>(c - '0');
  return value;
}

double real_value(std::string_view bytes) {
  double value = 0.0;
  if (exact_by_one_operation(bytes, value)) return value;
  const auto result = std::from_chars(bytes.data(), bytes.data() + bytes.size(), value);
  // The reader has refused every number too large for a double, so a range
  // fault here is one too small to be anything but zero; so is an exponent
  // too long for the conversion to take.
  if (result.ec != std::errc()) value = 0.0;
  return bytes[0] == '-' && value == 0.0 ? -0.0 : value;
}

NodeKind integer_kind(std::string_view digits, bool negative, std::uint64_t& magnitude) {
  magnitude = 0;
  for (char c : digits) {
    const auto d = static_cast<std::uint64_t>(c - '0');
    if (magnitude > (UINT64_MAX - d) / 10) return NodeKind::real;
    magnitude = magnitude * 10 + d;
  }
  if (!negative) return NodeKind::unsigned_integer;
  if (magnitude != 0 && magnitude <= (std::uint64_t{1} << 63)) return NodeKind::signed_integer;
  return NodeKind::real;
}

Number number_value(std::string_view bytes) {
  Number number;
  std::size_t i = 0;
  const bool negative = bytes[0] == '-';
  if (negative) ++i;
  const std::size_t integer_start = i;
  while (i < bytes.size() && is_json_digit(bytes[i])) ++i;
  const std::size_t integer_end = i;

  if (i == bytes.size()) {
    std::uint64_t magnitude = 0;
    number.kind = integer_kind(bytes.substr(integer_start, integer_end - integer_start), negative, magnitude);
    if (number.kind == NodeKind::unsigned_integer) {
      number.unsigned_integer = magnitude;
      return number;
    }
    if (number.kind == NodeKind::signed_integer) {
      number.signed_integer = static_cast<std::int64_t>(0 - magnitude);
      return number;
    }
  }

  number.kind = NodeKind::real;
  number.real = real_value(bytes);
  return number;
}

}  // namespace bv
