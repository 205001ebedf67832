// The tools' door into the engine: documents read and written as the engine
// reads and writes them, tool records read by the engine's strict reader, and
// the one rule for answers that never reached an engine.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "bv/tools_api.h"
#include "engine_fixtures.h"

namespace bv {
namespace {
using namespace testing;

// Takes one engine through a choice, feedback and a commit, then checks that its snapshot text
// survives two trips: read and written again, and loaded into a second engine that is asked for
// its own snapshot. Comparing texts rather than fields makes every written byte count, including
// key order and number form.
TEST(ToolsApi, SnapshotTextReadsBackToTheSameBytes) {
  Engine engine = make_engine(two_role_config());
  // A fresh engine numbers its decisions from 1, so the feedback below can name this choice as 1.
  // The three calls have to keep this order: feedback needs the decision, and the commit closes
  // the encounter before the snapshot is taken.
  ASSERT_TRUE(engine.choose("r1", "c1", std::vector<std::string_view>{"x", "y"}, false).ok());
  ASSERT_TRUE(engine.feedback(1, true, 0.75).ok());
  ASSERT_TRUE(engine.commit_encounter().ok());
  const std::string text = snapshot_text(engine.snapshot().value());

  std::string strings;
  Result<Snapshot> read = read_snapshot(text, strings);
  ASSERT_TRUE(read.ok()) << read.error().message;
  EXPECT_EQ(snapshot_text(read.value()), text);
  Engine other = make_engine(two_role_config());
  // The snapshot is moved into the second engine here, so the comparison that still reads it has
  // to stay above this line.
  ASSERT_TRUE(other.load(std::move(read).value()).ok());
  EXPECT_EQ(snapshot_text(other.snapshot().value()), text);
  EXPECT_EQ(config_text(read_config(config_text(engine.config)).value()), config_text(engine.config));
}

// A syntax fault carries a line and column, while a fault in the meaning of well-formed text (a
// missing field, a wrong type) carries none. The first text is 13 bytes long and breaks off after
// its comma, hence column 13.
TEST(ToolsApi, SnapshotFaultsArePlacedOnlyForTheText) {
  std::string strings;
  EXPECT_EQ(read_snapshot("{\"version\":1,", strings).error().message, "EOF while parsing a value at line 1 column 13");
  EXPECT_EQ(read_snapshot("{\"version\":1}", strings).error().message, "missing field `config`");
  EXPECT_EQ(read_snapshot("{\"version\":\"1\"}", strings).error().message,
            "invalid type: string \"1\", expected u32");
}

TEST(ToolsApi, AnEngineOfAConfigurationTextAsBvEngineNewMakesIt) {
  // The cases follow the order of the checks: UTF-8 first, then reading, then validation. Only
  // reading faults get the "invalid config JSON" prefix, and here even a missing field is placed:
  // the second-to-last text is 10 bytes long and the fault is put at its closing brace, column 10.
  // The last text reads well, so the rule on the number of roles answers in its own words.
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"{\"seed\":0,\"roles\":[\"\xff\"]}", "JSON must be valid UTF-8"},
      {"{", "invalid config JSON: EOF while parsing an object at line 1 column 1"},
      {"{\"seed\":0}", "invalid config JSON: missing field `roles` at line 1 column 10"},
      {R"({"seed":0,"roles":[],"contexts":["c"],"learning_rate":0.5,"exploration":0,"temperature":1,"decay":0,)"
       R"("max_update":1})",
       "expected 1..32 roles"},
  };
  for (const auto& [text, message] : cases) {
    Result<Engine> engine = engine_of_config_text(text);
    ASSERT_FALSE(engine.ok()) << text;
    EXPECT_EQ(engine.error().message, message) << text;
  }
  Result<Engine> engine = engine_of_config_text(config_text(two_role_config()));
  ASSERT_TRUE(engine.ok()) << engine.error().message;
  EXPECT_EQ(config_text(engine.value().config), config_text(two_role_config()));
}

// A small record with one required and one optional field, enough to reach each kind of refusal
// below.
struct ToolRequest {
  std::string path;
  bool flag = false;
};
// The order of this table matters: it is the order of the names in the "expected" message and of
// the values when a record is given as an array. The third argument of the flag's entry is its
// default; the path has none, so leaving it out is an error.
inline constexpr std::tuple kToolTable{
    Field<ToolRequest, std::string>{"path", &ToolRequest::path},
    Field<ToolRequest, bool>{"flag", &ToolRequest::flag, false},
};
inline constexpr RecordDesc kToolDesc = record_desc<kToolTable>("struct ToolRequest");

