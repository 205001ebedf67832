#include "bv/json/digits.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "bv/json/shortest_decimal.h"

#if defined(__SSE2__) && !defined(BV_PORTABLE_DIGITS)
#include <emmintrin.h>
#include <x86intrin.h>  // _bit_scan_reverse
#define BV_SSE2_DIGITS 1
#endif

namespace bv {

namespace {

constexpr std::uint64_t kTenToTheEighth = 100000000;

// Each step below takes a quotient v / d as (v * m) >> s, m being 2^s / d
// rounded up. The error v * (m * d - 2^s) / (d * 2^s) stays below 1 / d, so
// the quotient is exact, for every v below the limit when this holds:
constexpr bool exact_quotients(std::uint64_t divisor, std::uint64_t multiplier, int shift, std::uint64_t limit) {
  const std::uint64_t scale = std::uint64_t{1} << shift;
  return multiplier * divisor >= scale && (multiplier * divisor - scale) * limit < scale;
}
constexpr std::uint32_t kByTenThousand = 3518437209;  // eight digits into fours
constexpr int kByTenThousandShift = 45;
constexpr std::uint16_t kByHundred = 5243;  // fours into pairs: a high half, then a shift by 3
constexpr int kByHundredShift = 19;
constexpr std::uint16_t kByTen = 6554;  // pairs into digits: a high half
constexpr std::uint64_t kFirstOfNine = 1441151881;  // nine digits into the first and eight
constexpr int kFirstOfNineShift = 57;
static_assert(exact_quotients(kTenToTheEighth, kFirstOfNine, kFirstOfNineShift, 10 * kTenToTheEighth));
static_assert(exact_quotients(10000, kByTenThousand, kByTenThousandShift, kTenToTheEighth));
static_assert(exact_quotients(100, kByHundred, kByHundredShift, 10000));
static_assert(exact_quotients(10, kByTen, 16, 100));

#if BV_SSE2_DIGITS

// Sixteen digit characters, in text order.
using SixteenDigits = __m128i;

void put_sixteen(char* at, SixteenDigits digits) { _mm_storeu_si128(reinterpret_cast<__m128i*>(at), digits); }

// The digits of the two values below 10^8 in the low 32 bits of each half
// of `eights` (the high bits are not read), leading zeros included, in three
// steps over both at once, each remainder beside its quotient: each value
// into two fours (32-bit lanes), each four into two pairs (16-bit lanes),
// each pair into two digits (bytes).
SixteenDigits sixteen_digits(__m128i eights) {
  // Kept from the compiler, which would otherwise trade each multiply by
  // a constant for a longer run of shifts and adds.
  __m128i hundreds = _mm_set1_epi16(100);
  __m128i tens_and_units = _mm_set1_epi16(10 * 256 - 1);
  asm("" : "+x"(hundreds), "+x"(tens_and_units));
  const __m128i upper_fours = _mm_srli_epi64(
      _mm_mul_epu32(eights, _mm_set1_epi32(static_cast<int>(kByTenThousand))), kByTenThousandShift);
  const __m128i lower_fours = _mm_sub_epi32(eights, _mm_mul_epu32(upper_fours, _mm_set1_epi32(10000)));
  const __m128i fours = _mm_or_si128(upper_fours, _mm_slli_epi64(lower_fours, 32));
  const __m128i upper_pairs =
      _mm_srli_epi16(_mm_mulhi_epu16(fours, _mm_set1_epi16(static_cast<short>(kByHundred))), kByHundredShift - 16);
  const __m128i lower_pairs = _mm_sub_epi16(fours, _mm_mullo_epi16(upper_pairs, hundreds));
  const __m128i pairs = _mm_or_si128(upper_pairs, _mm_slli_epi32(lower_pairs, 16));
  // The tens digit in the low byte and the units digit in the high one,
  // in one step: pair * 256 - tens * (10 * 256 - 1), modulo 2^16.
  const __m128i upper_digits = _mm_mulhi_epu16(pairs, _mm_set1_epi16(static_cast<short>(kByTen)));
  const __m128i digits = _mm_sub_epi16(_mm_slli_epi16(pairs, 8), _mm_mullo_epi16(upper_digits, tens_and_units));
  return _mm_or_si128(digits, _mm_set1_epi8('0'));
}

__m128i pair_of(std::uint64_t first, std::uint64_t second) {
  return _mm_unpacklo_epi64(_mm_cvtsi64_si128(static_cast<long long>(first)),
                            _mm_cvtsi64_si128(static_cast<long long>(second)));
}

SixteenDigits sixteen_digits(std::uint64_t high, std::uint64_t low) { return sixteen_digits(pair_of(high, low)); }

// How many of the sixteen lead up to the last that is not '0'.
unsigned up_to_last_nonzero(SixteenDigits digits) {
  // Digit characters compare as signed bytes all the same.
  const auto nonzero = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpgt_epi8(digits, _mm_set1_epi8('0'))));
  // The highest bit of the nonzero digits' mask with one more bit below
  // it: the mask is never empty, so it takes no branch.
  return static_cast<unsigned>(_bit_scan_reverse(static_cast<int>(nonzero * 2 + 1)));
}

