// The plain tokens: what the lexer takes, the reader's careful steps take
// alike (same end, same kind, same value); at their limits it leaves the
// number to them.
#include <gtest/gtest.h>

#include <bit>
#include <string>

#include "bv/engine/rng.h"
#include "bv/json/lexer.h"
#include "bv/json/number.h"
#include "bv/json/reader.h"

namespace bv {
namespace {

// The careful reading of a number followed by `,`: where it ends and its kind,
// or the fault.
std::string careful(const std::string& text) {
  TextReader reader(text);
  NodeKind kind = NodeKind::null;
  Status read = reader.parse_number(kind);
  if (!read.ok()) return "fault";
  return std::to_string(reader.index()) + " kind " + std::to_string(static_cast<int>(kind));
}

// Gives the same "end kind n" text as careful, so that the two readings can be compared as
// strings. On "not plain" the double behind `value` is left as it was.
std::string plain(const std::string& text, double* value = nullptr) {
  PlainNumber number;
  if (!scan_plain_number(text.data(), text.data() + text.size(), number)) return "not plain";
  // The view stops at number.end, so the comma after the number is not part of what is converted.
  if (value != nullptr) *value = plain_number_value(std::string_view(text.data(), number.end - text.data()), number);
  return std::to_string(number.end - text.data()) + " kind " + std::to_string(static_cast<int>(number.kind));
}

// A number the lexer declines passes here without a check, so a caller that needs it taken must
// assert that itself.
void expect_agreement(const std::string& number) {
  const std::string text = number + ",";
  double value = 0.0;
  const std::string taken = plain(text, &value);
  if (taken == "not plain") return;
  EXPECT_EQ(taken, careful(text)) << number;
  // plain gives the kind only inside its text, so the scan runs again to compare the kind itself
  // with number_value's.
  PlainNumber without_value;
  ASSERT_TRUE(scan_plain_number(text.data(), text.data() + text.size(), without_value)) << number;
  EXPECT_EQ(without_value.kind, NodeKind(number_value(number).kind)) << number;
  // Bits are compared because == holds between 0.0 and -0.0 and would miss a lost sign, as in
  // "-0.0".
  EXPECT_EQ(std::bit_cast<std::uint64_t>(value), std::bit_cast<std::uint64_t>(number_value(number).as_double()))
      << number;
}

TEST(Lexer, PlainNumbersEndWhereTheCarefulReadingEnds) {
  // Digit counts matter here: 18 integer digits are taken, while the next test has 19 declined,
  // yet 20 are taken once a fraction follows.
  const char* const taken[] = {"0", "-0", "7", "-7", "0.5", "-0.0", "1e5", "1E+5", "2.5e-3", "123456789012345678",
                               "-123456789012345678", "1.7976931348623157e306", "0.000001e-300", "9.999e306",
                               "12345678901234567890.5", "0.30000000000000004", "5e-324", "1e-999"};
  for (const char* number : taken) {
    // Without this line a declined number would slip through expect_agreement unnoticed.
    EXPECT_NE(plain(std::string(number) + ","), "not plain") << number;
    expect_agreement(number);
  }
}

TEST(Lexer, NumbersAtTheLimitsAreLeftToTheCarefulReading) {
  const char* const left[] = {
      "1234567890123456789",  // more integer digits than every sign fits
      "-1234567890123456789", "1e308", "10e307", "1.5e308", "1e1000",  // near the range, or a long exponent
      "01", "-", "1.", ".5", "1e", "1e+", "-x", "+1"};                   // faults
  for (const char* number : left) EXPECT_EQ(plain(std::string(number) + ","), "not plain") << number;
}

TEST(Lexer, RandomNumbersAgreeWithTheCarefulReading) {
  // The seed is fixed, so a failing number comes up again on the next run; adding or moving a draw
  // changes the numbers after it.
  std::uint64_t state = 0x1e4e7;
  const auto digits = [&](std::uint64_t most) {
    std::string out;
    // The count runs from 1 to `most`, so digits(20) gives integers on both sides of the 18-digit
    // limit.
    const std::uint64_t count = 1 + next_u64(state) % most;
    for (std::uint64_t k = 0; k < count; ++k) out += static_cast<char>('0' + next_u64(state) % 10);
    return out;
  };
  for (int round = 0; round < 20000; ++round) {
    std::string number = next_u64(state) % 3 == 0 ? "-" : "";
    const std::string integer = digits(20);
    // Only one leading zero is dropped: "07" becomes "7", but "007" becomes "07", so a few
    // malformed numbers stay in the mix. A lone "0" is kept.
    number += integer.size() > 1 && integer[0] == '0' ? integer.substr(1) : integer;
    if (next_u64(state) % 2 == 0) number += "." + digits(20);
    if (next_u64(state) % 3 == 0) {
      number += next_u64(state) % 2 == 0 ? "e" : "E";
      if (next_u64(state) % 2 == 0) number += next_u64(state) % 2 == 0 ? "-" : "+";
      // Up to four exponent digits reach far past the range of a double in both directions.
      number += digits(4);
    }
    expect_agreement(number);
  }
}

TEST(Lexer, PlainStringsEndAfterTheirClosingQuote) {
  // The second argument is the index of the opening quote and the result the index just past the
  // closing one: "abc" fills 0 to 4, which gives 5.
  EXPECT_EQ(scan_plain_string(R"("abc",)", 0), 5u);
  EXPECT_EQ(scan_plain_string(R"(x"",)", 1), 3u);
  EXPECT_EQ(scan_plain_string(R"("a\"b")", 0), std::string_view::npos);
  EXPECT_EQ(scan_plain_string("\"a\nb\"", 0), std::string_view::npos);
  EXPECT_EQ(scan_plain_string(R"("abc)", 0), std::string_view::npos);
  // Starts as a kind that no literal has, so the check below shows that the scan wrote it.
  NodeKind kind = NodeKind::real;
  EXPECT_EQ(scan_plain_literal("false,", 0, kind), 5u);
  EXPECT_EQ(kind, NodeKind::false_literal);
  // A declined literal is reported as 0, where a declined string gives npos.
  EXPECT_EQ(scan_plain_literal("nul", 0, kind), 0u);
  EXPECT_EQ(scan_plain_literal("trux", 0, kind), 0u);
}

}  // namespace
}  // namespace bv