TEST(ToolsApi, ToolRecordsAreReadStrictly) {
  // Columns count bytes from 1 and point at the offending one: in the text with trailing
  // characters the closing brace is byte 12, the blank 13 and the x 14. In the one with a trailing
  // comma the fault lies on the brace after it, byte 13.
  const std::pair<std::string_view, std::string_view> cases[] = {
      {R"({"path":"a","path":"b"})", "duplicate field `path`"},
      {R"({"paht":"a"})", "unknown field `paht`, expected `path` or `flag`"},
      {R"({"flag":true})", "missing field `path`"},
      {R"({"path":1})", "invalid type: integer `1`, expected a string"},
      {R"({"path":"a"} x)", "trailing characters at line 1 column 14"},
      {R"({"path":"a",})", "trailing comma at line 1 column 13"},
      // Refused before reading: the unknown field's message would quote the byte.
      {"{\"pa\xffh\":\"a\"}", "JSON must be valid UTF-8"},
  };
  for (const auto& [text, message] : cases) {
    ToolRequest request;
    std::string strings;
    const Status read = read_record_text<kToolTable>(text, kToolDesc, request, strings);
    ASSERT_FALSE(read.ok()) << text;
    EXPECT_EQ(read.error().message, message) << text;
  }
  ToolRequest request;
  std::string strings;
  ASSERT_TRUE(read_record_text<kToolTable>(R"(["a\u0041",true])", kToolDesc, request, strings).ok());
  EXPECT_EQ(request.path, "aA");
  EXPECT_TRUE(request.flag);
}

// A tool's record holding an object keyed by the learning parameters.
struct Changes {
  std::vector<ParameterValue<double>> values;
};
// Giving the list a type of its own lets this overload serve the field. It passes the status on
// unchanged, so faults inside the object keep their wording.
Status read_value(FieldCursor& cursor, Changes& out) { return read_parameter_values(cursor, out.values); }
struct ChangeRequest {
  Changes changes;
};
inline constexpr std::tuple kChangeTable{Field<ChangeRequest, Changes>{"changes", &ChangeRequest::changes}};
inline constexpr RecordDesc kChangeDesc = record_desc<kChangeTable>("struct ChangeRequest");

TEST(ToolsApi, ParameterKeysAreReadInTheOrderGivenAndStrictly) {
  // Entries come back in the order of the text, not of the parameter table, and only for the keys
  // present. An array has no keys, so its values go to the parameters from the first one on: two
  // numbers set learning_rate and exploration and leave the rest out.
  const std::pair<std::string_view, std::vector<std::pair<std::string_view, double>>> read[] = {
      {R"({"changes":{"decay":0.5,"temperature":2}})", {{"decay", 0.5}, {"temperature", 2.0}}},
      {R"({"changes":{"temperature":2,"decay":0.5}})", {{"temperature", 2.0}, {"decay", 0.5}}},
      {R"({"changes":[0.1,0.2]})", {{"learning_rate", 0.1}, {"exploration", 0.2}}},
      {R"({"changes":{}})", {}},
  };
  for (const auto& [text, expected] : read) {
    ChangeRequest request;
    std::string strings;
    ASSERT_TRUE(read_record_text<kChangeTable>(text, kChangeDesc, request, strings).ok()) << text;
    std::vector<std::pair<std::string_view, double>> got;
    for (const ParameterValue<double>& entry : request.changes.values) got.emplace_back(entry.field->name, entry.value);
    EXPECT_EQ(got, expected) << text;
  }
  // A repeated key is refused rather than letting the later value win. With five candidates the
  // message says "expected one of", where the two-field record above joins its names with "or".
  const std::pair<std::string_view, std::string_view> refused[] = {
      {R"({"changes":{"decay":1,"decay":0}})", "duplicate field `decay`"},
      {R"({"changes":{"speed":1}})",
       "unknown field `speed`, expected one of `learning_rate`, `exploration`, `temperature`, `decay`, `max_update`"},
      {R"({"changes":{"decay":true}})", "invalid type: boolean `true`, expected f64"},
  };
  for (const auto& [text, message] : refused) {
    ChangeRequest request;
    std::string strings;
    const Status status = read_record_text<kChangeTable>(text, kChangeDesc, request, strings);
    ASSERT_FALSE(status.ok()) << text;
    EXPECT_EQ(status.error().message, message) << text;
  }
}