// The sixteen digits after the first of a padded significand: the
// remainders of high and padded by 10^8, both at once and modulo 2^32, as
// both lie below it.
SixteenDigits digits_after_first(std::uint64_t first, std::uint64_t high, std::uint64_t padded) {
  __m128i minuends = pair_of(high, padded);
  asm("" : "+x"(minuends));  // high moves across once, not into both pairs
  const __m128i quotients = _mm_unpacklo_epi64(_mm_cvtsi64_si128(static_cast<long long>(first)), minuends);
  const __m128i subtrahends = _mm_mul_epu32(quotients, _mm_set1_epi32(static_cast<int>(kTenToTheEighth)));
  return sixteen_digits(_mm_sub_epi32(minuends, subtrahends));
}

#else

struct SixteenDigits {
  std::uint64_t high;
  std::uint64_t low;
};

void put_sixteen(char* at, SixteenDigits digits) {
  std::memcpy(at, &digits.high, 8);
  std::memcpy(at + 8, &digits.low, 8);
}

// The eight digits of value < 10^8 as text, in lanes of one word: into
// fours, pairs and digits, each remainder taking its quotient's place.
std::uint64_t eight_digits(std::uint64_t value) {
  const std::uint64_t upper_fours = (value * kByTenThousand) >> kByTenThousandShift;
  const std::uint64_t fours = (value << 32) - upper_fours * ((10000ULL << 32) - 1);
  const std::uint64_t upper_pairs = ((fours * kByHundred) >> kByHundredShift) & 0x0000007F0000007FULL;
  const std::uint64_t pairs = (fours << 16) - upper_pairs * ((100ULL << 16) - 1);
  // Within 16-bit lanes the product must stay below 2^16: a smaller multiplier.
  constexpr std::uint64_t kByTenInLanes = 103;
  static_assert(exact_quotients(10, kByTenInLanes, 10, 100) && kByTenInLanes * 99 < 0x10000);
  const std::uint64_t tens = ((pairs * kByTenInLanes) >> 10) & 0x000F000F000F000FULL;
  std::uint64_t text = ((pairs << 8) - tens * ((10ULL << 8) - 1)) | 0x3030303030303030ULL;
  if constexpr (std::endian::native == std::endian::big) text = __builtin_bswap64(text);
  return text;
}

SixteenDigits sixteen_digits(std::uint64_t high, std::uint64_t low) { return {eight_digits(high), eight_digits(low)}; }

// How many of a word's eight digits lead up to the last that is not '0'.
unsigned up_to_last_nonzero(std::uint64_t text) {
  const std::uint64_t nonzero = text ^ 0x3030303030303030ULL;
  if constexpr (std::endian::native == std::endian::big) return nonzero == 0 ? 0 : 8 - std::countr_zero(nonzero) / 8;
  return (std::bit_width(nonzero) + 7) / 8;
}

// How many of the sixteen lead up to the last that is not '0'.
unsigned up_to_last_nonzero(SixteenDigits digits) {
  const unsigned in_low = up_to_last_nonzero(digits.low);
  return in_low != 0 ? 8 + in_low : up_to_last_nonzero(digits.high);
}

// The sixteen digits after the first of a padded significand.
SixteenDigits digits_after_first(std::uint64_t first, std::uint64_t high, std::uint64_t padded) {
  return sixteen_digits(high - first * kTenToTheEighth, padded - high * kTenToTheEighth);
}

#endif

// A significand's digits padded with zeros to seventeen: the first digit and
// sixteen more. Every layout stores them at fixed offsets; the padding
// either falls beyond the end of the text or is the zeros the rule wants.
struct Digits {
  char first;
  SixteenDigits rest;

  void put(char* at) const {
    at[0] = first;
    put_sixteen(at + 1, rest);
  }
  // The significant digits after the first (which is never 0). Unsigned
  // and a word wide, it moves a pointer as it is, and each layout adds its
  // own constant to it in the same step.
  std::size_t after_first() const { return up_to_last_nonzero(rest); }
};

// The digits of a significand already padded to seventeen.
Digits padded_digits(std::uint64_t padded) {
  const std::uint64_t high = padded / kTenToTheEighth;  // < 10^9
  const std::uint64_t first = (high * kFirstOfNine) >> kFirstOfNineShift;
  return {static_cast<char>('0' + first), digits_after_first(first, high, padded)};
}

// Moves the 16 bytes at `from` one place on, leaving a gap for the point:
// one load and one store, whatever the number of digits after the point.
void open_gap(char* from) {
  char block[16];
  std::memcpy(block, from, sizeof block);
  std::memcpy(from + 1, block, sizeof block);
}

// The largest magnitude of a double's decimal exponent.
constexpr int kMaxExponent = 324;

