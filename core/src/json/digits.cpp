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

// The most digits a shortest double has.
constexpr int kMaxDigits = 17;

void put_pair(char* at, std::uint32_t value) { std::memcpy(at, &kDigitPairs[2 * value], 2); }

// The number of decimal digits of 1 <= value < 10^17: log10 from the bit
// width, corrected by one comparison.
int digit_count(std::uint64_t value) {
  const int guess = (static_cast<int>(std::bit_width(value)) * 1233) >> 12;
  return guess + (value >= kPowersOfTen[static_cast<std::size_t>(guess)] ? 1 : 0);
}

// The eight digits of value < 10^8, leading zeros included, one per byte
// from the lowest (0..9, not yet characters). The value is split into halves,
// quarters and digits in lanes of the word at once, each quotient by a
// multiply and a shift (exact over the lane's range), the remainder taking
// the quotient's place.
std::uint64_t eight_digits(std::uint32_t value) {
  const std::uint64_t v = value;
  const std::uint64_t high_halves = (v * 109951163) >> 40;  // v / 10^4
  const std::uint64_t halves = (v << 32) - high_halves * ((10000ULL << 32) - 1);
  const std::uint64_t high_quarters = ((halves * 10486) >> 20) & 0x0000007F0000007FULL;  // lane / 100
  const std::uint64_t quarters = (halves << 16) - high_quarters * ((100ULL << 16) - 1);
  const std::uint64_t tens = ((quarters * 103) >> 10) & 0x000F000F000F000FULL;  // lane / 10
  return (quarters << 8) - tens * ((10ULL << 8) - 1);
}

// Eight digits from eight_digits() as text at `at`.
void put_word(char* at, std::uint64_t digits) {
  digits |= 0x3030303030303030ULL;
  if constexpr (std::endian::native == std::endian::big) digits = __builtin_bswap64(digits);
  std::memcpy(at, &digits, sizeof digits);
}

// A significand's digits padded with zeros to seventeen: the first digit and
// two words of eight. Every layout stores them at fixed offsets; the padding
// either falls beyond the end of the text or is the zeros the rule wants.
struct Digits {
  std::uint32_t first;
  std::uint64_t middle;  // digits 2..9
  std::uint64_t last;    // digits 10..17

  void put(char* at) const {
    at[0] = static_cast<char>('0' + first);
    put_word(at + 1, middle);
    put_word(at + 9, last);
  }
  // The digits up to the last that is not zero.
  int significant() const {
    if (last != 0) return kMaxDigits - std::countl_zero(last) / 8;
    if (middle != 0) return kMaxDigits - 8 - std::countl_zero(middle) / 8;
    return 1;
  }
};

Digits padded_digits(std::uint64_t significand, int count) {
  const std::uint64_t padded = significand * kPowersOfTen[static_cast<std::size_t>(kMaxDigits - count)];
  const auto high = static_cast<std::uint32_t>(padded / 100000000);  // < 10^9
  const auto low = static_cast<std::uint32_t>(padded % 100000000);
  return {high / 100000000, eight_digits(high % 100000000), eight_digits(low)};
}

// Moves the 16 bytes at `from` one place on, leaving a gap for the point:
// one load and one store, whatever the number of digits after the point.
void open_gap(char* from) {
  char block[16];
  std::memcpy(block, from, sizeof block);
  std::memcpy(from + 1, block, sizeof block);
}

// "e+X" or "e-X" with the exponent's one to three digits.
char* put_exponent(char* at, int exponent) {
  at[0] = 'e';
  at[1] = exponent < 0 ? '-' : '+';
  auto magnitude = static_cast<std::uint32_t>(exponent < 0 ? -exponent : exponent);
  if (magnitude >= 100) {
    at[2] = static_cast<char>('0' + magnitude / 100);
    put_pair(at + 3, magnitude % 100);
    return at + 5;
  }
  if (magnitude >= 10) {
    put_pair(at + 2, magnitude);
    return at + 4;
  }
  at[2] = static_cast<char>('0' + magnitude);
  return at + 3;
}

}  // namespace

// Flattened: Dragonbox's steps and the functions above inlined into one body.
[[gnu::flatten]] char* write_double(char* at, double value) {
  const auto bits = std::bit_cast<std::uint64_t>(value);
  char* q = at;
  if (bits >> 63) *q++ = '-';
  if ((bits << 1) == 0) {
    std::memcpy(q, "0.0", 3);
    return q + 3;
  }

  // value = significand * 10^exponent with the fewest digits that read back
  // as the same double; among those, the nearest (ties to even). Its
  // trailing zeros are dropped here, from the digits, in a few steps.
  const auto decimal = jkj::dragonbox::to_decimal(value, jkj::dragonbox::policy::sign::ignore,
                                                  jkj::dragonbox::policy::trailing_zero::ignore);
  const int length = digit_count(decimal.significand);
  const Digits digits = padded_digits(decimal.significand, length);
  const int count = digits.significant();
  // The decimal exponent of the first digit.
  const int exponent = decimal.exponent + length - 1;

  if (exponent < -5 || exponent > 15) {
    // d[.ddd]e(+|-)X; the exponent goes over the padding.
    q[0] = static_cast<char>('0' + digits.first);
    q[1] = '.';
    put_word(q + 2, digits.middle);
    put_word(q + 10, digits.last);
    return put_exponent(count > 1 ? q + count + 1 : q + 1, exponent);
  }
  if (exponent < 0) {
    // 0.0000ddd: the leading zeros in one store, then the digits after them.
    std::memcpy(q, "0.000000", 8);
    char* const first = q + 1 - exponent;
    digits.put(first);
    return first + count;
  }
  // ddd.ddd, or ddd000.0 with the padding as the zeros before and after the
  // point (seventeen digits cover the sixteen whole digits and one more).
  const int whole = exponent + 1;
  digits.put(q);
  open_gap(q + whole);
  q[whole] = '.';
  return q + (count > whole ? count + 1 : whole + 2);
}

}  // namespace bv
