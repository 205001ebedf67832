// The addon's reader of choose answers: the library's one shape is read in
// full, and every other text is reported as not that shape.
#include "decision_fields.h"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <string_view>
#include <vector>

namespace {

// Room for four entries, 5 + 4 * 3 = 17 numbers, one entry more than kDecision holds.
constexpr std::size_t kCapacity = bv_node::decision_head_fields + 4 * bv_node::fields_per_probability;

// Prefilled with 99, so an expected -1, 0 or count must have been written by read_decision.
std::vector<double> read(const std::string &text, std::size_t capacity = kCapacity) {
  std::vector<double> fields(capacity, 99.0);
  bv_node::read_decision(text.c_str(), fields.data(), capacity);
  return fields;
}

std::string_view slice(const std::string &text, double from, double to) {
  return std::string_view(text).substr(static_cast<std::size_t>(from), static_cast<std::size_t>(to - from));
}

// The names cover a hyphen, an underscore, a digit and a capital; the id is 2^53 - 2, the largest
// the library writes; the values include an exponent.
const std::string kDecision =
    R"({"data":{"action":"b-2","baseline":true,"decision_id":9007199254740990,"probabilities":[)"
    R"({"action":"a_1","probability":0.37754066879814546},{"action":"b-2","probability":1e-7},)"
    R"({"action":"C","probability":0.0}]},"ok":true})";

TEST(DecisionFields, ReadsTheLibraryShapeInFull) {
  const std::vector<double> f = read(kDecision);
  ASSERT_EQ(f[0], 3);
  EXPECT_EQ(f[1], 1);
  EXPECT_EQ(f[2], 9007199254740990.0);
  EXPECT_EQ(slice(kDecision, f[3], f[4]), "b-2");
  const std::array<std::string_view, 3> names = {"a_1", "b-2", "C"};
  const std::array<double, 3> probabilities = {0.37754066879814546, 1e-7, 0.0};
  for (std::size_t k = 0; k < 3; ++k) {
    const double *p = &f[bv_node::decision_head_fields + k * bv_node::fields_per_probability];
    EXPECT_EQ(slice(kDecision, p[0], p[1]), names[k]);
    // Compared exactly, so a parse that is off in the last bit fails.
    EXPECT_EQ(p[2], probabilities[k]);
  }
}

TEST(DecisionFields, OtherTextsAreNotTheShape) {
  // Replaces the first occurrence only. `from` must occur in kDecision: otherwise find gives npos
  // and replace throws std::out_of_range.
  auto with = [](std::string_view from, std::string_view to) {
    std::string text = kDecision;
    text.replace(text.find(from), from.size(), to);
    return text;
  };
  // Apart from the error envelope and the empty text, each entry is kDecision with one change, so
  // a failure points at one check. The trailing space, for example, tests that the NUL must follow
  // the closing brace.
  const std::vector<std::string> texts = {
      R"({"error":"unknown role or context","ok":false})",
      "",
      kDecision + " ",
      kDecision.substr(0, kDecision.size() - 1),
      with(R"("action":"b-2","baseline")", R"("action":"b\u002d2","baseline")"),  // an escape
      with(R"("action":"b-2","baseline")", R"("action":"","baseline")"),         // an empty name
      with("\"baseline\":true", "\"baseline\":null"),
      with("9007199254740990", "9007199254740992"),  // beyond 2^53 - 1
      with("9007199254740990", "-1"),
      with("9007199254740990", ""),
      with("1e-7", "1e-7x"),
      with("1e-7", ""),
      with("},{\"action\":\"b-2\"", "} ,{\"action\":\"b-2\""),
      with("]},\"ok\":true}", "],\"ok\":true}"),
      with("\"ok\":true", "\"ok\":false"),
  };
  // Only the first field is compared, since a text refused late has already filled others.
  for (const std::string &text : texts) EXPECT_EQ(read(text)[0], -1) << text;
}

// Three entries need 5 + 9 = 14 numbers: that exact fit is read, while 11 leaves no room for the
// third and the whole decision is reported as -1, not cut to two.
TEST(DecisionFields, MoreProbabilitiesThanFitAreNotReadInPlace) {
  EXPECT_EQ(read(kDecision, bv_node::decision_head_fields + 3 * bv_node::fields_per_probability)[0], 3);
  EXPECT_EQ(read(kDecision, bv_node::decision_head_fields + 2 * bv_node::fields_per_probability)[0], -1);
}

}  // namespace
