// Hostile inputs at the limits: requests of up to 2 MiB that nest, repeat or
// escape as much as they can, and a 50 MB configuration. Each gets its exact
// answer, and a refused request leaves the engine as it was.
//
// For whoever measures speed: these texts are also the worst cases for time
// and memory per request (a 2 MiB request of tiny siblings is kept as about a
// million parsed values before it is judged; a 50 MB configuration of short
// contexts becomes millions of strings before validation refuses it).
#include <gtest/gtest.h>

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "stress_support.h"

namespace bv::stress {
namespace {

constexpr std::size_t kRequestLimit = 2097152;

// Pads a text with trailing blanks to exactly the request limit.
std::string padded(std::string text) {
  if (text.size() < kRequestLimit) text.append(kRequestLimit - text.size(), ' ');
  return text;
}

// Repeats `unit` after `head` while the result, with `tail`, stays within `limit`.
std::string filled(const std::string& head, const std::string& unit, const std::string& separator,
                   const std::string& tail, std::size_t limit = kRequestLimit) {
  std::string text = head;
  bool first = true;
  while (text.size() + separator.size() + unit.size() + tail.size() <= limit) {
    if (!first) text += separator;
    text += unit;
    first = false;
  }
  return text + tail;
}

// An engine with learned scores and a moved generator, at a clean boundary.
class HostileRequests : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(engine_.get(), nullptr) << last_error();
    for (int k = 1; k <= 6; ++k) {
      ASSERT_EQ(data_of(engine_.request(R"({"op":"choose","role":"r1","context":"c2","allowed":["x","y"]})")).empty(), false);
      ASSERT_EQ(engine_.request(R"({"op":"feedback","decision_id":)" + std::to_string(k) +
                                R"(,"reward":0.5,"observed":true})"),
                R"({"data":{"accepted":true},"ok":true})");
    }
    ASSERT_FALSE(data_of(engine_.request(R"({"op":"commit"})")).empty());
    inspection_ = engine_.request(R"({"op":"inspect"})");
    snapshot_ = engine_.request(R"({"op":"snapshot"})");
    ASSERT_FALSE(data_of(snapshot_).empty());
  }

  // The text is answered with exactly this error, outside the last error,
  // and the engine's inspection, snapshot and next draw are as before.
  void expect_refused(const std::string& name, const std::string& text, const std::string& message) {
    SCOPED_TRACE(name);
    ASSERT_LE(text.size(), kRequestLimit);
    EXPECT_EQ(engine_.request(text), error_envelope(message));
    EXPECT_EQ(last_error(), "<none>");
    EXPECT_EQ(engine_.request(R"({"op":"inspect"})"), inspection_);
    EXPECT_EQ(engine_.request(R"({"op":"snapshot"})"), snapshot_);
  }

  // The snapshot document with the contents of its cell list replaced.
  std::string snapshot_with_cells(const std::string& cells) const {
    const std::string data = data_of(snapshot_);
    const std::size_t open = data.find("\"cells\":[") + 9;
    const std::size_t close = data.find("],\"config\":");
    return data.substr(0, open) + cells + data.substr(close);
  }

  Handle engine_{two_role_config(5)};
  std::string inspection_;
  std::string snapshot_;
};

TEST_F(HostileRequests, DeepNestingIsCutAtTheLimit) {
  const std::string array_head = R"(["inspect",)";
  const std::string member_head = R"({"op":"inspect","x":)";
  const std::string line_head = "[\"inspect\",\n";
  struct Case {
    std::string name;
    std::string text;
    std::string message;
  } cases[] = {
      // The first element of an array request is the operation, which must be a
      // string: that is found before the nesting gets deep.
      {"2 MiB of [", std::string(kRequestLimit, '['),
       "invalid request: invalid type: sequence, expected variant identifier at line 1 column 1"},
      // The request is the first level; the point just after the 128th opening
      // bracket is named.
      {"an operation then 2 MiB of [", array_head + std::string(kRequestLimit - array_head.size(), '['),
       "invalid request: recursion limit exceeded at line 1 column " + std::to_string(array_head.size() + 127)},
      {"a member holding 2 MiB of [", member_head + std::string(kRequestLimit - member_head.size(), '['),
       "invalid request: recursion limit exceeded at line 1 column " + std::to_string(member_head.size() + 127)},
      {"2 MiB of {\"x\":", filled(member_head, "{\"x\":", "", ""),
       "invalid request: recursion limit exceeded at line 1 column " + std::to_string(member_head.size() + 126 * 5 + 1)},
      {"2 MiB of [ and line feeds", filled(line_head, "[\n", "", ""),
       "invalid request: recursion limit exceeded at line 128 column 1"},
      {"2 MiB of {", std::string(kRequestLimit, '{'), "invalid request: key must be a string at line 1 column 2"},
  };
  for (const Case& c : cases) expect_refused(c.name, c.text, c.message);
}

