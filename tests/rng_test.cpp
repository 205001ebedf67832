// The SplitMix64 generator.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>

#include "bv/engine/rng.h"

namespace bv {
namespace {

TEST(SplitMix64, MatchesReferenceSequences) {
  const struct {
    std::uint64_t seed;
    std::uint64_t outputs[5];
  } cases[] = {
      {0, {0xe220a8397b1dcdafULL, 0x6e789e6aa1b965f4ULL, 0x06c45d188009454fULL, 0xf88bb8a8724c81ecULL,
           0x1b39896a51a8749bULL}},
      {42, {0xbdd732262feb6e95ULL, 0x28efe333b266f103ULL, 0x47526757130f9f52ULL, 0x581ce1ff0e4ae394ULL,
            0x09bc585a244823f2ULL}},
      // The increment wraps modulo 2^64.
      {0xffffffffffffffffULL, {0xe4d971771b652c20ULL, 0xe99ff867dbf682c9ULL, 0x382ff84cb27281e9ULL,
                               0x6d1db36ccba982d2ULL, 0xb4a0472e578069aeULL}},
  };
  for (const auto& c : cases) {
    // A copy, since next_u64 advances the state it is given and the seed is needed again for the
    // final check and the message.
    std::uint64_t state = c.seed;
    for (std::uint64_t expected : c.outputs) EXPECT_EQ(next_u64(state), expected) << "seed " << c.seed;
    // Five calls add the increment five times; the unsigned product wraps modulo 2^64 just as the
    // repeated additions do.
    EXPECT_EQ(state, c.seed + 5 * 0x9E3779B97F4A7C15ULL);
  }
}

TEST(SplitMix64, StoresTheIncrementedStateFirst) {
  std::uint64_t state = 0;
  (void)next_u64(state);
  EXPECT_EQ(state, 0x9E3779B97F4A7C15ULL);
  state = 0xffffffffffffffffULL;
  (void)next_u64(state);
  // Adding the increment to 2^64-1 wraps to the increment minus one, hence the final 4 instead of
  // 5.
  EXPECT_EQ(state, 0x9E3779B97F4A7C14ULL);
}

TEST(NextUnit, ScalesTheTopBitsOfEachOutput) {
  const std::uint64_t seeds[] = {0, 42, 0xffffffffffffffffULL};
  for (std::uint64_t seed : seeds) {
    std::uint64_t unit_state = seed;
    std::uint64_t raw_state = seed;
    for (int i = 0; i < 5; ++i) {
      // Dropping 11 bits leaves 53, which a double holds exactly, and scaling by 2^-53 loses
      // nothing. Exact equality is therefore justified.
      const double expected = std::ldexp(static_cast<double>(next_u64(raw_state) >> 11), -53);
      EXPECT_EQ(next_unit(unit_state), expected);
      EXPECT_EQ(unit_state, raw_state);
    }
  }
  std::uint64_t state = 0;
  EXPECT_EQ(next_unit(state), 0.8833108082136426);
}

TEST(NextUnit, StaysInsideTheUnitInterval) {
  // States whose next output is all zeros and all ones.
  std::uint64_t lowest = 0x61c8864680b583ebULL;
  // This state plus the increment is exactly 2^64, so it wraps to 0.
  EXPECT_EQ(next_unit(lowest), 0.0);
  std::uint64_t half = 0x2fedf1efce1d5545ULL;
  EXPECT_EQ(next_unit(half), 0.5);
  std::uint64_t highest = 0x31628af67b2131abULL;
  // The top 53 bits are all ones: (2^53-1)/2^53, the largest result possible, still below 1.
  EXPECT_EQ(next_unit(highest), 1.0 - std::ldexp(1.0, -53));
}

}  // namespace
}  // namespace bv
