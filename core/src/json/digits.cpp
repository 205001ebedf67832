#include "bv/json/digits.h"

#include <dragonbox/dragonbox.h>

#include <array>
#include <bit>
#include <cstdint>
#include <cstring>

namespace bv {

namespace {

// "00" "01" ... "99": two digits per lookup.
constexpr std::array<char, 200> kDigitPairs = [] {
  std::array<char, 200> pairs{};
  for (int k = 0; k < 100; ++k) {
    pairs[static_cast<std::size_t>(2 * k)] = static_cast<char>('0' + k / 10);
    pairs[static_cast<std::size_t>(2 * k + 1)] = static_cast<char>('0' + k % 10);
  }
  return pairs;
}();

constexpr std::array<std::uint64_t, 18> kPowersOfTen = [] {
  std::array<std::uint64_t, 18> powers{};
  std::uint64_t power = 1;
  for (std::uint64_t& p : powers) {
    p = power;
    power *= 10;
  }
  return powers;
}();

void put_pair(char* at, std::uint32_t value) { std::memcpy(at, &kDigitPairs[2 * value], 2); }

// The number of decimal digits of 1 <= value < 10^17: log10 from the bit
// width, corrected by one comparison.
int digit_count(std::uint64_t value) {
  const int guess = (static_cast<int>(std::bit_width(value)) * 1233) >> 12;
  return guess + (value >= kPowersOfTen[static_cast<std::size_t>(guess)] ? 1 : 0);
}

// Exactly eight digits of value < 10^8, leading zeros included.
void put_eight(char* at, std::uint32_t value) {
  const std::uint32_t high = value / 10000;
  const std::uint32_t low = value % 10000;
  put_pair(at, high / 100);
  put_pair(at + 2, high % 100);
  put_pair(at + 4, low / 100);
  put_pair(at + 6, low % 100);
}

// The digits of value, ending just before `end`, right to left.
void put_digits(char* end, std::uint64_t value) {
  while (value >= 100000000) {
    const std::uint64_t high = value / 100000000;
    end -= 8;
    put_eight(end, static_cast<std::uint32_t>(value - high * 100000000));
    value = high;
  }
  auto rest = static_cast<std::uint32_t>(value);
  while (rest >= 100) {
    end -= 2;
    put_pair(end, rest % 100);
    rest /= 100;
  }
  if (rest >= 10) {
    put_pair(end - 2, rest);
  } else {
    end[-1] = static_cast<char>('0' + rest);
  }
}

// Moves the 16 bytes at `from` one place on, leaving a gap for the point:
// one load and one store, whatever the number of digits after the point.
void open_gap(char* from) {
  char block[16];
  std::memcpy(block, from, sizeof block);
  std::memcpy(from + 1, block, sizeof block);
}

}  // namespace

char* write_double(char* at, double value) {
  const auto bits = std::bit_cast<std::uint64_t>(value);
  char* q = at;
  if (bits >> 63) *q++ = '-';
  if ((bits << 1) == 0) {
    std::memcpy(q, "0.0", 3);
    return q + 3;
  }

  // value = significand * 10^exponent with the fewest digits that read back
  // as the same double; among those, the nearest (ties to even).
  const auto decimal = jkj::dragonbox::to_decimal(value, jkj::dragonbox::policy::sign::ignore);
  const std::uint64_t significand = decimal.significand;
  const int count = digit_count(significand);
  // The decimal exponent of the first digit.
  const int exponent = decimal.exponent + count - 1;

  if (exponent < -5 || exponent > 15) {
    // d[.ddd]e(+|-)X: the digits go in one place on, the first is moved back
    // over the gap and the point takes its place.
    put_digits(q + 1 + count, significand);
    q[0] = q[1];
    if (count > 1) {
      q[1] = '.';
      q += count + 1;
    } else {
      q += 1;
    }
    q[0] = 'e';
    q[1] = exponent < 0 ? '-' : '+';
    q += 2;
    auto magnitude = static_cast<std::uint32_t>(exponent < 0 ? -exponent : exponent);
    if (magnitude >= 100) {
      *q++ = static_cast<char>('0' + magnitude / 100);
      magnitude %= 100;
      put_pair(q, magnitude);
      return q + 2;
    }
    if (magnitude >= 10) {
      put_pair(q, magnitude);
      return q + 2;
    }
    *q = static_cast<char>('0' + magnitude);
    return q + 1;
  }

  if (exponent < 0) {
    // 0.0000ddd: the leading zeros in one store, then the digits after them.
    std::memcpy(q, "0.000000", 8);
    char* const end = q + 1 - exponent + count;
    put_digits(end, significand);
    return end;
  }

  const int whole = exponent + 1;  // digits before the point
  put_digits(q + count, significand);
  if (count <= whole) {
    // ddd000.0: zeros up to the point (at most 15, in two stores), then ".0".
    std::memcpy(q + count, "0000000000000000", 16);
    std::memcpy(q + whole, ".0", 2);
    return q + whole + 2;
  }
  open_gap(q + whole);
  q[whole] = '.';
  return q + count + 1;
}

}  // namespace bv
