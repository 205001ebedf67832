// Migrations that are refused, each with its message: the old snapshot is
// looked at first, then the new configuration.

#include <gtest/gtest.h>

#include <string>

#include "bv_migrate/migrate.h"

namespace bv::migrate {
namespace {

// One encounter of an engine with one role and two actions: "b" learned 0.5.
constexpr std::string_view kSnapshot =
    R"({"cells":[{"action":"a","context":"c","role":"r","samples":0,"score":0.0},)"
    R"({"action":"b","context":"c","role":"r","samples":1,"score":0.5}],)"
    R"("config":{"contexts":["c"],"decay":0.0,"exploration":0.0,"learning_rate":0.5,"max_update":1.0,)"
    R"("roles":[{"actions":["a","b"],"id":"r"}],"seed":0,"temperature":1.0},)"
    R"("encounter":1,"next_decision_id":2,"rng_state":"9e3779b97f4a7c15","version":1})";

// Adds the action "c" to what the snapshot was taken with and keeps the rest, so the unedited pair
// migrates and a refusal in the table comes from that row's own text.
constexpr std::string_view kConfig =
    R"({"seed":0,"roles":[{"id":"r","actions":["a","b","c"]}],"contexts":["c"],)"
    R"("learning_rate":0.5,"exploration":0,"temperature":1,"decay":0,"max_update":1})";

// The text with one piece of it written otherwise.
std::string edited(std::string text, std::string_view from, std::string_view to) {
  // Replaces the first occurrence only, so `from` must be long enough to hit the intended place:
  // `"samples":0,"score":0.0` names the cell of "a", where `"samples":` alone would not tell the
  // cells apart.
  const std::size_t at = text.find(from);
  // EXPECT rather than ASSERT, because ASSERT cannot be used in a function that returns a value. A
  // piece that is not found leaves the text as it was.
  EXPECT_NE(at, std::string::npos) << from;
  if (at != std::string::npos) text.replace(at, from.size(), to);
  return text;
}

// Edits a fresh copy, so the rows of the table do not affect each other; a row with two edits
// wraps this call in edited().
std::string snapshot_with(std::string_view from, std::string_view to) {
  return edited(std::string(kSnapshot), from, to);
}

// The texts are std::string, not C strings, because one config goes on after a NUL byte and a C
// string would end there. `message` is the whole expected message, not a part of it.
struct Case {
  const char* name;
  std::string snapshot;
  std::string config;
  std::string message;
};

// The prefixes tell which side was refused: kRestore goes before the engine's complaint about the
// old snapshot, kNewConfig before one about the new configuration. kNotSnapshot is a complete
// message and takes no prefix.
const std::string kRestore = "the snapshot fails restore validation: ";
const std::string kNewConfig = "the new configuration is refused: ";
const std::string kNotSnapshot =
    R"(the text is not a snapshot: a snapshot is an object with "version", "config", "encounter", )"
    R"("next_decision_id", "rng_state" and "cells")";

// Built during static initialisation from the strings above, which must stay defined before it.
// The two nesting rows meet the same limit: the snapshot object and 127 arrays make 128 levels,
// and inside the request, itself an object, 126 arrays are enough. The request's opening
// `{"op":"restore","snapshot":` adds 27 characters and the bracket saved takes one off, so column
// 511 becomes 537. The last row has two bad inputs and expects the snapshot's message, which fixes
// the order of the checks.
const Case kCases[] = {
    {"empty", "", std::string(kConfig), "the snapshot is not JSON: EOF while parsing a value at line 1 column 0"},
    {"cut short", std::string(kSnapshot.substr(0, 40)), std::string(kConfig),
     "the snapshot is not JSON: EOF while parsing a string at line 1 column 40"},
    {"two documents", std::string(kSnapshot) + "\n{}", std::string(kConfig),
     "the snapshot is not JSON: trailing characters at line 2 column 1"},
    {"a number", "42", std::string(kConfig), kNotSnapshot},
    {"short array", "[1]", std::string(kConfig), kNotSnapshot},
    {"no config", R"({"version":1,"cells":[]})", std::string(kConfig), kNotSnapshot},
    {"an inspection", R"({"cells":[],"encounter":1,"pending":0,"queued":0,"version":1})", std::string(kConfig),
     kNotSnapshot},
    {"version 2", snapshot_with(R"("version":1)", R"("version":2)"), std::string(kConfig),
     "unknown snapshot version 2, expected version 1"},
    // Before the engine looks at anything else.
    {"version 0 and a bad score", edited(snapshot_with(R"("version":1)", R"("version":0)"), R"("score":0.5)", R"("score":1.5)"),
     std::string(kConfig), "unknown snapshot version 0, expected version 1"},
    {"version as text", snapshot_with(R"("version":1)", R"("version":"1")"), std::string(kConfig),
     kRestore + R"(invalid type: string "1", expected u32)"},
    {"score above 1", snapshot_with(R"("score":0.5)", R"("score":1.5)"), std::string(kConfig),
     kRestore + "snapshot score must be finite and in [-1,1]"},
    {"unobserved score", snapshot_with(R"("samples":0,"score":0.0)", R"("samples":0,"score":0.25)"),
     std::string(kConfig), kRestore + "unobserved snapshot cell must have zero score"},
    {"cell missing", snapshot_with(R"({"action":"a","context":"c","role":"r","samples":0,"score":0.0},)", ""),
     std::string(kConfig), kRestore + "snapshot cell count mismatch"},
    {"cells swapped",
     snapshot_with(R"("action":"a","context":"c","role":"r","samples":0,"score":0.0},{"action":"b")",
                   R"("action":"b","context":"c","role":"r","samples":0,"score":0.0},{"action":"a")"),
     std::string(kConfig), kRestore + "snapshot cells must match configured identities and ordering"},
    {"samples beyond decisions", snapshot_with(R"("next_decision_id":2)", R"("next_decision_id":1)"),
     std::string(kConfig), kRestore + "snapshot samples exceed issued decisions"},
    {"rng state upper case", snapshot_with("9e3779b97f4a7c15", "9E71F20C60594D37"), std::string(kConfig),
     kRestore + "snapshot RNG state must be 16 lowercase hexadecimal digits"},
    {"unknown field", snapshot_with(R"("version":1)", R"("version":1,"extra":0)"), std::string(kConfig),
     kRestore +
         "unknown field `extra`, expected one of `version`, `config`, `encounter`, `next_decision_id`, "
         "`rng_state`, `cells`"},
    {"config with no roles", snapshot_with(R"("roles":[{"actions":["a","b"],"id":"r"}])", R"("roles":[])"),
     std::string(kConfig), kRestore + "expected 1..32 roles"},
    {"config without seed", snapshot_with(R"(,"seed":0)", ""), std::string(kConfig),
     kRestore + "missing field `seed`"},
    {"config bad learning rate", snapshot_with(R"("learning_rate":0.5)", R"("learning_rate":0)"),
     std::string(kConfig), kRestore + "learning_rate must be positive"},
    // What the engine's ordinary restore request would answer: a text it
    // could not take at the C boundary, one beyond the request size once
    // written compact, one nested too deeply once inside the request.
    {"not UTF-8", snapshot_with(R"("version":1)", "\"version\":1,\"x\xff\":1"), std::string(kConfig),
     kRestore + "JSON must be valid UTF-8"},
    {"beyond the request size", snapshot_with(R"("version":1)", R"("version":1,"x":")" + std::string(3 << 20, 'a') + '"'),
     std::string(kConfig), kRestore + "request exceeds 2 MiB"},
    {"nested too deeply in a request",
     snapshot_with(R"("version":1)", R"("version":1,"x":)" + std::string(126, '[') + std::string(126, ']')),
     std::string(kConfig), kRestore + "recursion limit exceeded at line 1 column 537"},
    {"nested too deeply", snapshot_with(R"("version":1)", R"("version":1,"x":)" + std::string(127, '[') + std::string(127, ']')),
     std::string(kConfig), "the snapshot is not JSON: recursion limit exceeded at line 1 column 511"},
    // The old snapshot is fine; the new configuration is not.
    {"new config empty", std::string(kSnapshot), "",
     kNewConfig + "invalid config JSON: EOF while parsing a value at line 1 column 0"},
    {"new config without roles", std::string(kSnapshot),
     R"({"seed":0,"roles":[],"contexts":["c"],"learning_rate":0.5,"exploration":0,"temperature":1,"decay":0,"max_update":1})",
     kNewConfig + "expected 1..32 roles"},
    {"new config not UTF-8", std::string(kSnapshot), edited(std::string(kConfig), R"(["c"])", "[\"\xff\"]"),
     kNewConfig + "JSON must be valid UTF-8"},
    {"new config with a NUL byte", std::string(kSnapshot), std::string(kConfig) + std::string(1, '\0') + "x",
     kNewConfig + "the text holds a NUL byte"},
    {"both bad", "[1]", "", kNotSnapshot},
};

// Compares whole messages, so a change of wording, or of which check comes first, shows up here.
TEST(MigrateErrors, EachWithItsMessage) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    Result<Migration> result = migrate(c.snapshot, c.config, Options{});
    // Must stop here when a migration succeeds, since there is then no error to read below. It
    // ends the whole test, so later rows do not run.
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error().message, c.message);
  }
}

