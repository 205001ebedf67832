// The shortest decimal of a double: the fewest significant digits that read
// back as the same double, and among those the nearest to it (ties to even).
//
// The double c * 2^q and the ends of its rounding interval, half a step
// either side, are scaled by 10^-k, k = floor(q * log10(2)), so that the
// interval is between 1 and 10 units wide. In so wide an interval at most
// one multiple of ten lies, and when there is one it is the shortest;
// otherwise the nearest integer to the scaled double is inside and is the
// answer.
//
// The usual steps: one 64 x 128-bit multiply scales the double to 64 bits
// below the unit, and the ends follow from the power itself; the errors are
// far below the margins those steps keep from every integer and half.
// Zero, subnormals, powers of two (a step below half the step above) and
// the doubles within the margins take the exact steps: each of the three
// scaled, rounded to odd with two bits below the unit, which keeps every
// comparison with an integer exact.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>

#include "bv/json/powers_of_ten.h"

namespace bv::decimal {

// significand * 10^exponent; the significand has sixteen or seventeen digits,
// trailing zeros included, or is 0 for zero.
struct Decimal {
  std::uint64_t significand;
  int exponent;
};

inline constexpr std::uint64_t kFractionMask = (std::uint64_t{1} << 52) - 1;
inline constexpr std::uint64_t kHiddenBit = std::uint64_t{1} << 52;
inline constexpr int kExponentBias = 1075;  // q = biased exponent - 1075
// Sixteen-digit significands are padded to seventeen by the writer.
inline constexpr int kPaddedDigits = 17;

// floor(g * x / 2^128), its lowest bit set when anything was cut off.
// Counting the bits just below it as nothing when they are 0 or 1 makes up
// for g standing above the power, by the bound of the method.
inline std::uint64_t scaled_to_odd(const Power128& g, std::uint64_t x) {
  __extension__ using Wide = unsigned __int128;
  const Wide low = static_cast<Wide>(g.low) * x;
  const Wide high = static_cast<Wide>(g.high) * x + static_cast<std::uint64_t>(low >> 64);
  return static_cast<std::uint64_t>(high >> 64) | (static_cast<std::uint64_t>(high) > 1 ? 1 : 0);
}

// The interval's ends and the double, four units to one scaled unit.
struct Scaled {
  std::uint64_t lower;
  std::uint64_t value;
  std::uint64_t upper;
};

inline Scaled scale(std::uint64_t c, int q, int k, std::uint64_t lower_offset) {
  const Power128& g = power_of_ten(-k);
  const int shift = q + floor_log2_pow10(-k) + 1;  // 0..4
  const std::uint64_t four_c = c << 2;
  return {scaled_to_odd(g, (four_c - lower_offset) << shift), scaled_to_odd(g, four_c << shift),
          scaled_to_odd(g, (four_c + 2) << shift)};
}

// The multiple of ten below the upper end, when it is inside; else 0. An
// odd significand's interval excludes its ends.
inline std::uint64_t multiple_of_ten_within(const Scaled& s, std::uint64_t open) {
  const std::uint64_t candidate = (s.upper - open) / 40 * 10;
  return candidate * 4 >= s.lower + open ? candidate : 0;
}

// Every finite double, by exact steps: zero, subnormals and the doubles at
// the margins of the usual steps.
[[gnu::noinline, gnu::cold]] inline Decimal rare_shortest_decimal(std::uint64_t fraction, int biased) {
  if (fraction == 0 && biased == 0) return {0, 0};
  const bool narrower_below = fraction == 0 && biased > 1;
  const std::uint64_t c = biased == 0 ? fraction : fraction | kHiddenBit;
  const int q = biased == 0 ? 1 - kExponentBias : biased - kExponentBias;
  const int k = narrower_below ? floor_log10_three_quarters_pow2(q) : floor_log10_pow2(q);
  const Scaled s = scale(c, q, k, narrower_below ? 1 : 2);
  const std::uint64_t open = c & 1;
  std::uint64_t significand = multiple_of_ten_within(s, open);
  if (significand == 0) {
    // The nearest integer may fall below a narrower lower end: then the
    // one above it.
    const std::uint64_t below = s.value >> 2;
    const std::uint64_t above = below + 1;
    const bool below_in = s.lower + open <= below * 4;
    const bool above_in = above * 4 + open <= s.upper;
    const std::uint64_t past_half = (s.value & 3) + (below & 1);  // above 2: the nearest is above
    significand = below_in && above_in ? (past_half > 2 ? above : below) : below_in ? below : above;
  }
  // Subnormals give fewer digits: bring them to sixteen.
  int exponent = k;
  while (significand < 1000000000000000) {
    significand *= 10;
    exponent -= 1;
  }
  return {significand, exponent};
}

// Fixed point: the scaled double and its interval's ends to 64 bits below
// the unit (four units to one scaled unit, as above) carry errors below
// 2^-62. Where no end lies within 2^-50 of an integer and the double not
// within as much of a half, every comparison below is strict and exact, and
// the open or closed ends no longer matter; else the exact steps decide.
inline constexpr std::uint64_t kNear = std::uint64_t{1} << 14;  // 2^-50 in units of 2^-64

// The power each biased exponent of a double with an even interval scales
// by, shifted by the exponent's part so that every such double scales the
// same way: significand times 2^6 times this, over 2^128, is the double in
// four units to one scaled unit. Up to three bits of the power fall away:
// an error below 2^-66 of a unit.
inline constexpr int kSignificandShift = 6;
// Half a step, two units of the significand's scale, is the power over
// 2^(128 - 6 - 1). Each end is the double plus or minus it with the margin
// taken into the step (120 bits: whole units and 64 bits of fraction), so
// that the ends come out already shifted by the margin for their checks: an
// end then has the units of the true end unless its fraction is below the
// margin, and such an end is near an integer and takes the exact steps.
struct ExponentScale {
  Power128 power;
  std::uint64_t upper_fraction;  // half a step plus the margin
  std::uint64_t lower_fraction;  // half a step less the margin
  std::uint16_t upper_units;
  std::uint16_t lower_units;
  // k + 16, the exponent of the first of seventeen digits, which is what
  // the writer wants: k alone would cost it an addition.
  std::int16_t padded_exponent;
};
inline constexpr int kHalfStepShift = 64 - kSignificandShift + 1;
inline constexpr std::array<ExponentScale, 2048> kScaleOfExponent = [] {
  std::array<ExponentScale, 2048> scales{};
  for (int biased = 1; biased < 2047; ++biased) {
    const int q = biased - kExponentBias;
    const int k = floor_log10_pow2(q);
    const int shift = q + floor_log2_pow10(-k) + 1;  // 1..4
    const Power128 g = kPowersOfTen128[static_cast<std::size_t>(-k - kMinPower)];
    const int drop = 4 - shift;
    const Power128 power = {g.high >> drop, drop == 0 ? g.low : (g.low >> drop) | (g.high << (64 - drop))};
    const std::uint64_t half_fraction = (power.high << (64 - kHalfStepShift)) | (power.low >> kHalfStepShift);
    const auto half_units = static_cast<std::uint32_t>(power.high >> kHalfStepShift);
    const std::uint64_t upper = half_fraction + kNear;
    const std::uint64_t lower = half_fraction - kNear;
    scales[static_cast<std::size_t>(biased)] = {power,
                                                 upper,
                                                 lower,
                                                 static_cast<std::uint16_t>(half_units + (upper < kNear ? 1U : 0U)),
                                                 static_cast<std::uint16_t>(half_units - (half_fraction < kNear ? 1U : 0U)),
                                                 static_cast<std::int16_t>(k + kPaddedDigits - 1)};
  }
  return scales;
}();

// The shortest decimal of a finite double's magnitude bits (sign cleared)
// into `out`, for every double but zero, subnormals, powers of two, and
// those within the margins; false for those.
[[gnu::always_inline]] inline bool shortest_decimal_if_usual(std::uint64_t bits, Decimal& out) {
  __extension__ using Wide = unsigned __int128;
  // The fraction at the top of the word: a shift both tests it and takes
  // it without a mask.
  const std::uint64_t fraction_on_top = bits << 12;
  const auto biased = static_cast<std::size_t>(bits >> 52);
  if (fraction_on_top == 0) [[unlikely]]
    return false;
  // Subnormals find the table's empty entry for 0: its zero power and
  // fractions put the double at an integer, which sends it to the exact steps.
  const ExponentScale& scale = kScaleOfExponent[biased];
  const Power128& g = scale.power;
  // One multiply: the double, scaled, to 64 bits below the unit.
  const std::uint64_t x = (fraction_on_top >> (12 - kSignificandShift)) | (kHiddenBit << kSignificandShift);
  const Wide high_product = static_cast<Wide>(g.high) * x;
  const auto low_product_high = static_cast<std::uint64_t>((static_cast<Wide>(g.low) * x) >> 64);
  const std::uint64_t value_fraction = static_cast<std::uint64_t>(high_product) + low_product_high;
  const std::uint64_t value_units =
      static_cast<std::uint64_t>(high_product >> 64) + (value_fraction < low_product_high ? 1 : 0);
  // The ends, each fraction shifted by the margin: near an integer when
  // below twice the margin.
  const std::uint64_t upper_near = value_fraction + scale.upper_fraction;
  const std::uint64_t upper_units = value_units + scale.upper_units + (upper_near < scale.upper_fraction ? 1 : 0);
  const std::uint64_t lower_near = value_fraction - scale.lower_fraction;
  const std::uint64_t lower_units = value_units - scale.lower_units - (value_fraction < scale.lower_fraction ? 1 : 0);
  // The double's fraction of a scaled unit, from its half, shifted likewise.
  const std::uint64_t past_half_near =
      ((value_units << 62) | (value_fraction >> 2)) - (std::uint64_t{1} << 63) + kNear;
  // One check for the three: the least of them.
  const std::uint64_t nearest_to_integer = std::min(std::min(upper_near, lower_near), past_half_near);
  if (nearest_to_integer < 2 * kNear) [[unlikely]]
    return false;
  // At most one multiple of ten lies within: the one below the upper end,
  // if it is above the lower.
  const std::uint64_t shorter = upper_units / 40 * 10;
  // The interval is symmetric and at least one unit wide: the nearest
  // integer lies inside (no tie, as the double is not near a half).
  const std::uint64_t nearest = (value_units + 2) >> 2;
  // Chosen by a conditional move, not a branch: which one wins is as good
  // as random.
  out = {shorter * 4 > lower_units ? shorter : nearest, scale.padded_exponent - (kPaddedDigits - 1)};
  return true;
}

// The shortest decimal of a finite double's magnitude bits (sign cleared).
inline Decimal shortest_decimal(std::uint64_t bits) {
  Decimal decimal;
  if (shortest_decimal_if_usual(bits, decimal)) return decimal;
  return rare_shortest_decimal(bits & kFractionMask, static_cast<int>(bits >> 52));
}

}  // namespace bv::decimal
