// The options' text forms and their one reader: what each parser takes and
// refuses, and the members read back as they were written.

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "bv_migrate/options.h"

namespace bv::migrate {
namespace {

// Runs option texts through their parsers and writers in both directions. Tables of accepted texts
// are parsed, compared as values and written out again, while tables of refused texts pin the
// whole error message. The later tests go one level up, to the JSON document: options are written,
// read and written again, and malformed documents must fail with the expected message. The tests
// share no state, so they can run in any order.
TEST(MigrateOptions, RenameTextForms) {
  const struct {
    const char* text;
    Rename rename;
  } taken[] = {
      {"role:side=aside", {RenameKind::role, "", "side", "aside"}},
      {"context:night=late_night", {RenameKind::context, "", "night", "late_night"}},
      {"action:head-line/Old_1=new-2", {RenameKind::action, "head-line", "Old_1", "new-2"}},
  };
  for (const auto& c : taken) {
    SCOPED_TRACE(c.text);
    Result<Rename> rename = parse_rename(c.text);
    ASSERT_TRUE(rename.ok()) << rename.error().message;
    EXPECT_EQ(rename.value(), c.rename);
    EXPECT_EQ(rename_text(rename.value()), c.text);
  }
  // Covers texts without the overall shape KIND:OLD=NEW. `night=late` lacks the colon,
  // `context:night` lacks the equals sign, and `a=b:c` has the two in the wrong order.
  // `ctx:night=late` has the shape, so it is refused for its kind instead.
  const std::string forms = "expected role:OLD=NEW, context:OLD=NEW or action:ROLE/OLD=NEW";
  const struct {
    const char* text;
    std::string why;
  } refused[] = {
      {"", forms},
      {"night=late", forms},
      {"context:night", forms},
      {"a=b:c", forms},
      {"ctx:night=late", "the kind must be `role`, `context` or `action`"},
      {"Role:a=b", "the kind must be `role`, `context` or `action`"},
      {"action:a=b", "an action is named ROLE/OLD=NEW"},
      {"action:/a=b", "the role's name is empty"},
      {"context:=late", "a name is empty"},
      {"role:a=", "a name is empty"},
      {"action:r/=b", "a name is empty"},
  };
  for (const auto& c : refused) {
    SCOPED_TRACE(c.text);
    Result<Rename> rename = parse_rename(c.text);
    ASSERT_FALSE(rename.ok());
    EXPECT_EQ(rename.error().message, "rename `" + std::string(c.text) + "`: " + c.why);
  }
}

TEST(MigrateOptions, InitialScoreTextForms) {
  const struct {
    const char* text;
    InitialScore score;
    // Kept apart from the input because the written form is normalized: `1e0` parses to 1.0 and
    // comes back as `1.0`, and `-1` comes back as `-1.0`.
    const char* written;
  } taken[] = {
      {"mean", {InitialScoreKind::mean, 0.0}, "mean"}, {"0.25", {InitialScoreKind::value, 0.25}, "0.25"},
      {"-1", {InitialScoreKind::value, -1.0}, "-1.0"}, {"1e0", {InitialScoreKind::value, 1.0}, "1.0"},
      {"-0", {InitialScoreKind::value, 0.0}, "0.0"},
  };
  for (const auto& c : taken) {
    SCOPED_TRACE(c.text);
    Result<InitialScore> score = parse_initial_score(c.text);
    ASSERT_TRUE(score.ok()) << score.error().message;
    EXPECT_EQ(score.value(), c.score);
    // Negative zero compares equal to 0.0, so comparing the numbers cannot tell them apart. The
    // sign bit can: `-0` has to be stored as plain zero and is written as `0.0`.
    EXPECT_FALSE(score.value().value == 0.0 && std::signbit(score.value().value));
    EXPECT_EQ(initial_score_text(score.value()), c.written);
  }
  // Goes with numbers that parse but fall outside the interval. 1.0000000000000002 is the next
  // double above 1, so it pins the upper bound exactly; `1e999` does not fit a double and gets the
  // other message.
  const std::string range = "initial score must be finite and in [-1,1]";
  const struct {
    const char* text;
    std::string message;
  } refused[] = {
      {"1.0000000000000002", range},
      {"-2", range},
      {"", "initial score must be `mean` or a number, not ``"},
      {"Mean", "initial score must be `mean` or a number, not `Mean`"},
      {"nan", "initial score must be `mean` or a number, not `nan`"},
      {"+0.5", "initial score must be `mean` or a number, not `+0.5`"},
      {".5", "initial score must be `mean` or a number, not `.5`"},
      {" 0.5", "initial score must be `mean` or a number, not ` 0.5`"},
      {"0.5 ", "initial score must be `mean` or a number, not `0.5 `"},
      {"0x1", "initial score must be `mean` or a number, not `0x1`"},
      // Beyond a double, as the engine's reader refuses it.
      {"1e999", "initial score must be `mean` or a number, not `1e999`"},
  };
  for (const auto& c : refused) {
    SCOPED_TRACE(c.text);
    Result<InitialScore> score = parse_initial_score(c.text);
    ASSERT_FALSE(score.ok());
    EXPECT_EQ(score.error().message, c.message);
  }
}

// What options_json writes, read_options reads back to the same options.
TEST(MigrateOptions, ReadBackAsWritten) {
  Options options;
  options.reseed = true;
  options.renames = {{RenameKind::context, "", "night", "late_night"}, {RenameKind::action, "side", "ad1", "ad0"}};
  // The empty string stands for options without an initial score. It has to come last: the check
  // of the full JSON text after the loop reuses `options` and expects no `initial_score` member.
  for (const char* initial : {"mean", "-0.125", ""}) {
    SCOPED_TRACE(initial);
    options.initial_score = *initial == '\0' ? InitialScore{} : parse_initial_score(initial).value();
    const std::string text = options_json(options);
    Result<Options> read = read_options(text);
    ASSERT_TRUE(read.ok()) << read.error().message;
    EXPECT_EQ(read.value().reseed, options.reseed);
    EXPECT_EQ(read.value().renames, options.renames);
    EXPECT_EQ(read.value().initial_score, options.initial_score);
    EXPECT_EQ(options_json(read.value()), text);
  }
  EXPECT_EQ(options_json(Options{}), R"({"renames":[],"reseed":false})");
  EXPECT_EQ(options_json(options), R"({"renames":["context:night=late_night","action:side/ad1=ad0"],"reseed":true})");
  // An empty object is a valid document, and absent members take the defaults: no reseed, no
  // renames and an unobserved initial score.
  Result<Options> defaults = read_options("{}");
  ASSERT_TRUE(defaults.ok());
  EXPECT_FALSE(defaults.value().reseed);
  EXPECT_TRUE(defaults.value().renames.empty());
  EXPECT_EQ(defaults.value().initial_score.kind, InitialScoreKind::unobserved);
}

TEST(MigrateOptions, ReaderRefusals) {
  const struct {
    const char* text;
    const char* message;
  } cases[] = {
      {R"({"reseed":false,"seed":1})", "unknown field `seed`, expected one of `reseed`, `renames`, `initial_score`"},
      {R"({"reseed":false,"reseed":true})", "duplicate field `reseed`"},
      {R"({"renames":[1]})", "invalid type: integer `1`, expected a string"},
      {R"({"initial_score":null})", "invalid type: null, expected a string"},
      {R"({"renames":["context:a"]})",
       "rename `context:a`: expected role:OLD=NEW, context:OLD=NEW or action:ROLE/OLD=NEW"},
      {R"({"initial_score":"high"})", "initial score must be `mean` or a number, not `high`"},
      {R"({"reseed":true)", "EOF while parsing an object at line 1 column 14"},
  };
  // The parsers' messages come through the reader without a prefix, as with `context:a`. In the
  // last row the text ends after 14 characters with the object still open, hence column 14.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    Result<Options> read = read_options(c.text);
    ASSERT_FALSE(read.ok());
    EXPECT_EQ(read.error().message, c.message);
  }
}

}  // namespace
}  // namespace bv::migrate