TEST_F(HostileRequests, WideDocumentsWithinTheNestingLimitAreReadInFull) {
  // Chains of 125 levels inside a member's array: with the request and the
  // array that makes 127 levels, the deepest the reader accepts.
  const std::string object_chain = [] {
    std::string chain;
    for (int k = 0; k < 125; ++k) chain += "{\"k\":";
    return chain + "0" + std::string(125, '}');
  }();
  const std::string array_chain = std::string(125, '[') + "0" + std::string(125, ']');
  const std::string head = R"({"op":"inspect","pad":[)";
  const std::string unknown_pad = "invalid request: unknown field `pad`, there are no fields";

  // The same siblings with one chain a level deeper at the end.
  const std::string deep_tail = "," + std::string(126, '[') + "0" + std::string(126, ']') + "]}";
  const std::string deep = filled(head, array_chain, ",", deep_tail);
  const std::size_t deepest_open = deep.size() - deep_tail.size() + 1 + 125;

  struct Case {
    std::string name;
    std::string text;
    std::string message;
  } cases[] = {
      {"object chains", padded(filled(head, object_chain, ",", "]}")), unknown_pad},
      {"array chains", padded(filled(head, array_chain, ",", "]}")), unknown_pad},
      {"tiny siblings", padded(filled(head, "[]", ",", "]}")), unknown_pad},
      {"many members", padded(filled(R"({"op":"inspect","pad":{)", R"("k":{"k":[]})", ",", "}}")), unknown_pad},
      // "op" last: everything before it is kept and judged afterwards.
      {"operation last", padded(filled(R"({"pad":[)", array_chain, ",", R"(],"op":"inspect"})")), unknown_pad},
      {"one chain too deep", deep,
       "invalid request: recursion limit exceeded at line 1 column " + std::to_string(deepest_open + 1)},
  };
  for (const Case& c : cases) expect_refused(c.name, c.text, c.message);
}

TEST_F(HostileRequests, LongEscapedStringsAreDecodedInFull) {
  // The decoded text of `count` copies of an escape.
  auto decoded = [](const std::string& piece, std::size_t count) {
    std::string out;
    for (std::size_t k = 0; k < count; ++k) out += piece;
    return out;
  };
  auto in_field = [](const std::string& head, const std::string& escape, const std::string& tail) {
    const std::string text = filled(head, escape, "", tail);
    return std::make_pair(text, (text.size() - head.size() - tail.size()) / escape.size());
  };

  const std::string choose_head = R"({"op":"choose","role":")";
  const std::string choose_tail = R"(","context":"c1","allowed":["x"]})";
  const auto newlines = in_field(choose_head, "\\n", choose_tail);
  const auto letters = in_field(choose_head, "\\u0041", choose_tail);
  const auto pairs = in_field(choose_head, "\\ud83d\\ude00", choose_tail);
  const auto key = in_field(R"({"op":"inspect",")", "\\t", R"(":1})");
  const auto steps = in_field(R"({"op":"age","steps":")", "\\\"\\\\", R"("})");
  const std::string unfinished = filled(choose_head, "\\r", "", "\\x");

  struct Case {
    std::string name;
    std::string text;
    std::string message;
  } cases[] = {
      {"line feeds in a role", newlines.first, "unknown role or context"},
      {"letters in a role", letters.first, "unknown role or context"},
      {"surrogate pairs in a role", pairs.first, "unknown role or context"},
      // Messages that quote the text quote all of it.
      {"tabs in an unknown key", key.first,
       "invalid request: unknown field `" + decoded("\t", key.second) + "`, there are no fields"},
      {"quotes and backslashes in a wrong type", steps.first,
       "invalid request: invalid type: string \"" + decoded("\\\"\\\\", steps.second) + "\", expected u32"},
      {"a bad escape at the end", unfinished,
       "invalid request: invalid escape at line 1 column " + std::to_string(unfinished.size())},
  };
  for (const Case& c : cases) expect_refused(c.name, c.text, c.message);
}

