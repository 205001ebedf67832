// The plain tokens of JSON, told apart in one place for every reader:
// numbers of ordinary size and strings without escapes. Whatever is not
// plain (a fault included) is left to the reader's careful steps, which
// place every fault; so a plain token is only ever one they would accept.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "bv/json/characters.h"
#include "bv/json/document.h"
#include "bv/json/number.h"
#include "bv/json/scan.h"

namespace bv {

// A double's range ends near 10^308: only a number whose first significant
// digit stands at this power or above can be out of range.
inline constexpr int kRangeExponent = 308;
// An exponent's digits are gathered in a counter that may not pass this.
inline constexpr std::int64_t kExponentCounterLimit = 2147483647;
// The most exponent digits of a plain number.
inline constexpr std::ptrdiff_t kPlainExponentDigits = 3;
// The most integer digits of a plain integer: every such integer, of
// either sign, fits in 64 bits.
inline constexpr std::ptrdiff_t kPlainIntegerDigits = 18;

struct PlainNumber {
  const char* end = nullptr;  // just after its last byte
  NodeKind kind = NodeKind::real;
  // Its digits as one integer (exact while `significant` is at most 19),
  // the count of those from the first that is not zero, and the power of
  // ten they are scaled by.
  std::uint64_t digits = 0;
  int significant = 0;
  int scale = 0;
};

// The digits of a fraction or integer part, gathered into `number`.
inline const char* gather_digits(const char* p, const char* end, PlainNumber& number) {
  for (; p < end && is_json_digit(*p); ++p) {
    number.digits = number.digits * 10 + static_cast<std::uint64_t>(*p - '0');
    number.significant += number.digits != 0 ? 1 : 0;
  }
  return p;
}

// The number starting at p: plain when its grammar holds, an integer has at
// most kPlainIntegerDigits digits, and an exponent at most
// kPlainExponentDigits digits that keep it clear of the range limit; its
// digits and scale are gathered on the way.
inline bool scan_plain_number(const char* p, const char* end, PlainNumber& out) {
  const bool negative = p < end && *p == '-';
  if (negative) ++p;
  if (p == end || !is_json_digit(*p)) return false;
  const char* digits = p;
  if (*p == '0') {
    ++p;
    if (p < end && is_json_digit(*p)) return false;
  } else {
    p = gather_digits(p, end, out);
  }
  const std::ptrdiff_t integer_digits = p - digits;
  bool real = false;
  if (p < end && *p == '.') {
    real = true;
    const char* fraction = ++p;
    p = gather_digits(p, end, out);
    if (p == fraction) return false;
    out.scale = -static_cast<int>(p - fraction);
  }
  int exponent = 0;
  if (p < end && (*p == 'e' || *p == 'E')) {
    real = true;
    ++p;
    bool negative_exponent = false;
    if (p < end && (*p == '+' || *p == '-')) negative_exponent = *p++ == '-';
    const char* exponent_digits = p;
    for (; p < end && is_json_digit(*p); ++p) {
      if (p - exponent_digits == kPlainExponentDigits) return false;
      exponent = exponent * 10 + (*p - '0');
    }
    if (p == exponent_digits) return false;
    if (negative_exponent) exponent = -exponent;
    out.scale += exponent;
  }
  if (!real) {
    if (integer_digits > kPlainIntegerDigits) return false;
    out.kind = !negative ? NodeKind::unsigned_integer : *digits != '0' ? NodeKind::signed_integer : NodeKind::real;
  } else {
    if (integer_digits + exponent >= kRangeExponent) return false;
    out.kind = NodeKind::real;
  }
  out.end = p;
  return true;
}

// The value of a plain number, as a double field
// reads it; `bytes` are the number's own.
inline double plain_number_value(std::string_view bytes, const PlainNumber& number) {
  switch (number.kind) {
    case NodeKind::unsigned_integer: return static_cast<double>(number.digits);
    case NodeKind::signed_integer: return -static_cast<double>(number.digits);
    default: break;
  }
  double value = 0.0;
  if (number.significant <= kExactDigits && exact_decimal(number.digits, number.scale, value)) {
    return bytes[0] == '-' ? -value : value;
  }
  return converted_real(bytes);
}

// The literal at `at` (its first letter n, t or f): when it is whole, its
// size, and its kind in `kind`; otherwise 0.
inline std::size_t scan_plain_literal(std::string_view text, std::size_t at, NodeKind& kind) {
  // Four bytes compared at once: "null", "true", or "alse" after the "f".
  const auto four = [](const char* p) {
    std::uint32_t word;
    std::memcpy(&word, p, 4);
    return word;
  };
  const char c = text[at];
  const std::size_t size = c == 'f' ? 5 : 4;
  if (text.size() - at < size) return 0;
  const char* word = c == 'n' ? "null" : c == 't' ? "true" : "alse";
  if (four(text.data() + at + (size - 4)) != four(word)) return 0;
  kind = c == 'n' ? NodeKind::null : c == 't' ? NodeKind::true_literal : NodeKind::false_literal;
  return size;
}

// The string whose opening quote stands at `quote` (an index of the text):
// when it has no escape
// or control byte, the index just after its closing quote, else npos.
inline std::size_t scan_plain_string(std::string_view text, std::size_t quote) {
  const std::size_t close = plain_run_end(text, quote + 1);
  return close < text.size() && text[close] == '"' ? close + 1 : std::string_view::npos;
}

}  // namespace bv
