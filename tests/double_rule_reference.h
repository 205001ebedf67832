// The double rule laid out over a shortest scientific form, the standard
// library's or one made from Dragonbox's shortest decimal: slow, plainly
// correct, and the measures the fast writer is held to.
#pragma once

#include <dragonbox/dragonbox.h>

#include <charconv>
#include <cstdint>
#include <cstring>

namespace bv::reference {

// The most the reference writes: sign, 17 digits, 15 zeros, point, exponent.
inline constexpr std::size_t kMaxText = 48;

// Lays out the scientific form "[-]d[.ddd]e(+|-)XX" from `scientific` to
// `written` by the double rule at `at` (kMaxText bytes of room) and returns
// the end.
inline char* lay_out_scientific(char* at, char* scientific, char* written) {
  char* p = scientific;
  char* q = at;
  if (*p == '-') {
    *q++ = '-';
    ++p;
  }
  char* const e = static_cast<char*>(std::memchr(p, 'e', static_cast<std::size_t>(written - p)));
  int exponent = 0;
  for (const char* d = e + 2; d < written; ++d) exponent = exponent * 10 + (*d - '0');
  if (e[1] == '-') exponent = -exponent;
  // The significant digits, made contiguous by moving the first over the point.
  const char* digits = p;
  if (p[1] == '.') {
    p[1] = p[0];
    digits = p + 1;
  }
  const int count = static_cast<int>(e - digits);
  const auto copy = [&q](const char* from, int n) {
    std::memcpy(q, from, static_cast<std::size_t>(n));
    q += n;
  };

  if (exponent < -5 || exponent > 15) {
    *q++ = digits[0];
    if (count > 1) {
      *q++ = '.';
      copy(digits + 1, count - 1);
    }
    *q++ = 'e';
    *q++ = exponent < 0 ? '-' : '+';
    return std::to_chars(q, at + kMaxText, exponent < 0 ? -exponent : exponent).ptr;
  }
  if (exponent < 0) {
    *q++ = '0';
    *q++ = '.';
    for (int k = 0; k < -exponent - 1; ++k) *q++ = '0';
    copy(digits, count);
    return q;
  }
  const int integer_digits = exponent + 1;
  if (count <= integer_digits) {
    copy(digits, count);
    for (int k = count; k < integer_digits; ++k) *q++ = '0';
    *q++ = '.';
    *q++ = '0';
    return q;
  }
  copy(digits, integer_digits);
  *q++ = '.';
  copy(digits + integer_digits, count - integer_digits);
  return q;
}

// Writes a finite double by the double rule at `at` (kMaxText bytes of room)
// and returns the end; the digits are the standard library's.
inline char* write_double(char* at, double value) {
  char scientific[32];
  char* const written =
      std::to_chars(scientific, scientific + sizeof scientific, value, std::chars_format::scientific).ptr;
  return lay_out_scientific(at, scientific, written);
}

// As write_double, with the digits of Dragonbox's shortest decimal.
inline char* write_double_by_dragonbox(char* at, double value) {
  if (value == 0.0) return write_double(at, value);
  const auto decimal = jkj::dragonbox::to_decimal(value);
  char digits[24] = {};
  char* const digits_end = std::to_chars(digits, digits + sizeof digits, decimal.significand).ptr;
  const int count = static_cast<int>(digits_end - digits);
  char scientific[40];
  char* q = scientific;
  if (decimal.is_negative) *q++ = '-';
  *q++ = digits[0];
  if (count > 1) {
    *q++ = '.';
    std::memcpy(q, digits + 1, static_cast<std::size_t>(count - 1));
    q += count - 1;
  }
  const int exponent = decimal.exponent + count - 1;
  *q++ = 'e';
  *q++ = exponent < 0 ? '-' : '+';
  const int magnitude = exponent < 0 ? -exponent : exponent;
  if (magnitude < 10) *q++ = '0';
  q = std::to_chars(q, scientific + sizeof scientific, magnitude).ptr;
  return lay_out_scientific(at, scientific, q);
}

}  // namespace bv::reference
