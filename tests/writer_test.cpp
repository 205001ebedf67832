// The JSON writer: the double rule, string escapes, compact objects.
#include <gtest/gtest.h>

#include <cfloat>
#include <charconv>
#include <cmath>
#include <cstring>
#include <random>
#include <string>

#include "bv/checks.h"
#include "bv/json_value.h"
#include "bv/json_writer.h"

namespace bv {
namespace {

TEST(DoubleRule, PositionalFromMinusFiveToFifteen) {
  struct Case {
    double value;
    const char* text;
  } cases[] = {
      {0.0, "0.0"},
      {-0.0, "-0.0"},
      {0.5, "0.5"},
      {1.0, "1.0"},
      {100.0, "100.0"},
      {0.25, "0.25"},
      {1e-5, "0.00001"},
      {1.5e-5, "0.000015"},
      {123.456, "123.456"},
      {1e15, "1000000000000000.0"},
      {1.2345e15, "1234500000000000.0"},
      {9007199254740991.0, "9007199254740991.0"},
      {0.1 + 0.2, "0.30000000000000004"},
      {std::nextafter(1e-5, 0.0), "9.999999999999999e-6"},
  };
  for (const Case& c : cases) EXPECT_EQ(format_double(c.value), c.text) << c.text;
}

TEST(DoubleRule, ExponentFormOutsideThatRange) {
  struct Case {
    double value;
    const char* text;
  } cases[] = {
      {1e-6, "1e-6"},
      {2.5e-7, "2.5e-7"},
      {-1e-7, "-1e-7"},
      {1e16, "1e+16"},
      {1.5e20, "1.5e+20"},
      {1e100, "1e+100"},
      {5e-324, "5e-324"},
      {DBL_MAX, "1.7976931348623157e+308"},
      {-DBL_MAX, "-1.7976931348623157e+308"},
      {DBL_MIN, "2.2250738585072014e-308"},
      {18446744073709551616.0, "1.8446744073709552e+19"},
  };
  for (const Case& c : cases) EXPECT_EQ(format_double(c.value), c.text) << c.text;
}

TEST(DoubleRule, EveryWrittenDoubleReadsBackIdentically) {
  std::mt19937_64 generator(12345);
  for (int k = 0; k < 200000; ++k) {
    std::uint64_t bits = generator();
    double value;
    std::memcpy(&value, &bits, sizeof value);
    if (!std::isfinite(value)) continue;
    std::string text = format_double(value);
    double back = 0.0;
    auto result = std::from_chars(text.data(), text.data() + text.size(), back);
    ASSERT_EQ(result.ec, std::errc()) << text;
    ASSERT_EQ(std::memcmp(&back, &value, sizeof value), 0) << text;
  }
}

TEST(Strings, EscapesAsWritten) {
  std::string out;
  append_json_string(out, std::string("q\"b\\s/\b\t\n\f\r\x01\x1b\x1f\x7f\0\xc3\xa9", 18));
  EXPECT_EQ(out, "\"q\\\"b\\\\s/\\b\\t\\n\\f\\r\\u0001\\u001b\\u001f\x7f\\u0000\xc3\xa9\"");
}

TEST(Writer, CompactWithCommasInPlace) {
  std::string out;
  JsonWriter writer(out);
  writer.begin_object();
  writer.key("a");
  writer.begin_array();
  writer.uint(18446744073709551615ULL);
  writer.boolean(false);
  writer.begin_object();
  writer.end_object();
  writer.begin_array();
  writer.end_array();
  writer.real(-2.5);
  writer.end_array();
  writer.key("b");
  writer.string("");
  writer.end_object();
  EXPECT_EQ(out, "{\"a\":[18446744073709551615,false,{},[],-2.5],\"b\":\"\"}");
}

TEST(Descriptions, AsTypeFaultsPrintThem) {
  EXPECT_EQ(describe_real(1.0), "floating point `1.0`");
  EXPECT_EQ(describe_real(-0.0), "floating point `-0.0`");
  EXPECT_EQ(describe_real(1e20), "floating point `1e+20`");
  EXPECT_EQ(describe_real(1e-7), "floating point `1e-7`");
  EXPECT_EQ(describe_signed(INT64_MIN), "integer `-9223372036854775808`");
  EXPECT_EQ(describe_string("a\"b\\c\n"), "string \"a\\\"b\\\\c\n\"");
}

TEST(Bounds, PrintedPlainAndShort) {
  struct Case {
    double value;
    const char* text;
  } cases[] = {{0, "0"}, {1, "1"}, {0.01, "0.01"}, {10, "10"}, {2, "2"}, {-1, "-1"}, {1e-7, "0.0000001"}};
  for (const Case& c : cases) EXPECT_EQ(format_bound(c.value), c.text) << c.text;
}

}  // namespace
}  // namespace bv
