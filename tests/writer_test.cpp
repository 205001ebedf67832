// The JSON writer: the double rule, string escapes, compact objects.
#include <gtest/gtest.h>

#include <cfloat>
#include <charconv>
#include <cmath>
#include <cstring>
#include <random>
#include <string>

#include "bv/engine/checks.h"
#include "bv/json/describe.h"
#include "bv/json/value.h"
#include "bv/json/writer.h"

namespace bv {
namespace {

// Numbers whose decimal exponent lies between -5 and 15 are written out in full, with ".0" added
// to whole ones so that they still read as reals. Negative zero keeps its sign. The last case is
// the nearest double below 1e-5: its exponent is -6, so it already takes the other form.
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

// The exponent always has a sign and is not padded with zeros, and a single-digit mantissa gets no
// ".0": 1e16 becomes "1e+16".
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

// Around the edges of the positional range, against the standard library's
// own shortest fixed and scientific forms.
TEST(DoubleRule, AgreesWithShortestFixedAndScientificForms) {
  // The fixed seed makes every run test the same values.
  std::mt19937_64 generator(99);
  for (int k = 0; k < 100000; ++k) {
    // Three powers of ten past each edge of the positional range, so both forms and both switches
    // between them are met.
    const int decimal_exponent = static_cast<int>(generator() % 27) - 8;  // -8 .. 18
    // The shift leaves 53 random bits, which scale to a fraction in [0,1) and then to a mantissa
    // from 1 up to 10.
    const double mantissa = 1.0 + static_cast<double>(generator() >> 11) * 0x1p-53 * 9.0;
    double value = mantissa * std::pow(10.0, decimal_exponent);
    if (generator() % 8 == 0) value = std::round(value);  // whole numbers too
    if (generator() % 2 == 0) value = -value;

    char scientific[64];
    char* end = std::to_chars(scientific, scientific + sizeof scientific, value, std::chars_format::scientific).ptr;
    const std::string_view sci(scientific, static_cast<std::size_t>(end - scientific));
    const std::size_t e = sci.find('e');
    // The exponent is taken from the printed digits rather than from the one drawn, because
    // rounding may have changed the value; a small one can even become zero.
    const int exponent = std::stoi(std::string(sci.substr(e + 1)));
    std::string expected;
    if (value != 0.0 && (exponent < -5 || exponent > 15)) {
      // The library pads the exponent to two digits. Keeping the text up to the sign and appending
      // the bare number turns "1e-06" into "1e-6".
      expected = std::string(sci.substr(0, e + 2)) + std::to_string(exponent < 0 ? -exponent : exponent);
    } else {
      char fixed[400];
      char* fixed_end = std::to_chars(fixed, fixed + sizeof fixed, value, std::chars_format::fixed).ptr;
      expected.assign(fixed, fixed_end);
      if (expected.find('.') == std::string::npos) expected += ".0";
    }
    ASSERT_EQ(format_double(value), expected) << sci;
  }
}

TEST(DoubleRule, EveryWrittenDoubleReadsBackIdentically) {
  std::mt19937_64 generator(12345);
  for (int k = 0; k < 200000; ++k) {
    // Random bit patterns reach the whole span of exponents, subnormals included, which random
    // decimal values would rarely do. Infinities and NaNs are skipped because JSON has no form for
    // them.
    std::uint64_t bits = generator();
    double value;
    std::memcpy(&value, &bits, sizeof value);
    if (!std::isfinite(value)) continue;
    std::string text = format_double(value);
    double back = 0.0;
    auto result = std::from_chars(text.data(), text.data() + text.size(), back);
    ASSERT_EQ(result.ec, std::errc()) << text;
    // Comparing bytes also catches a lost sign on zero.
    ASSERT_EQ(std::memcmp(&back, &value, sizeof value), 0) << text;
  }
}

TEST(Strings, EscapesAsWritten) {
  std::string out;
  append_json_string(out, std::string("q\"b\\s/\b\t\n\f\r\x01\x1b\x1f\x7f\0\xc3\xa9", 18));
  EXPECT_EQ(out, "\"q\\\"b\\\\s/\\b\\t\\n\\f\\r\\u0001\\u001b\\u001f\x7f\\u0000\xc3\xa9\"");
}

// The writer adds no commas, colons or brackets, so the caller is responsible for a well-formed
// document.
TEST(Writer, PiecesInPlace) {
  JsonWriter writer;
  writer.literal("{\"a\":[");
  writer.uint(18446744073709551615ULL);
  writer.put(',');
  writer.boolean(false);
  writer.literal(",{},[],");
  writer.real(-2.5);
  writer.literal("],\"b\":");
  writer.string("");
  writer.put('}');
  EXPECT_EQ(writer.take(), "{\"a\":[18446744073709551615,false,{},[],-2.5],\"b\":\"\"}");
}

// The writer fills a buffer that grows by doubling and gives back what a
// number did not use; a long document must come out exactly as the pieces
// written one by one, across every growth and whatever was reserved ahead.
TEST(Writer, LongDocumentsMatchTheirPiecesAcrossGrowth) {
  for (std::size_t reserved : {std::size_t{0}, std::size_t{1}, std::size_t{100000}}) {
    JsonWriter writer;
    writer.reserve(reserved);
    std::string expected = "[";
    writer.put('[');
    // Seeded anew for each reserved size, so all three runs write the same document.
    std::mt19937_64 random(7);
    for (int k = 0; k < 5000; ++k) {
      if (k > 0) {
        expected += ',';
        writer.put(',');
      }
      switch (k % 4) {
        case 0: {
          const double value = std::ldexp(static_cast<double>(random() >> 11), -static_cast<int>(random() % 80));
          writer.real(value);
          append_double(expected, value);
          break;
        }
        case 1: {
          // The random shift gives integers of widely varying length, up to 20 digits, so the
          // buffer fills up at many different offsets.
          const std::uint64_t value = random() >> (random() % 64);
          writer.uint(value);
          expected += std::to_string(value);
          break;
        }
        default: {
          // Steps 2 and 3 of every four come here. Only each eighth step writes the plain word;
          // the others hold bytes that grow when escaped, up to six characters for one control
          // byte.
          const std::string text = k % 8 == 2 ? "plain" : std::string("q\"\\\n\x01", 5) + std::to_string(k);
          writer.string(text);
          append_json_string(expected, text);
        }
      }
    }
    writer.put(']');
    expected += ']';
    EXPECT_EQ(writer.take(), expected) << reserved;
  }
}

// Reals are parsed and printed by the double rule, so "0.0000001" is shown as 1e-7, and "-0"
// counts as a real. Strings have quotes and backslashes escaped, but a newline stays raw, unlike
// in the writer.
TEST(Descriptions, AsTypeFaultsPrintThem) {
  EXPECT_EQ(describe(NodeKind::real, "1.0"), "floating point `1.0`");
  EXPECT_EQ(describe(NodeKind::real, "-0"), "floating point `-0.0`");
  EXPECT_EQ(describe(NodeKind::real, "1e20"), "floating point `1e+20`");
  EXPECT_EQ(describe(NodeKind::real, "0.0000001"), "floating point `1e-7`");
  EXPECT_EQ(describe(NodeKind::signed_integer, "-9223372036854775808"), "integer `-9223372036854775808`");
  EXPECT_EQ(describe_string("a\"b\\c\n"), "string \"a\\\"b\\\\c\n\"");
}

// Bounds follow a different rule from doubles in JSON: 1 has no ".0", and 1e-7 is written out
// instead of taking an exponent.
TEST(Bounds, PrintedPlainAndShort) {
  struct Case {
    double value;
    const char* text;
  } cases[] = {{0, "0"}, {1, "1"}, {0.01, "0.01"}, {10, "10"}, {2, "2"}, {-1, "-1"}, {1e-7, "0.0000001"}};
  for (const Case& c : cases) EXPECT_EQ(format_bound(c.value), c.text) << c.text;
}

}  // namespace
}  // namespace bv