TEST_F(HostileRequests, RestoreOfTensOfThousandsOfCellsIsRefusedInOrder) {
  const std::string data = data_of(snapshot_);
  const std::string first_cell = data.substr(data.find("\"cells\":[") + 9, data.find("},{") - data.find("\"cells\":[") - 8);
  const std::string restore_head = R"({"op":"restore","snapshot":)";

  // As many cells as fit in one request, in object or in array form.
  auto many_cells = [&](const std::string& cell, const std::function<std::string(std::string)>& change) {
    const std::string shell = change(snapshot_with_cells("@"));
    const std::size_t at = shell.find('@');
    const std::string head = restore_head + shell.substr(0, at);
    const std::string tail = shell.substr(at + 1) + "}";
    const std::string text = filled(head, cell, ",", tail);
    EXPECT_GT(text.size() - head.size() - tail.size(), 20000 * (cell.size() + 1)) << "the builder made few cells";
    return text;
  };
  auto unchanged = [](std::string snapshot) { return snapshot; };
  auto replaced = [](std::string from, std::string to) {
    return [from, to](std::string snapshot) {
      const std::size_t at = snapshot.find(from);
      if (at == std::string::npos) return "<missing " + from + ">";
      snapshot.replace(at, from.size(), to);
      return snapshot;
    };
  };

  struct Case {
    std::string name;
    std::string text;
    std::string message;
  } cases[] = {
      // Every check before the cell count passes; the count is the first to fail.
      {"object cells", many_cells(first_cell, unchanged), "snapshot cell count mismatch"},
      {"array cells", many_cells(R"(["r1","c1","x",0.0,0])", unchanged), "snapshot cell count mismatch"},
      // Checks that come earlier win, however many cells follow.
      {"version 2", many_cells(first_cell, replaced("\"version\":1", "\"version\":2")), "unsupported snapshot version"},
      {"another seed", many_cells(first_cell, replaced("\"seed\":5", "\"seed\":6")),
       "snapshot configuration does not match engine"},
      {"invalid configuration", many_cells(first_cell, replaced("\"decay\":0.05", "\"decay\":1.5")),
       "decay must be finite and in [0,1]"},
      {"short generator state", many_cells(first_cell, replaced("\"rng_state\":\"", "\"rng_state\":\"0")),
       "snapshot RNG state must be 16 lowercase hexadecimal digits"},
      // A cell that does not read fails the reading, before any check.
      {"a cell of the wrong type last", many_cells(first_cell, replaced("@", "@,7")),
       "invalid request: invalid type: integer `7`, expected struct Cell"},
  };
  for (const Case& c : cases) expect_refused(c.name, c.text, c.message);
}

TEST_F(HostileRequests, HugeAllowedMaskIsRefusedBeforeItsEntriesAreLookedAt) {
  auto mask = [](const std::function<std::string(int)>& entry) {
    std::string text = R"({"op":"choose","role":"r1","context":"c1","allowed":[)";
    for (int k = 0; k < 100000; ++k) text += (k ? "," : "") + entry(k);
    return text + "]}";
  };
  const std::string message = "allowed mask must be a nonempty subset of the role's actions";
  struct Case {
    std::string name;
    std::string text;
  } cases[] = {
      {"one action repeated", mask([](int) { return std::string("\"x\""); })},
      {"distinct well-formed names", mask([](int k) { return "\"a" + std::to_string(k) + "\""; })},
      {"malformed names", mask([](int k) { return "\"not an id " + std::to_string(k) + "\""; })},
      {"baseline choice", mask([](int) { return std::string("\"y\""); }).insert(1, R"("baseline":true,)")},
  };
  for (const Case& c : cases) expect_refused(c.name, c.text, message);
}

TEST(HostileConfiguration, FiftyMegabytesGetTheirExactAnswer) {
  constexpr std::size_t kSize = 50u * 1000u * 1000u;
  const std::string head = R"({"seed":1,"roles":[{"id":"r","actions":["a"]}],"contexts":[)";
  const std::string tail = R"(],"learning_rate":0.5,"exploration":0,"temperature":1,"decay":0,"max_update":1})";
  const std::string valid = head + R"("c")" + tail;

  std::string contexts = head;
  for (std::size_t k = 0; contexts.size() + tail.size() < kSize; ++k) {
    contexts += (k ? ",\"ctx" : "\"ctx") + std::to_string(10000000 + k) + "\"";
  }
  contexts += tail;

  std::string actions = R"({"seed":1,"roles":[{"id":"r","actions":[)";
  for (std::size_t k = 0; actions.size() < kSize; ++k) actions += (k ? ",\"a" : "\"a") + std::to_string(k) + "\"";
  actions += R"(]}],"contexts":["c"],"learning_rate":0.5,"exploration":0,"temperature":1,"decay":0,"max_update":1})";

  struct Case {
    std::string name;
    std::string text;
    std::string message;  // "<none>" when the engine is created
  } cases[] = {
      {"millions of contexts", contexts, "expected 1..64 contexts"},
      {"one 50 MB context", head + "\"" + std::string(kSize, 'c') + "\"" + tail,
       "context identifiers must contain 1..64 ASCII letters, digits, '_' or '-'"},
      {"millions of actions", actions, "expected 1..32 actions per role"},
      {"50 MB of whitespace around a valid configuration", std::string(kSize / 2, ' ') + valid + std::string(kSize / 2, '\n'),
       "<none>"},
      // The array form's first value is the seed, which a nested array is not.
      {"50 MB of [", std::string(kSize, '['), "invalid config JSON: invalid type: sequence, expected u64 at line 1 column 1"},
      {"50 MB of line feeds", std::string(kSize, '\n'),
       "invalid config JSON: EOF while parsing a value at line " + std::to_string(kSize + 1) + " column 0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_GE(c.text.size(), kSize);
    BvEngine* engine = bv_engine_new(c.text.c_str());
    EXPECT_EQ(engine != nullptr, c.message == "<none>");
    EXPECT_EQ(last_error(), c.message);
    if (engine != nullptr) {
      EXPECT_FALSE(data_of(request(engine, R"({"op":"inspect"})")).empty());
      bv_engine_free(engine);
    }
  }
}

}  // namespace
}  // namespace bv::stress
