// The JSON reader: exact messages and positions, number classification,
// strings, nesting, typed records, and a public conformance suite.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <variant>

#include "bv/protocol/config_reader.h"
#include "bv/engine/config.h"
#include "bv/json/reader.h"
#include "bv/json/scan.h"
#include "bv/json/tree_reader.h"
#include "bv/json/value.h"
#include "bv/protocol/request.h"
#include "../ffi/src/input_string.h"

namespace bv {
namespace {

// Tells read_failure which typed reader a text is meant for, since both are driven from one table.
enum class Document { config, request };

// The number serves only to name the example when it fails. The message is compared whole,
// position included.
struct Example {
  int number;
  Document document;
  std::string text;
  std::string message;
};

// The rows are pulled in between the braces, so the included text may hold nothing but
// initialisers, each in the field order of Example.
const Example kExamples[] = {
#include "reader_examples.inc"
};

// Gives the error message of the chosen reader, or the marker <read> when the text was accepted.
// An unexpected success then shows as an ordinary mismatch with the wanted message, and value() or
// error() is not called on the wrong kind of result.
std::string read_failure(Document document, const std::string& text) {
  if (document == Document::config) {
    auto config = read_config_text(text);
    return config.ok() ? "<read>" : config.error().message;
  }
  RequestScratch scratch;
  Request request;
  // The request is filled through the reference and only the status comes back. The contents are
  // ignored here, as just the message matters.
  const Status read = read_request(text, scratch, request);
  return read.ok() ? "<read>" : read.error().message;
}

TEST(ReaderExamples, EveryMessageAndPositionIsExact) {
  for (const Example& example : kExamples) {
    EXPECT_EQ(read_failure(example.document, example.text), example.message)
        << "example " << example.number;
  }
}

// A failed read is recorded and an empty Value is returned in its place, so value() is not called
// on a result that holds an error.
Value read_ok(const std::string& text) {
  auto value = read_json_value(text);
  EXPECT_TRUE(value.ok()) << text << ": " << (value.ok() ? "" : value.error().message);
  return value.ok() ? std::move(value).value() : Value{};
}

// The counterpart of read_ok for texts that should fail: a text that reads gives <read>, which
// then differs from the expected message.
std::string read_error(const std::string& text) {
  auto value = read_json_value(text);
  return value.ok() ? "<read>" : value.error().message;
}

// The kind follows from how the number is written and whether it fits. Whole numbers up to 2^64 -
// 1 are unsigned and negative ones down to -2^63 are signed; one step beyond either end becomes
// real. A fraction or an exponent makes a number real even when its value is whole, and -0 is real
// because an integer could not keep the sign.
TEST(ReaderNumbers, ClassifiedOnce) {
  struct Case {
    std::string text;
    Value::Kind kind;
  } cases[] = {
      {"0", Value::Kind::unsigned_integer},
      {"18446744073709551615", Value::Kind::unsigned_integer},
      {"18446744073709551616", Value::Kind::real},
      {"-1", Value::Kind::signed_integer},
      {"-9223372036854775808", Value::Kind::signed_integer},
      {"-9223372036854775809", Value::Kind::real},
      {"-0", Value::Kind::real},
      {"1.0", Value::Kind::real},
      {"1e3", Value::Kind::real},
  };
  for (const Case& c : cases) EXPECT_EQ(read_ok(c.text).kind, c.kind) << c.text;
  EXPECT_EQ(read_ok("18446744073709551615").unsigned_integer, UINT64_MAX);
  EXPECT_EQ(read_ok("-9223372036854775808").signed_integer, INT64_MIN);
  EXPECT_EQ(read_ok("18446744073709551616").real, 18446744073709551616.0);
  // A double cannot hold -2^63 - 1, so it rounds to -2^63. The value equals the smallest signed
  // integer, and only the kind tells the two texts apart.
  EXPECT_EQ(read_ok("-9223372036854775809").real, -9223372036854775808.0);
}

// The rows sit at the edges of the double range: the largest subnormals, the smallest one and the
// largest finite value. Underflow to zero is accepted, not reported as out of range. An exponent
// too long for a 32-bit integer must not wrap round and turn a tiny number into a huge one, and a
// zero mantissa stays zero whatever the exponent says.
TEST(ReaderNumbers, DoublesAreCorrectlyRoundedAndKeepTheirSign) {
  struct Case {
    std::string text;
    double value;
  } cases[] = {
      {"0.1", 0.1},
      {"2.2250738585072011e-308", 2.2250738585072011e-308},
      {"5e-324", 5e-324},
      {"2.4703282292062328e-324", 5e-324},  // just above half the smallest subnormal
      {"1.7976931348623157e308", 1.7976931348623157e308},
      {"1e-400", 0.0},
      {"1e-99999999999", 0.0},
      {"0e99999999999", 0.0},
      {"1e-999999999", 0.0},
  };
  for (const Case& c : cases) EXPECT_EQ(read_ok(c.text).real, c.value) << c.text;
  for (std::string negative_zero : {"-0", "-0.0", "-0e5", "-1e-400", "-0e99999999999"}) {
    Value value = read_ok(negative_zero);
    EXPECT_EQ(value.real, 0.0) << negative_zero;
    // -0.0 equals 0.0, so the comparison above cannot see a lost sign. Only signbit can.
    EXPECT_TRUE(std::signbit(value.real)) << negative_zero;
  }
}

TEST(ReaderNumbers, SyntaxAndRangeFaults) {
  struct Case {
    std::string text;
    std::string message;
  } cases[] = {
      {"01", "invalid number at line 1 column 2"},
      {"-01", "invalid number at line 1 column 3"},
      {"-x", "invalid number at line 1 column 2"},
      {"[-]", "invalid number at line 1 column 3"},
      {"-\n", "invalid number at line 2 column 0"},
      {"-", "EOF while parsing a value at line 1 column 1"},
      {"1.]", "invalid number at line 1 column 3"},
      {"1.e5", "invalid number at line 1 column 3"},
      {"1.", "EOF while parsing a value at line 1 column 2"},
      {"1ex", "invalid number at line 1 column 3"},
      {"1e+x", "invalid number at line 1 column 4"},
      {"1e", "EOF while parsing a value at line 1 column 2"},
      {"1e309", "number out of range at line 1 column 5"},
      {"-1e309", "number out of range at line 1 column 6"},
      {"1e2147483647", "number out of range at line 1 column 12"},
      {"1e99999999999", "number out of range at line 1 column 12"},
      {"0.00001e99999999999", "number out of range at line 1 column 18"},
      {"1.5.3", "trailing characters at line 1 column 4"},
      {"0x10", "trailing characters at line 1 column 2"},
      {"+1", "expected value at line 1 column 1"},
      {".5", "expected value at line 1 column 1"},
      {"NaN", "expected value at line 1 column 1"},
      {"Infinity", "expected value at line 1 column 1"},
  };
  // A number ends at the first byte that cannot continue it. So 1.5.3 reads as 1.5 with trailing
  // characters at column 4, and 0x10 as 0 with trailing characters at column 2.
  for (const Case& c : cases) EXPECT_EQ(read_error(c.text), c.message) << c.text;
}

// The first letter decides which literal is expected, and each further byte is checked against it.
// nan fails at its second byte, where null needs a u; tru runs out of text instead; falsey is a
// complete false followed by a stray byte.
TEST(ReaderLiterals, MisspeltLiteralsArePlacedAtTheWrongByte) {
  struct Case {
    std::string text;
    std::string message;
  } cases[] = {
      {"tru", "EOF while parsing a value at line 1 column 3"},
      {"trux", "expected ident at line 1 column 4"},
      {"nulx", "expected ident at line 1 column 4"},
      {"nan", "expected ident at line 1 column 2"},
      {"falsey", "trailing characters at line 1 column 6"},
  };
  for (const Case& c : cases) EXPECT_EQ(read_error(c.text), c.message) << c.text;
}

TEST(ReaderStrings, EscapesDecode) {
  // The raw string keeps the backslashes, so it is the reader and not the C++ compiler that
  // decodes these escapes.
  Value value = read_ok(R"(["\"\\\/\b\f\n\r\t", "\u00e9\u20ac\ud83d\ude00\u0000"])");
  EXPECT_EQ(value.items[0].text, "\"\\/\b\f\n\r\t");
  // The length is given because the text ends in a zero byte, which would otherwise cut it short:
  // 2 + 3 + 4 + 1 = 10 bytes. The surrogate pair joins into a single four-byte character.
  EXPECT_EQ(value.items[1].text, std::string("\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80\0", 10));
  EXPECT_EQ(read_ok("\"\x7f\xc3\xa9\"").text, "\x7f\xc3\xa9");  // DEL and non-ASCII are content
}

TEST(ReaderStrings, Faults) {
  struct Case {
    std::string text;
    std::string message;
  } cases[] = {
      {"\"abc", "EOF while parsing a string at line 1 column 4"},
      {"\"a\tb\"", "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 3"},
      {"\"\\x\"", "invalid escape at line 1 column 3"},
      {"\"\\", "EOF while parsing a string at line 1 column 2"},
      {"\"\\u1\"", "EOF while parsing a string at line 1 column 5"},
      {"\"\\u12\"  ", "invalid escape at line 1 column 6"},
      {"\"\\uDFFF\"", "lone leading surrogate in hex escape at line 1 column 7"},
      {"\"\\uD800\"", "unexpected end of hex escape at line 1 column 8"},
      {"\"\\uD800", "EOF while parsing a string at line 1 column 7"},
      {"\"\\uD800\\", "EOF while parsing a string at line 1 column 8"},
      {"\"\\uD800\\n\"", "unexpected end of hex escape at line 1 column 9"},
      {"\"\\uD800\\uD800\"", "lone leading surrogate in hex escape at line 1 column 13"},
  };
  for (const Case& c : cases) EXPECT_EQ(read_error(c.text), c.message) << c.text;
}

// The string scan works eight bytes at a time; a byte that ends a plain run
// must be found wherever it sits in or across a block, and the bytes around
// the bounds of the tests (space, DEL, non-ASCII) must never end one.
TEST(ReaderStrings, PlainRunsEndAtTheFirstQuoteBackslashOrControlByte) {
  // A plain byte-by-byte scan to compare the fast ones with. The cast matters: where char is
  // signed, a byte such as 0x80 would be negative and pass for a control byte.
  const auto reference = [](std::string_view text, std::size_t from) {
    std::size_t k = from;
    while (k < text.size() && text[k] != '"' && text[k] != '\\' && static_cast<unsigned char>(text[k]) >= 0x20) ++k;
    return k;
  };
  // Zero and 0x1f are the two ends of the control range, where a test done by block arithmetic is
  // most likely to be off by one.
  const char enders[] = {'"', '\\', '\0', '\x01', '\x1f'};
  // The exclamation mark and the hash lie on either side of the quote in ASCII, and the two
  // brackets on either side of the backslash, so a comparison that is off by one would stop on
  // them.
  const char fillers[] = {' ', '!', '#', '[', ']', '\x7f', '\x80', '\xc3', '\xff'};
  for (char filler : fillers) {
    // Up to 40 bytes covers five full blocks of eight, and every length of leftover tail in
    // between.
    for (std::size_t size = 0; size <= 40; ++size) {
      const std::string plain(size, filler);
      // from may equal size: a scan that starts at the end must return the end and read nothing.
      for (std::size_t from = 0; from <= size; ++from) {
        ASSERT_EQ(plain_run_end(plain, from), size) << int(filler) << " " << size << " " << from;
        ASSERT_EQ(plain_run_end_by_words(plain, from), size) << int(filler) << " " << size << " " << from;
      }
      for (char ender : enders) {
        for (std::size_t at = 0; at < size; ++at) {
          std::string text = plain;
          text[at] = ender;
          // With size 10 and the ender at 2, the quote lands at 5. Starts 0 to 2 must give 2,
          // starts 3 to 5 must give 5, and later starts must give 10, so this also covers scans
          // that begin after the first hit.
          if (at + 3 < size) text[at + 3] = '"';  // a later hit in the same block does not win
          for (std::size_t from = 0; from <= size; ++from) {
            // ASSERT leaves the test at the first mismatch. These loops make so many comparisons
            // that one fault would otherwise flood the output.
            ASSERT_EQ(plain_run_end_by_words(text, from), reference(text, from))
                << int(filler) << " " << int(ender) << " at " << at << " from " << from << " in " << size;
            ASSERT_EQ(plain_run_end(text, from), reference(text, from))
                << int(filler) << " " << int(ender) << " at " << at << " from " << from << " in " << size;
          }
        }
      }
    }
  }
}

TEST(ReaderStructure, Faults) {
  struct Case {
    std::string text;
    std::string message;
  } cases[] = {
      {"", "EOF while parsing a value at line 1 column 0"},
      {" \t\r\n ", "EOF while parsing a value at line 2 column 1"},
      {"x", "expected value at line 1 column 1"},
      {"\xef\xbb\xbf{}", "expected value at line 1 column 1"},  // a byte-order mark is not whitespace
      {"\f1", "expected value at line 1 column 1"},
      {"[", "EOF while parsing a list at line 1 column 1"},
      {"[1", "EOF while parsing a list at line 1 column 2"},
      {"[1,", "EOF while parsing a value at line 1 column 3"},
      {"[1,]", "trailing comma at line 1 column 4"},
      {"[,1]", "expected value at line 1 column 2"},
      {"[1 2]", "expected `,` or `]` at line 1 column 4"},
      {"{", "EOF while parsing an object at line 1 column 1"},
      {"{,}", "key must be a string at line 1 column 2"},
      {"{\"a\"", "EOF while parsing an object at line 1 column 4"},
      {"{\"a\" 1}", "expected `:` at line 1 column 6"},
      {"{\"a\":1,}", "trailing comma at line 1 column 8"},
      {"{\"a\":1,2}", "key must be a string at line 1 column 8"},
      {"{\"a\":1 \"b\"}", "expected `,` or `}` at line 1 column 8"},
      {"{\"a\":1,", "EOF while parsing a value at line 1 column 7"},
      {"[]]", "trailing characters at line 1 column 3"},
      {"\"\xc3\xa9\" x", "trailing characters at line 1 column 6"},  // columns count bytes
  };
  for (const Case& c : cases) EXPECT_EQ(read_error(c.text), c.message) << c.text;
}

// The limit counts open containers, so 127 are fine and the 128th is refused at its own opening
// byte.
TEST(ReaderStructure, NestingLimitIs127Levels) {
  EXPECT_TRUE(read_json_value(std::string(127, '[') + std::string(127, ']')).ok());
  EXPECT_EQ(read_error(std::string(128, '[') + std::string(128, ']')),
            "recursion limit exceeded at line 1 column 128");
  std::string objects;
  for (int k = 0; k < 127; ++k) objects += "{\"a\":";
  EXPECT_TRUE(read_json_value(objects + "1" + std::string(127, '}')).ok());
  // Each opening takes 5 bytes, so 127 of them fill 635 and the brace that goes too deep is at
  // column 636. Arrays and objects share the one limit.
  EXPECT_EQ(read_error(objects + "{"), "recursion limit exceeded at line 1 column " +
                                           std::to_string(objects.size() + 1));
  // Depth is given back when a container closes.
  std::string siblings = "[" + std::string(126, '[') + std::string(126, ']') + "," +
                         std::string(126, '[') + std::string(126, ']') + "]";
  // Each inner run reaches level 127 together with the outer list. If closing did not lower the
  // count, the second run would start at the limit and fail on its first bracket.
  EXPECT_TRUE(read_json_value(siblings).ok());
}

// The error must come at byte 128 with two million brackets still unread. A reader that recursed
// on through them could exhaust the stack.
TEST(ReaderStructure, DeepNestingFarBeyondTheLimitFailsFast) {
  std::string deep(2 * 1024 * 1024, '[');
  EXPECT_EQ(read_error(deep), "recursion limit exceeded at line 1 column 128");
}

// keys[i] names items[i], so the two lists must stay the same length and in the same order. The
// untyped reader neither merges nor rejects the repeated b; refusing duplicates is left to the
// typed readers.
TEST(ReaderStructure, KeepsMembersInDocumentOrderWithRepeats) {
  Value value = read_ok(R"({"b":1,"a":[true,null],"b":"x"})");
  ASSERT_EQ(value.kind, Value::Kind::object);
  EXPECT_EQ(value.keys, (std::vector<std::string>{"b", "a", "b"}));
  EXPECT_EQ(value.items[1].items[0].kind, Value::Kind::boolean);
  EXPECT_EQ(value.items[1].items[1].kind, Value::Kind::null);
  EXPECT_EQ(value.items[2].text, "x");
}

// A record may be an object with named fields or an array of values in a fixed order, and the
// forms can be mixed: here the second role is an array inside an object config.
TEST(ReaderConfig, ReadsBothFormsInAnyKeyOrder) {
  auto object = read_config_text(
      R"( {"max_update":1,"decay":0,"temperature":1,"exploration":0.1,"learning_rate":0.5,)"
      R"("contexts":["c1","c2"],"roles":[{"actions":["x","y"],"id":"r1"},["r2",["z"]]],"seed":7} )");
  ASSERT_TRUE(object.ok()) << object.error().message;
  const Config& config = object.value();
  EXPECT_EQ(config.seed, 7u);
  ASSERT_EQ(config.roles.size(), 2u);
  EXPECT_EQ(config.roles[0].id, "r1");
  EXPECT_EQ(config.roles[0].actions, (std::vector<std::string>{"x", "y"}));
  EXPECT_EQ(config.roles[1].id, "r2");
  EXPECT_EQ(config.contexts, (std::vector<std::string>{"c1", "c2"}));
  EXPECT_EQ(config.exploration, 0.1);
  EXPECT_EQ(config.temperature, 1.0);

  auto array = read_config_text(R"([7,[["r",["a"]]],["c"],0.5,0.1,1,0,1])");
  ASSERT_TRUE(array.ok()) << array.error().message;
  // The array is positional, in the same order as the fields of Config. Learning rate 0.5 and
  // exploration 0.1 differ, so swapping those two would show.
  EXPECT_TRUE(same_config(array.value(), Config{7, {{"r", {"a"}}}, {"c"}, 0.5, 0.1, 1, 0, 1}));
}

// A scalar of the wrong type is placed at its last byte, so true after {"decay": ends at column
// 13. A container is placed just before it opens, so the map in {"roles":{}} gives column 9. An
// unknown or repeated key is placed at its closing quote, and a missing field at the closing
// brace.
TEST(ReaderConfig, FieldFaults) {
  struct Case {
    std::string text;
    std::string message;
  } cases[] = {
      {R"({"Seed":1})",
       "unknown field `Seed`, expected one of `seed`, `roles`, `contexts`, `learning_rate`, "
       "`exploration`, `temperature`, `decay`, `max_update` at line 1 column 7"},
      {R"({"roles":[{"id":"r","x":1}]})",
       "unknown field `x`, expected `id` or `actions` at line 1 column 23"},
      {R"({"roles":[{"id":"r","id":"s"}]})", "duplicate field `id` at line 1 column 24"},
      {R"({"roles":[{"id":"r"}]})", "missing field `actions` at line 1 column 20"},
      {R"({"roles":[7]})", "invalid type: integer `7`, expected struct Role at line 1 column 11"},
      {R"({"roles":{}})", "invalid type: map, expected a sequence at line 1 column 9"},
      {R"({"contexts":[1]})", "invalid type: integer `1`, expected a string at line 1 column 14"},
      {R"({"decay":"x"})", "invalid type: string \"x\", expected f64 at line 1 column 12"},
      {R"({"decay":true})", "invalid type: boolean `true`, expected f64 at line 1 column 13"},
      {R"({"decay":null})", "invalid type: null, expected f64 at line 1 column 13"},
      {R"({"seed":1e20})", "invalid type: floating point `1e+20`, expected u64 at line 1 column 12"},
      {R"({"seed":2.5})", "invalid type: floating point `2.5`, expected u64 at line 1 column 11"},
      // A plain real whose digits, gathered as one integer, wrap to 2^63.
      {R"({"seed":1000000000000000000000000000000000000000000000000000000000000000e0})", "invalid type: floating point `1e+63`, expected u64 at line 1 column 74"},
      {"null", "invalid type: null, expected struct Config at line 1 column 4"},
      {"{}", "missing field `seed` at line 1 column 2"},
      {"[]", "invalid length 0, expected struct Config with 8 elements at line 1 column 2"},
      {R"([7,[],[],1,1,1,1,1,])", "trailing comma at line 1 column 20"},
      {R"([7,[],[],1,1,1,1,1,)", "trailing characters at line 1 column 19"},
      {R"([7,[],[],1,1,1,1,1)", "EOF while parsing a list at line 1 column 18"},
  };
  // The first fault met in reading order wins: a misspelt Seed is reported as unknown, not seed as
  // missing. With 10^63, which is 2^63 times an odd number, a wrapped integer would look like a
  // plausible seed, so the row checks that the value is still reported as a real.
  for (const Case& c : cases) EXPECT_EQ(read_failure(Document::config, c.text), c.message) << c.text;
}

TEST(ReaderConfig, EscapedKeysAreDecodedBeforeMatching) {
  auto config = read_config_text(
      R"({"s\u0065ed":1,"roles":[],"contexts":[],"learning_rate":1,"exploration":0,)"
      R"("temperature":1,"decay":0,"max_update":1})");
  ASSERT_TRUE(config.ok()) << config.error().message;
  EXPECT_EQ(config.value().seed, 1u);
  // A key holding U+0000 is named as given.
  EXPECT_EQ(read_failure(Document::config, R"({"a\u0000b":1})"),
            "unknown field `" + std::string("a\0b", 3) +
                "`, expected one of `seed`, `roles`, `contexts`, `learning_rate`, `exploration`, "
                "`temperature`, `decay`, `max_update` at line 1 column 11");
}

// The wordings that reading plain JSON may produce, without positions. Messages about types or
// fields are absent because read_json_value expects no particular shape. A new or reworded syntax
// message has to be added here too, or the conformance test fails.
const std::set<std::string> kSyntaxMessages = {
    "EOF while parsing a list", "EOF while parsing an object", "EOF while parsing a string",
    "EOF while parsing a value", "expected `:`", "expected `,` or `]`", "expected `,` or `}`",
    "expected ident", "expected value", "invalid escape", "invalid number", "number out of range",
    "invalid unicode code point",
    "control character (\\u0000-\\u001F) found while parsing a string", "key must be a string",
    "lone leading surrogate in hex escape", "trailing comma", "unexpected end of hex escape",
    "recursion limit exceeded", "trailing characters"};

// Searching from the back removes only the final position, even if the message quotes similar
// words earlier. If there is no position, rfind gives npos and the whole message is kept.
std::string without_position(const std::string& message) {
  return message.substr(0, message.rfind(" at line "));
}

// The first letter of a file name says what is expected: y must be read, n must be refused, and
// anything else may go either way.
TEST(ReaderConformance, PublicJsonTestSuite) {
  const std::filesystem::path dir = BV_JSON_TEST_SUITE_DIR;
  ASSERT_TRUE(std::filesystem::is_directory(dir)) << dir;
  int accepted = 0;
  int refused = 0;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    const std::string name = entry.path().filename().string();
    // Names without an underscore in second place carry no verdict, so other files in the
    // directory are passed over.
    if (name.size() < 2 || name[1] != '_') continue;
    // Binary mode keeps the bytes as they are on disk. Newline translation would alter the very
    // input under test.
    std::ifstream file(entry.path(), std::ios::binary);
    // The extra parentheses round the first argument are needed: without them the line would
    // declare a function instead of a string.
    std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    auto value = read_json_value(bytes);  // i_ files: either way, without a crash
    if (name[0] == 'y') {
      EXPECT_TRUE(value.ok()) << name << ": " << (value.ok() ? "" : value.error().message);
      ++accepted;
    } else if (name[0] == 'n') {
      if (value.ok()) {
        // The JSON reader does not refuse every text that is not valid UTF-8; is_valid_utf8 covers
        // that separately. An n file may therefore be read only if its bytes fail that check.
        EXPECT_FALSE(ffi::is_valid_utf8(bytes)) << name << " was read";
      } else {
        EXPECT_TRUE(kSyntaxMessages.count(without_position(value.error().message)))
            << name << ": " << value.error().message;
      }
      // Counts every n file seen, including one that was read because only its encoding is wrong.
      ++refused;
    }
  }
  // An empty directory, or one with other names, would pass the loop without checking anything.
  // Requiring one file of each kind stops that.
  EXPECT_GT(accepted, 0);
  EXPECT_GT(refused, 0);
}

}  // namespace
}  // namespace bv