TEST(ToolsApi, AnswersThatNeverReachedAnEngine) {
  // The answer's text alone decides. Success and the engine's own refusals count as reached, and
  // so does the request during which it panicked; a later request turned away because of that
  // panic does not, nor do faults found before the engine was asked.
  const std::pair<std::string_view, bool> cases[] = {
      {R"({"data":{"accepted":true},"ok":true})", true},
      {R"({"error":"unknown, stale or already consumed decision","ok":false})", true},
      {R"({"error":"engine request panicked; create a new engine","ok":false})", true},
      {R"({"error":"invalid request: expected value at line 1 column 1","ok":false})", false},
      {R"({"error":"request exceeds 2 MiB","ok":false})", false},
      {R"({"error":"JSON must be valid UTF-8","ok":false})", false},
      {R"({"error":"engine is unusable after an internal panic; create a new engine","ok":false})", false},
      {R"({"error":"engine handle is null","ok":false})", false},
  };
  for (const auto& [response, reached] : cases) EXPECT_EQ(reached_engine(response), reached) << response;
  // The error message is escaped as a JSON string, whereas the success payload is already JSON and
  // is inserted as it stands.
  EXPECT_EQ(error_envelope_text("a \"b\"\n"), R"({"error":"a \"b\"\n","ok":false})");
  EXPECT_EQ(success_envelope("{}"), R"({"data":{},"ok":true})");
}

TEST(ToolsApi, AValuePassedOverIsOneTheReaderAccepts) {
  // Where a value ends, at the start of a text and after a prefix; what
  // follows it is not judged.
  constexpr std::size_t kNone = std::string_view::npos;
  // The end is an index into the whole text, one past the value's last byte, not a length: the
  // object starting at 2 closes at 26 and gives 27. Leading blanks are skipped. "1.5.3" stops
  // before its second dot, but 1e999, too large for a double, and a lone low surrogate are refused
  // although their shape is right.
  const std::tuple<std::string_view, std::size_t, std::size_t> cases[] = {
      {R"( "a\"b" ,)", 0, 7},
      {R"(x:{"k":[1,2.5e3,true,null]}})", 2, 27},
      {"-0.5e-3]", 0, 7},
      {"1.5.3", 0, 3},
      {"1e999", 0, kNone},
      {R"("\uDC00")", 0, kNone},
      {"[1,]", 0, kNone},
      {"tru", 0, kNone},
      {" ", 0, kNone},
  };
  for (const auto& [text, at, end] : cases) EXPECT_EQ(json_value_end(text, at), end) << text;

  // A text is one value exactly when the reader reads it whole, each byte
  // of a sample changed in turn; its numbers have the reader's values.
  const std::string sample = R"({"a":[1,-2,0.25,1e-400,18446744073709551616],"b":{"c":"d\u00e9\n"},"e":false})";
  for (std::size_t at = 0; at < sample.size(); ++at) {
    for (const char byte : {'"', '\\', ',', ']', '}', '0', '-', 'e', ' ', 'x'}) {
      std::string text = sample;
      text[at] = byte;
      const std::size_t end = json_value_end(text, 0);
      // The scan stops at the end of the value, so only blanks may remain for the text to count as
      // a whole. If the first brace becomes a 0, the scan ends at 1 with text left over, and the
      // reader must refuse it too.
      const bool whole = end != kNone && text.find_first_not_of(" \t\r\n", end) == std::string::npos;
      EXPECT_EQ(whole, read_json_value(text).ok()) << text;
    }
  }
  const Value numbers = read_json_value(R"([1,-2,0.25,1e-400,18446744073709551616,-0])").value();
  // These texts must match the array above one for one, since the loop pairs them by index.
  const std::string_view texts[] = {"1", "-2", "0.25", "1e-400", "18446744073709551616", "-0"};
  for (std::size_t i = 0; i < numbers.items.size(); ++i) {
    const Value& number = numbers.items[i];
    // The reader keeps integers that fit 64 bits as integers, so they are converted before
    // comparing. 18446744073709551616 is 2^64, one too many, and arrives as a real.
    const double expected = number.kind == Value::Kind::unsigned_integer ? static_cast<double>(number.unsigned_integer)
                            : number.kind == Value::Kind::signed_integer ? static_cast<double>(number.signed_integer)
                                                                         : number.real;
    // The sign is checked apart because -0.0 and 0.0 compare equal.
    EXPECT_EQ(std::signbit(json_number_value(texts[i])), std::signbit(expected)) << texts[i];
    EXPECT_EQ(json_number_value(texts[i]), expected) << texts[i];
  }

  // Containers open around the value count against the nesting limit.
  const std::string deep = std::string(127, '[') + std::string(127, ']');
  // 127 nested arrays pass, but with one container already open the same text reaches 128 and is
  // refused. Starting at index 1 leaves 126 arrays plus the open one, which passes again and ends
  // one byte before the text does.
  EXPECT_EQ(json_value_end(deep, 0), deep.size());
  EXPECT_EQ(json_value_end(deep, 0, 1), kNone);
  EXPECT_EQ(json_value_end(deep, 1, 1), deep.size() - 1);
}

}  // namespace
}  // namespace bv
