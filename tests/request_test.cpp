// Reading request documents: both forms, the values they carry, and which
// faults carry a position.
#include <gtest/gtest.h>

#include <string>
#include <variant>

#include "bv/protocol/request.h"

namespace bv {
namespace {

// Requests refer to the buffers they were read into: one per test.
RequestScratch scratch;

// The text must outlive the request read from it.
Request read_ok(std::string_view text) {
  Request request;
  // The shared scratch is handed to each read, and the request that comes back points into it.
  // Callers therefore finish with one request before they read the next text.
  const Status read = read_request(text, scratch, request);
  EXPECT_TRUE(read.ok()) << text << ": " << (read.ok() ? "" : read.error().message);
  // The expectation above does not stop the test, so a failed read still has to return something.
  // A default Request does, and a caller asking std::get for another alternative then gets
  // std::bad_variant_access instead of stale values.
  return read.ok() ? request : Request{};
}

// Turns both outcomes into one comparable string. A text that reads without a fault gives
// "<read>", which matches none of the expected messages below, so an input that is wrongly
// accepted shows up as an ordinary mismatch.
std::string read_error(const std::string& text) {
  Request request;
  const Status read = read_request(text, scratch, request);
  return read.ok() ? "<read>" : read.error().message;
}

TEST(RequestForms, ObjectAndArrayFormsCarryTheSameValues) {
  // The second text puts "op" last, so the members before it must be kept until the operation is
  // known. The array form has no names: the operation comes first and the rest follow in a fixed
  // order, with the optional baseline at the end.
  for (const char* text : {R"({"op":"choose","role":"r","context":"c","allowed":["b","a"],"baseline":true})",
                           R"({"baseline":true,"allowed":["b","a"],"context":"c","role":"r","op":"choose"})",
                           R"(["choose","r","c",["b","a"],true])"}) {
    auto choose = std::get<ChooseRequest>(read_ok(text));
    EXPECT_EQ(choose.role, "r") << text;
    EXPECT_EQ(choose.context, "c") << text;
    // Copying the entries into a vector compares them by content and position. The request lists
    // "b" before "a", so a reader that sorted the mask would fail here.
    EXPECT_EQ(std::vector<std::string_view>(choose.allowed.begin(), choose.allowed.end()),
              (std::vector<std::string_view>{"b", "a"}))
        << text;
    EXPECT_TRUE(choose.baseline) << text;
  }
  // Leaving out baseline means false in both forms, while a missing context or allowed is a fault.
  // An empty allowed list reads without error; whether a mask is acceptable is not decided by the
  // reader.
  for (const char* text : {R"({"op":"choose","role":"r","context":"c","allowed":[]})",
                           R"(["choose","r","c",[]])"}) {
    EXPECT_FALSE(std::get<ChooseRequest>(read_ok(text)).baseline) << text;
  }
  // 18446744073709551615 is 2^64-1, the largest u64. A double has 53 significant bits and would
  // round it to 2^64, so the id has to be read as an integer. The reward is the reverse case: the
  // integer 1 is accepted where a floating point value is wanted.
  for (const char* text : {R"({"op":"feedback","decision_id":18446744073709551615,"reward":1,"observed":true})",
                           R"(["feedback",18446744073709551615,1,true])"}) {
    auto feedback = std::get<FeedbackRequest>(read_ok(text));
    EXPECT_EQ(feedback.decision_id, UINT64_MAX);
    EXPECT_EQ(feedback.reward, 1.0);
    EXPECT_TRUE(feedback.observed);
  }
  // 4294967295 is 2^32-1, the largest step count that fits; the fault table below refuses the next
  // number, 2^32, for another u32 field.
  EXPECT_EQ(std::get<AgeRequest>(read_ok(R"({"steps":4294967295,"op":"age"})")).steps, 4294967295u);
  EXPECT_EQ(std::get<AgeRequest>(read_ok(R"(["age",3])")).steps, 3u);
  EXPECT_TRUE(std::holds_alternative<CommitRequest>(read_ok(" \n{\"op\":\"commit\"}\r\n\t ")));
  EXPECT_TRUE(std::holds_alternative<InspectRequest>(read_ok(R"(["inspect"])")));
  EXPECT_TRUE(std::holds_alternative<SnapshotRequest>(read_ok(R"({"op":"snap\u0073hot"})")));
}

TEST(RequestForms, SnapshotInsideRestoreIsReadInFull) {
  // Object and array forms may be mixed at different depths. The snapshot is an object, while its
  // config and its cell are arrays read by position: 7 is the seed, then come the roles, the
  // contexts and five numbers. The version arrives last, so member order does not matter here
  // either.
  auto restore = std::get<RestoreRequest>(read_ok(
      R"({"op":"restore","snapshot":{"cells":[["r","c","a",0.5,3]],"config":[7,[["r",["a"]]],["c"],0.5,0,1,0,1],)"
      R"("encounter":2,"next_decision_id":9,"rng_state":"00000000000000ff","version":1}})"));
  const Snapshot& snapshot = restore.snapshot;
  EXPECT_EQ(snapshot.version, 1u);
  EXPECT_EQ(snapshot.config.seed, 7u);
  EXPECT_EQ(snapshot.config.roles[0].actions[0], "a");
  EXPECT_EQ(snapshot.encounter, 2u);
  EXPECT_EQ(snapshot.next_decision_id, 9u);
  EXPECT_EQ(snapshot.rng_state, "00000000000000ff");
  // Fatal, because the lines below index the first cell.
  ASSERT_EQ(snapshot.cells.size(), 1u);
  EXPECT_EQ(snapshot.cells[0].score, 0.5);
  EXPECT_EQ(snapshot.cells[0].samples, 3u);
}

// These texts are well-formed JSON, so the faults come from judging the parsed values, when no
// line or column is attached any more.
TEST(RequestFaults, SecondPassMessagesHaveNoPosition) {
  // Some rows hold two faults and fix which one is reported. An unknown field `x` wins over a
  // missing `steps`, and in ["restore",{},1] the empty snapshot is reported before the surplus
  // element. Lengths count the elements after the operation, so ["feedback",1,0.5] has length 2.
  struct Case {
    std::string text;
    // Numbers are quoted as they were parsed: 1e3 appears as `1000.0`, and -0 becomes the floating
    // point `-0.0`, which makes it a wrong type for u32 where -1 is a wrong value.
    std::string message;
  } cases[] = {
      {R"({"op":"inspect","x":1})", "unknown field `x`, there are no fields"},
      {R"({"op":"restore","x":1})", "unknown field `x`, expected `snapshot`"},
      {R"({"op":"age","x":1})", "unknown field `x`, expected `steps`"},
      {R"({"op":"feedback","reward":1,"x":1})",
       "unknown field `x`, expected one of `decision_id`, `reward`, `observed`"},
      {R"({"op":"choose","role":"r","allowed":["a"]})", "missing field `context`"},
      {R"({"op":"choose","role":"r","context":"c"})", "missing field `allowed`"},
      {R"({"op":"choose","role":"r","context":"c","allowed":"a"})",
       "invalid type: string \"a\", expected a sequence"},
      {R"({"op":"choose","role":"r","context":"c","allowed":[1]})",
       "invalid type: integer `1`, expected a string"},
      {R"({"op":"choose","role":{},"context":"c","allowed":[]})", "invalid type: map, expected a string"},
      {R"({"op":"feedback","decision_id":-1,"reward":1,"observed":true})",
       "invalid value: integer `-1`, expected u64"},
      {R"({"op":"feedback","decision_id":1.0,"reward":1,"observed":true})",
       "invalid type: floating point `1.0`, expected u64"},
      {R"({"op":"feedback","decision_id":1,"reward":"1","observed":true})",
       "invalid type: string \"1\", expected f64"},
      {R"({"op":"feedback","decision_id":1,"reward":1,"observed":1})",
       "invalid type: integer `1`, expected a boolean"},
      {R"({"op":"feedback","decision_id":1,"reward":1})", "missing field `observed`"},
      {R"({"op":"age","steps":-1})", "invalid value: integer `-1`, expected u32"},
      {R"({"op":"age","steps":-0})", "invalid type: floating point `-0.0`, expected u32"},
      {R"({"op":"age","steps":1e3})", "invalid type: floating point `1000.0`, expected u32"},
      {R"({"op":"age"})", "missing field `steps`"},
      {R"(["feedback",1,0.5])", "invalid length 2, expected struct variant Request::Feedback with 3 elements"},
      {R"(["age"])", "invalid length 0, expected struct variant Request::Age with 1 element"},
      {R"(["inspect",{}])", "invalid length 1, expected 0 elements in sequence"},
      {R"(["restore",{},1])", "missing field `version`"},
      {R"({"op":"restore","snapshot":null})", "invalid type: null, expected struct Snapshot"},
      {R"({"op":"restore","snapshot":{"version":-1}})", "invalid value: integer `-1`, expected u32"},
      {R"({"op":"restore","snapshot":{"version":4294967296}})",
       "invalid value: integer `4294967296`, expected u32"},
      {R"({"op":"restore","snapshot":{"version":1,"version":1}})", "duplicate field `version`"},
      {R"({"op":"restore","snapshot":{"x":1}})",
       "unknown field `x`, expected one of `version`, `config`, `encounter`, `next_decision_id`, "
       "`rng_state`, `cells`"},
      {R"({"op":"restore","snapshot":{"cells":{}}})", "invalid type: map, expected a sequence"},
      {R"({"op":"restore","snapshot":{"cells":[1]}})", "invalid type: integer `1`, expected struct Cell"},
      {R"({"op":"restore","snapshot":{"cells":[{"score":"x"}]}})",
       "invalid type: string \"x\", expected f64"},
      {R"({"op":"restore","snapshot":{"cells":[{}]}})", "missing field `role`"},
      {R"({"op":"restore","snapshot":{"rng_state":0}})", "invalid type: integer `0`, expected a string"},
      {R"({"op":"restore","snapshot":{"config":{"seed":-1}}})", "invalid value: integer `-1`, expected u64"},
      {R"({"op":"restore","snapshot":{"config":{"Seed":1}}})",
       "unknown field `Seed`, expected one of `seed`, `roles`, `contexts`, `learning_rate`, "
       "`exploration`, `temperature`, `decay`, `max_update`"},
      {R"({"op":"restore","snapshot":{"config":[]}})", "invalid length 0, expected struct Config with 8 elements"},
      {R"({"op":"restore","snapshot":{"config":{"roles":[{"id":"r"}]}}})", "missing field `actions`"},
  };
  for (const Case& c : cases) EXPECT_EQ(read_error(c.text), c.message) << c.text;
}

// Faults met while the text is still being scanned, including those in the type of the request and
// in its operation name.
TEST(RequestFaults, FirstPassMessagesArePositioned) {
  struct Case {
    // Columns count from 1. The two-request row shows it: the first object takes columns 1 to 22,
    // the blank is 23, and the second opening brace is reported at 24. At the end of input the
    // column is that of the last character, so the six characters of ["age" give column 6.
    std::string text;
    std::string message;
  } cases[] = {
      {"[\"age\"", "EOF while parsing a list at line 1 column 6"},
      {"[", "EOF while parsing a list at line 1 column 1"},
      {"[,]", "expected value at line 1 column 2"},
      {"{\"op\":\"age\"", "EOF while parsing an object at line 1 column 11"},
      {"{\"op\":null}", "invalid type: null, expected variant identifier at line 1 column 10"},
      {"[true]", "invalid type: boolean `true`, expected variant identifier at line 1 column 5"},
      {"[{}]", "invalid type: map, expected variant identifier at line 1 column 1"},
      {"null", "invalid type: null, expected internally tagged enum Request at line 1 column 4"},
      {"0x10", "invalid type: integer `0`, expected internally tagged enum Request at line 1 column 1"},
      {"]", "expected value at line 1 column 1"},
      {"{\"op\":\"age\",\"steps\":5} {\"op\":\"age\",\"steps\":5}", "trailing characters at line 1 column 24"},
      {"{\"op\":\"commit\",\"x\":[1,}", "expected value at line 1 column 23"},
      // A fault in the operation name wins over a later syntax fault.
      {"{\"op\":\"nope\",]", "unknown variant `nope`, expected one of `choose`, `feedback`, `commit`, "
                            "`inspect`, `snapshot`, `restore`, `age` at line 1 column 12"},
      // A syntax fault after the members wins over a missing "op".
      {"{\"a\":1,}", "trailing comma at line 1 column 8"},
  };
  for (const Case& c : cases) EXPECT_EQ(read_error(c.text), c.message) << c.text;
}

TEST(RequestFaults, NestingLimitCountsTheRequestItself) {
  const std::string head = R"({"op":"age","steps":)";
  // The request object is level 1, so 127 brackets reach level 128, which is refused. The head is
  // 20 characters long, which puts the fault at column 147, on the last bracket.
  EXPECT_EQ(read_error(head + std::string(127, '[')),
            "recursion limit exceeded at line 1 column " + std::to_string(head.size() + 127));
  // One bracket fewer makes 127 levels, which the scan accepts. The brackets are closed properly
  // so that the only fault left is the wrong type, and its message has no position.
  EXPECT_EQ(read_error(head + std::string(126, '[') + std::string(126, ']') + "}"),
            "invalid type: sequence, expected u32");
  // The array form counts the same way: its own bracket is level 1, and the 7 characters before
  // the run put the fault at column 134.
  EXPECT_EQ(read_error("[\"age\"," + std::string(127, '[')),
            "recursion limit exceeded at line 1 column " + std::to_string(7 + 127));
}

}  // namespace
}  // namespace bv
