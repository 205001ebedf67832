// Shortest double digits: the fast writer against the standard library's
// shortest form laid out by the same rule, and every text read back.
#include <gtest/gtest.h>

#include <bit>
#include <cfloat>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "bv/json/digits.h"
#include "bv/json/recent_doubles.h"
#include "bv/engine/rng.h"
#include "double_rule_reference.h"

namespace bv {
namespace {

std::string hex_bits(double value) {
  char text[24];
  std::snprintf(text, sizeof text, "0x%016llx", static_cast<unsigned long long>(std::bit_cast<std::uint64_t>(value)));
  return text;
}

// The writer's text equals the reference's and reads back as the same bits.
::testing::AssertionResult written_as_reference(double value) {
  char ours[kMaxDoubleText];
  const std::string_view written(ours, static_cast<std::size_t>(write_double(ours, value) - ours));
  char theirs[reference::kMaxText];
  const std::string_view expected(theirs, static_cast<std::size_t>(reference::write_double(theirs, value) - theirs));
  if (written != expected) {
    return ::testing::AssertionFailure() << hex_bits(value) << " written as " << written << ", expected "
                                         << expected;
  }
  double back = 0.0;
  const auto result = std::from_chars(written.data(), written.data() + written.size(), back);
  if (result.ec != std::errc() || result.ptr != written.data() + written.size() ||
      std::bit_cast<std::uint64_t>(back) != std::bit_cast<std::uint64_t>(value)) {
    return ::testing::AssertionFailure() << hex_bits(value) << " written as " << written << " reads back as "
                                         << hex_bits(back);
  }
  return ::testing::AssertionSuccess();
}

// The value, its neighbours on either side and the negations of all three.
void expect_neighbourhood_as_reference(double value) {
  for (double v : {value, std::nextafter(value, 0.0), std::nextafter(value, INFINITY)}) {
    if (!std::isfinite(v)) continue;
    EXPECT_TRUE(written_as_reference(v));
    EXPECT_TRUE(written_as_reference(-v));
  }
}

double from_text(const char* text) {
  double value = 0.0;
  std::from_chars(text, text + std::char_traits<char>::length(text), value);
  return value;
}

TEST(DoubleDigits, EdgesOfTheRuleAndHardCases) {
  const double values[] = {
      0.0,
      // Where positional notation starts and ends.
      1e-5, 1e-6, 9.99999e-6, 1.00001e-5, 1e15, 1e16, 9.999999999999999e15, 9999999999999998.0,
      1.0000000000000001e15, 123456789012345.6, 1234567890123456.0, 12345678901234567.0,
      // The extremes of the format.
      5e-324, 1e-323, 2.2250738585072009e-308, 2.2250738585072014e-308, DBL_MIN, DBL_MAX, DBL_EPSILON,
      // Integers about 2^53, where the spacing grows to two.
      9007199254740991.0, 9007199254740992.0, from_text("9007199254740993"), 18014398509481984.0,
      // Familiar values with long expansions, and shortest forms of 17 digits.
      0.1, 0.2, 0.3, 1.0 / 3.0, 2.0 / 3.0, 0.1 + 0.2, 1.7976931348623157e308, 5.0e-324,
      1.2345678901234567e-7, 9.5000000000000001e-6, 4.9406564584124654e-324,
      1.7976931348623155e308, 8.98846567431158e307, 3.0517578125e-5, 123.456, 100.0, 0.5, 1.0, 2.0,
      // Exponents of one, two and three digits on both sides.
      1.5e-7, 1e-10, 1e-99, 1e-100, 1e17, 1e99, 1e100, 1e308, 2.5e-7, 1.5e20,
  };
  for (double value : values) expect_neighbourhood_as_reference(value);
}

TEST(DoubleDigits, EveryPowerOfTwoAndOfTen) {
  for (int e = -1074; e <= 1023; ++e) expect_neighbourhood_as_reference(std::ldexp(1.0, e));
  for (int e = -323; e <= 308; ++e) {
    const std::string text = "1e" + std::to_string(e);
    expect_neighbourhood_as_reference(from_text(text.c_str()));
  }
}

// The digit step over every input it takes: the high half counts up from
// 00000000 and the low half down from 99999999, like two odometers.
TEST(DoubleDigits, SixteenDigitsOfEveryEightDigitValue) {
  constexpr std::uint32_t kEightDigitValues = 100000000;
  char expected[17] = "0000000099999999";
  for (std::uint32_t v = 0; v < kEightDigitValues; ++v) {
    char text[16];
    write_sixteen_digits(text, v, kEightDigitValues - 1 - v);
    if (std::memcmp(text, expected, sizeof text) != 0) {
      FAIL() << v << " and " << kEightDigitValues - 1 - v << " written as " << std::string_view(text, sizeof text)
             << ", expected " << expected;
    }
    for (int k = 7; k >= 0 && ++expected[k] > '9'; --k) expected[k] = '0';
    for (int k = 15; k >= 8 && --expected[k] < '0'; --k) expected[k] = '9';
  }
}

// Uniform bit patterns: nearly all have 16 or 17 digits and a decimal
// exponent far outside the positional range.
TEST(DoubleDigits, RandomBitPatterns) {
  std::uint64_t state = 0x5eed0001;
  for (int k = 0; k < 1000000; ++k) {
    const double value = std::bit_cast<double>(next_u64(state));
    if (!std::isfinite(value)) continue;
    ASSERT_TRUE(written_as_reference(value));
  }
}

// Subnormals, whose exponent field is 0, of every size: the usual steps
// must hand each of them to the exact ones.
TEST(DoubleDigits, RandomSubnormals) {
  std::uint64_t state = 0x5eed0005;
  for (int k = 0; k < 100000; ++k) {
    const std::uint64_t random = next_u64(state);
    const std::uint64_t fraction = (random & 0xfffffffffffffULL) >> (random >> 58);  // 52 to 0 bits
    ASSERT_TRUE(written_as_reference(std::bit_cast<double>(fraction | (random & 0x8000000000000000ULL))));
  }
}

// Random significands with binary exponents that give decimal exponents
// about -8..18: the positional forms and the switch to exponent form.
TEST(DoubleDigits, RandomValuesAroundThePositionalRange) {
  std::uint64_t state = 0x5eed0002;
  for (int k = 0; k < 200000; ++k) {
    const std::uint64_t random = next_u64(state);
    const std::uint64_t biased_exponent = 1023 - 27 + (random >> 52) % 90;
    const double value = std::bit_cast<double>((random & 0x800fffffffffffffULL) | (biased_exponent << 52));
    ASSERT_TRUE(written_as_reference(value));
  }
}

// The doubles the engine writes most: scores anywhere in [-1, 1] and
// probabilities in (0, 1], the small ones too.
TEST(DoubleDigits, RandomScoresAndProbabilities) {
  std::uint64_t state = 0x5eed0004;
  for (int k = 0; k < 500000; ++k) {
    const double unit = next_unit(state);
    ASSERT_TRUE(written_as_reference(2.0 * unit - 1.0));
    ASSERT_TRUE(written_as_reference(1.0 / (1.0 + std::exp(40.0 * (unit - 0.5)))));
  }
}

// Short decimals, as configurations and rewards tend to be: few digits and
// trailing zeros for the writer to drop, at every decimal exponent that
// matters for the layout.
TEST(DoubleDigits, RandomShortDecimals) {
  std::uint64_t state = 0x5eed0003;
  for (int k = 0; k < 200000; ++k) {
    const std::uint64_t random = next_u64(state);
    const std::uint64_t digits = (random >> 8) % 1000000 + 1;
    const int exponent = static_cast<int>(random % 64) - 32;
    const std::string text = std::to_string(digits) + "e" + std::to_string(exponent);
    ASSERT_TRUE(written_as_reference(from_text(text.c_str()))) << text;
  }
}

// Two doubles written in one call are the texts write_double gives each,
// the second at its gap after the first, over every kind of text and gaps
// from none (where the first's spare stores fall on the second) up.
TEST(DoubleDigits, PairsAsTwoSingleDoubles) {
  const std::vector<double> kinds = {0.0, -0.0, 5e-324, -1e-7, 0.000123, 0.5, -1.0, 123456.789, 1e15, 9.5e15,
                                     1e16, -1.7976931348623157e308};
  const std::vector<std::size_t> gaps = {0, 1, 7, 31, 64};
  std::uint64_t state = 0x5eed0005;
  for (int k = 0; k < 200000; ++k) {
    const auto pick = [&] {
      const std::uint64_t random = next_u64(state);
      switch (random % 4) {
        case 0:
          return kinds[(random >> 8) % kinds.size()];
        case 1:
          return 2.0 * next_unit(state) - 1.0;
        default: {
          const double value = std::bit_cast<double>(next_u64(state));
          return std::isfinite(value) ? value : 1.0;
        }
      }
    };
    const double first = pick();
    const double second = pick();
    const std::size_t gap = gaps[static_cast<std::size_t>(k) % gaps.size()];
    char expected_first[kMaxDoubleText];
    char expected_second[kMaxDoubleText];
    const std::string_view want_first(expected_first,
                                      static_cast<std::size_t>(write_double(expected_first, first) - expected_first));
    const std::string_view want_second(
        expected_second, static_cast<std::size_t>(write_double(expected_second, second) - expected_second));
    char text[2 * kMaxDoubleText + 64];
    const DoubleEnds ends = write_double_pair(text, first, gap, second);
    const std::string_view got_first(text, static_cast<std::size_t>(ends.first - text));
    char* const second_at = ends.first + gap;
    const std::string_view got_second(second_at, static_cast<std::size_t>(ends.second - second_at));
    ASSERT_EQ(got_first, want_first) << hex_bits(first) << " then " << hex_bits(second) << ", gap " << gap;
    ASSERT_EQ(got_second, want_second) << hex_bits(first) << " then " << hex_bits(second) << ", gap " << gap;
  }
}

}  // namespace
}  // namespace bv

namespace bv {
namespace {

// The texts kept for doubles written before are the writer's own, through
// repeats, collisions between slots and the longest texts of the rule.
TEST(RecentDoubles, GiveTheWritersTexts) {
  std::vector<double> pool = {0.0, -0.0, 1.0, 0.5, -1.0, 5e-324, -1.7976931348623157e308, 1e16, 1e15,
                              123456789012345.67, -0.000012345678901234567, -1.2345678901234567e-300};
  std::uint64_t state = 0x5eed0002;
  while (pool.size() < 200) {
    const double value = std::bit_cast<double>(next_u64(state));
    if (std::isfinite(value)) pool.push_back(pool.size() % 2 == 0 ? value : next_unit(state));
  }
  RecentDoubles recent;
  for (int k = 0; k < 20000; ++k) {
    const double value = pool[next_u64(state) % (k % 3 == 0 ? pool.size() : 4)];
    char expected[kMaxDoubleText];
    const std::string_view want(expected, static_cast<std::size_t>(write_double(expected, value) - expected));
    char text[kMaxDoubleText];
    const std::string_view got(text, static_cast<std::size_t>(recent.write(text, value) - text));
    ASSERT_EQ(got, want) << hex_bits(value);
  }
}

}  // namespace
}  // namespace bv