// Guards the table above: were the base pair refused for some reason of its own, rows could fail
// or pass without their edit mattering.
TEST(MigrateErrors, TheFixtureItselfMigrates) {
  Result<Migration> result = migrate(kSnapshot, kConfig, Options{});
  ASSERT_TRUE(result.ok()) << result.error().message;
  // One role, one context and one new action, "c", make one added cell.
  EXPECT_EQ(result.value().report.cells.added, 1u);
}

// The array form, which the engine's restore reads too, is a snapshot: the
// result is the engine's own object form.
TEST(MigrateErrors, TheArrayFormIsASnapshotToo) {
  // Values go by position here: version, config, encounter, next decision id, generator state,
  // cells. A cell is role, context, action, score, samples, which is not the order its members
  // have in the object form.
  const std::string array_form =
      R"([1,{"contexts":["c"],"decay":0.0,"exploration":0.0,"learning_rate":0.5,"max_update":1.0,)"
      R"("roles":[{"actions":["a","b"],"id":"r"}],"seed":0,"temperature":1.0},1,2,"9e3779b97f4a7c15",)"
      R"([["r","c","a",0.0,0],["r","c","b",0.5,1]]])";
  // The snapshot's own configuration, with members in another order and integers for doubles.
  // kConfig would not do, as its action "c" adds a cell and the result could not equal kSnapshot.
  const std::string own_config =
      R"({"seed":0,"roles":[{"id":"r","actions":["a","b"]}],"contexts":["c"],)"
      R"("learning_rate":0.5,"exploration":0,"temperature":1,"decay":0,"max_update":1})";
  Result<Migration> result = migrate(array_form, own_config, Options{});
  ASSERT_TRUE(result.ok()) << result.error().message;
  // Holds only while kSnapshot is spelled just as the engine writes it: no blanks, members in
  // alphabetical order, doubles with a decimal point.
  EXPECT_EQ(result.value().snapshot, kSnapshot);
}

}  // namespace
}  // namespace bv::migrate
