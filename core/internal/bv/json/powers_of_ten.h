// Powers of ten to 128 bits, for scaling a double into decimal: 10^e for
// every e a double's scaling needs, as g * 2^(floor(e * log2(10)) - 127)
// with g in [2^127, 2^128) one above its floor, so never below the power.
// The table is worked out at compile time from exact integers.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace bv::decimal {

// floor(e * log2(10)) for |e| <= 400.
constexpr int floor_log2_pow10(int e) { return (e * 1741647) >> 19; }
// floor(q * log10(2)) and floor(q * log10(2) + log10(3/4)) for |q| <= 1100.
constexpr int floor_log10_pow2(int q) { return (q * 315653) >> 20; }
constexpr int floor_log10_three_quarters_pow2(int q) { return (q * 315653 - 131237) >> 20; }

struct Power128 {
  std::uint64_t high;
  std::uint64_t low;
};

// A double scales by 10^-k with k = floor(q * log10(2)) (or the three
// quarters form) for binary exponents q from -1074 to 971.
inline constexpr int kMinPower = -292;
inline constexpr int kMaxPower = 324;

namespace detail {

// Unsigned integers of up to 36 words of 32 bits, least significant first:
// enough for 2^1130 and for 10^324.
struct Big {
  static constexpr int kWords = 36;
  std::array<std::uint32_t, kWords> word{};

  constexpr void times_ten() {
    std::uint64_t carry = 0;
    for (std::uint32_t& w : word) {
      const std::uint64_t product = std::uint64_t{w} * 10 + carry;
      w = static_cast<std::uint32_t>(product);
      carry = product >> 32;
    }
  }
  // Floor division: floor(floor(x / 10) / 10) is floor(x / 100), so
  // repeated steps stay exact.
  constexpr void divide_by_ten() {
    std::uint64_t remainder = 0;
    for (int i = kWords - 1; i >= 0; --i) {
      const std::uint64_t part = (remainder << 32) | word[static_cast<std::size_t>(i)];
      word[static_cast<std::size_t>(i)] = static_cast<std::uint32_t>(part / 10);
      remainder = part % 10;
    }
  }
  constexpr std::uint32_t bits_from(int at) const {  // the 32 bits from bit `at` up
    if (at <= -32) return 0;
    if (at < 0) return word[0] << -at;
    const auto index = static_cast<std::size_t>(at / 32);
    const int shift = at % 32;
    const std::uint64_t low = index < kWords ? word[index] : 0;
    const std::uint64_t high = index + 1 < kWords ? word[index + 1] : 0;
    return static_cast<std::uint32_t>(((high << 32) | low) >> shift);
  }
  // floor(x / 2^at) for a quotient below 2^128 (a shift left for a negative at).
  constexpr Power128 top_from(int at) const {
    return {(std::uint64_t{bits_from(at + 96)} << 32) | bits_from(at + 64),
            (std::uint64_t{bits_from(at + 32)} << 32) | bits_from(at)};
  }
};

constexpr Power128 one_above(Power128 p) {
  p.low += 1;
  if (p.low == 0) p.high += 1;
  return p;
}

// 2^kStart lies above every 2^(127 - floor(e * log2(10))) * 10^-e needed.
constexpr int kStart = 1120;

constexpr std::array<Power128, kMaxPower - kMinPower + 1> make_powers() {
  std::array<Power128, kMaxPower - kMinPower + 1> powers{};
  Big power;  // 10^e for e = 0, 1, ...
  power.word[0] = 1;
  for (int e = 0; e <= kMaxPower; ++e) {
    // floor(10^e * 2^(127 - beta)) with beta = floor(log2(10^e)).
    powers[static_cast<std::size_t>(e - kMinPower)] = one_above(power.top_from(floor_log2_pow10(e) - 127));
    power.times_ten();
  }
  Big scaled;  // floor(2^kStart / 10^m) for m = 1, 2, ...
  scaled.word[kStart / 32] = std::uint32_t{1} << (kStart % 32);
  for (int m = 1; m <= -kMinPower; ++m) {
    scaled.divide_by_ten();
    // floor(2^(127 - beta) / 10^m) with beta = floor(log2(10^-m)).
    powers[static_cast<std::size_t>(-m - kMinPower)] =
        one_above(scaled.top_from(kStart - 127 + floor_log2_pow10(-m)));
  }
  return powers;
}

constexpr bool all_normalized(const std::array<Power128, kMaxPower - kMinPower + 1>& powers) {
  for (const Power128& p : powers) {
    if ((p.high >> 63) == 0) return false;
  }
  return true;
}

}  // namespace detail

inline constexpr std::array<Power128, kMaxPower - kMinPower + 1> kPowersOfTen128 = detail::make_powers();
// Each power's 128 bits begin with its leading one: the log approximation
// and the exact integers agree on every exponent.
static_assert(detail::all_normalized(kPowersOfTen128));

inline const Power128& power_of_ten(int e) { return kPowersOfTen128[static_cast<std::size_t>(e - kMinPower)]; }

}  // namespace bv::decimal
