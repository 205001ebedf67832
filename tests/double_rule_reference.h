// The double rule laid out over the standard library's shortest scientific
// form: slow, plainly correct, and the measure the fast writer is held to.
#pragma once

#include <charconv>
#include <cstring>

namespace bv::reference {

// The most the reference writes: sign, 17 digits, 15 zeros, point, exponent.
inline constexpr std::size_t kMaxText = 48;

// Writes a finite double by the double rule at `at` (kMaxText bytes of room)
// and returns the end.
inline char* write_double(char* at, double value) {
  // Shortest round-trip digits come from the scientific form "d[.ddd]e(+|-)XX".
  char scientific[32];
  char* const written =
      std::to_chars(scientific, scientific + sizeof scientific, value, std::chars_format::scientific).ptr;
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

}  // namespace bv::reference