// Each exponent's text, "e+X" or "e-X", in the first five bytes and its
// length in the last: one load and one store, without a branch.
struct ExponentText {
  char text[8];
};
constexpr std::array<ExponentText, 2 * kMaxExponent + 1> kExponentTexts = [] {
  std::array<ExponentText, 2 * kMaxExponent + 1> texts{};
  for (int exponent = -kMaxExponent; exponent <= kMaxExponent; ++exponent) {
    char* text = texts[static_cast<std::size_t>(exponent + kMaxExponent)].text;
    int magnitude = exponent < 0 ? -exponent : exponent;
    const int digits = magnitude >= 100 ? 3 : magnitude >= 10 ? 2 : 1;
    text[0] = 'e';
    text[1] = exponent < 0 ? '-' : '+';
    for (int k = digits; k > 0; --k) {
      text[1 + k] = static_cast<char>('0' + magnitude % 10);
      magnitude /= 10;
    }
    text[7] = static_cast<char>(2 + digits);
  }
  return texts;
}();

char* put_exponent(char* at, int exponent) {
  const ExponentText& entry = kExponentTexts[static_cast<std::size_t>(exponent + kMaxExponent)];
  std::memcpy(at, entry.text, sizeof entry.text);
  return at + entry.text[7];
}

}  // namespace

void write_sixteen_digits(char* at, std::uint32_t high, std::uint32_t low) {
  put_sixteen(at, sixteen_digits(high, low));
}

namespace {

// What the text of a nonzero double is made of, before its digits: the
// significand padded to seventeen digits (trailing zeros and all), the
// decimal exponent of the first.
struct Shortest {
  std::uint64_t padded;
  int exponent;
  bool negative;
};

constexpr std::uint64_t kTenToTheSixteenth = 10000000000000000;
constexpr std::uint64_t kSignBit = std::uint64_t{1} << 63;

std::uint64_t magnitude_bits(double value) { return std::bit_cast<std::uint64_t>(value) & ~kSignBit; }

Shortest shortest_of(double value, decimal::Decimal decimal) {
  // Sixteen digits or seventeen: one more zero pads the first. A multiply
  // by 10 or 1 rather than a branch, which would go either way by the
  // binade on scores and probabilities; kept from the compiler, which would
  // turn it back into one. The sign of the difference says which (the
  // significand is below 2^63).
  std::uint64_t sixteen = (decimal.significand - kTenToTheSixteenth) >> 63;
  asm("" : "+r"(sixteen));
  return {decimal.significand * (1 + 9 * sixteen), decimal.exponent + 16 - static_cast<int>(sixteen),
          (std::bit_cast<std::uint64_t>(value) & kSignBit) != 0};
}

[[gnu::always_inline]] inline char* lay_out(char* at, const Shortest& shortest, const Digits& digits) {
  // The sign is stored either way and passed over only when there is one:
  // scores are as often negative as not.
  *at = '-';
  char* q = at + (shortest.negative ? 1 : 0);
  const std::size_t after_first = digits.after_first();
  const int exponent = shortest.exponent;
  if (exponent < -5 || exponent > 15) {
    // d[.ddd]e(+|-)X; the exponent goes over the padding.
    q[0] = digits.first;
    q[1] = '.';
    put_sixteen(q + 2, digits.rest);
    return put_exponent(after_first > 0 ? q + 2 + after_first : q + 1, exponent);
  }
  if (exponent < 0) {
    // 0.0000ddd: the leading zeros in one store, then the digits after them.
    std::memcpy(q, "0.000000", 8);
    char* const before_first = q - exponent;
    digits.put(before_first + 1);
    return before_first + 2 + after_first;
  }
  // ddd.ddd, or ddd000.0 with the padding as the zeros before and after the
  // point (seventeen digits cover the sixteen whole digits and one more).
  const auto whole = static_cast<std::size_t>(exponent) + 1;
  digits.put(q);
  open_gap(q + whole);
  q[whole] = '.';
  return q + 2 + std::max(after_first, whole);
}

// Zero, powers of two, subnormals and the doubles at the margins of the
// usual steps: out of line, so that the usual path calls nothing and saves
// no registers.
[[gnu::noinline]] char* write_rare_double(char* at, double value) {
  if (magnitude_bits(value) == 0) {
    char* const q = at + (std::signbit(value) ? 1 : 0);
    std::memcpy(at, "-0.0", 4);
    std::memcpy(q, "0.0", 3);
    return q + 3;
  }
  const Shortest parts = shortest_of(value, decimal::shortest_decimal(magnitude_bits(value)));
  return lay_out(at, parts, padded_digits(parts.padded));
}

}  // namespace

// Flattened: the shortest decimal and the functions above inlined into one body.
[[gnu::flatten]] char* write_double(char* at, double value) {
  decimal::Decimal decimal;
  if (!decimal::shortest_decimal_if_usual(magnitude_bits(value), decimal)) [[unlikely]]
    return write_rare_double(at, value);
  const Shortest parts = shortest_of(value, decimal);
  return lay_out(at, parts, padded_digits(parts.padded));
}

// One after the other: the two chains of dependent multiplies overlap all
// the same, and each keeps its registers.
[[gnu::flatten]] DoubleEnds write_double_pair(char* at, double first, std::size_t gap, double second) {
  char* const first_end = write_double(at, first);
  return {first_end, write_double(first_end + gap, second)};
}

}  // namespace bv
