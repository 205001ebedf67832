// The migrate tool through libbv_tools: the request and answer documents.

#include <bv_tools.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "bv/json/value.h"
#include "bv/json/writer.h"
#include "bv_migrate/migrate.h"
#include "config_text.h"
#include "trained_engines.h"

namespace bv::migrate::testing {
namespace {

// Sends requests to the migrate tool through the C entry point and compares its answers byte for
// byte. Successful answers are rebuilt from a direct call to the migration, so the library must
// add nothing but the envelope. Failures are checked from the request reader down to the migration
// itself. The answer is copied and then released through the library's own free function; a null
// answer becomes an empty string.
std::string tools_call(const std::string& request) {
  std::unique_ptr<char, void (*)(char*)> answer(bv_tools_call("migrate", request.c_str()), bv_tools_free);
  return answer ? std::string(answer.get()) : std::string();
}

// Both documents travel as JSON strings, so their quotes are escaped. `extra` is raw text placed
// before the closing brace and must bring its own comma, as in `,"reseed":true`. Because it is not
// checked, it can also carry duplicate fields, wrong types or broken bytes.
std::string request_of(const std::string& snapshot, const std::string& config, std::string_view extra = "") {
  std::string out = R"({"snapshot":)";
  append_json_string(out, snapshot);
  out += R"(,"config":)";
  append_json_string(out, config);
  out += extra;
  return out + "}";
}

// The message is escaped as a JSON string because some messages quote names themselves, such as
// "version" in the snapshot refusal.
std::string error_envelope(const std::string& message) {
  std::string out = R"({"error":)";
  append_json_string(out, message);
  return out + R"(,"ok":false})";
}

TEST(MigrateToolsCall, AnswersWithTheSnapshotTextAndTheReport) {
  const std::string snapshot = trained_snapshot(ConfigParts{}.text(), 5);
  ConfigParts changed;
  changed.contexts.push_back("weekend");
  changed.seed = 3;
  // The false round leaves `reseed` out of the request, so it also checks that an absent field
  // means false.
  for (bool reseed : {false, true}) {
    SCOPED_TRACE(reseed);
    Options options;
    options.reseed = reseed;
    Result<Migration> direct = migrate(snapshot, changed.text(), options);
    ASSERT_TRUE(direct.ok()) << direct.error().message;
    std::string expected = R"({"data":{"report":)" + report_json(direct.value().report) + R"(,"snapshot":)";
    // The report is embedded as an object but the snapshot as a string, so the two are appended
    // differently.
    append_json_string(expected, direct.value().snapshot);
    expected += R"(},"ok":true})";
    EXPECT_EQ(tools_call(request_of(snapshot, changed.text(), reseed ? R"(,"reseed":true)" : "")), expected);
  }
  // The snapshot string holds the text itself, which restores as it stands.
  const Value answer = parsed(tools_call(request_of(snapshot, ConfigParts{}.text(), R"(,"reseed":false)")));
  // With an unchanged configuration and no reseed, the migration has to give back the very same
  // text.
  EXPECT_EQ(at(at(answer, "data"), "snapshot").text, snapshot);
  EXPECT_EQ(at(at(at(answer, "data"), "report"), "generator").text, "carried");
  // The array form: snapshot, config, then reseed if given.
  std::string array_form = "[";
  // The closing bracket is left off so that the same prefix serves twice, once with a third
  // element and once without.
  append_json_string(array_form, snapshot);
  array_form += ',';
  append_json_string(array_form, changed.text());
  EXPECT_EQ(tools_call(array_form + ",true]"), tools_call(request_of(snapshot, changed.text(), R"(,"reseed":true)")));
  // Trailing elements may be missing: two elements leave `reseed` at its default, the same as the
  // object form without the field.
  EXPECT_EQ(tools_call(array_form + "]"), tools_call(request_of(snapshot, changed.text())));
}

TEST(MigrateToolsCall, FailuresComeBackAsErrorEnvelopes) {
  const std::string snapshot = trained_snapshot(ConfigParts{}.text(), 1);
  const std::string config = ConfigParts{}.text();
  struct Case {
    std::string request;
    std::string message;
  };
  // The prefix shows which layer refused. Errors in reading the request begin with `invalid
  // migrate request:`, while errors from the migration stand alone; `context:nite=late` is well
  // formed and fails just because the snapshot lacks that context. In the trailing characters case
  // the object ends at column 31, a blank follows, and `x` is column 33. The last literal is split
  // after \xff because the following `d` would otherwise be read as part of the hex escape.
  const Case cases[] = {
      {request_of("{}", config), "the text is not a snapshot: a snapshot is an object with \"version\", \"config\", "
                                 "\"encounter\", \"next_decision_id\", \"rng_state\" and \"cells\""},
      {request_of(snapshot, "{"), "the new configuration is refused: invalid config JSON: EOF while parsing an "
                                  "object at line 1 column 1"},
      {"", "invalid migrate request: EOF while parsing a value at line 1 column 0"},
      // The request is read as the engine reads its own records, the array
      // form included.
      {"[]", "invalid migrate request: invalid length 0, expected struct MigrateRequest with 5 elements"},
      {"42", "invalid migrate request: invalid type: integer `42`, expected struct MigrateRequest"},
      {R"({"snapshot":"{}","config":"{}"} x)", "invalid migrate request: trailing characters at line 1 column 33"},
      {R"({"config":"{}"})", "invalid migrate request: missing field `snapshot`"},
      {R"({"snapshot":"{}"})", "invalid migrate request: missing field `config`"},
      {R"({"snapshot":{},"config":"{}"})", "invalid migrate request: invalid type: map, expected a string"},
      {request_of(snapshot, config, R"(,"reseed":1)"),
       "invalid migrate request: invalid type: integer `1`, expected a boolean"},
      {request_of(snapshot, config, R"(,"snapshot":"")"), "invalid migrate request: duplicate field `snapshot`"},
      {request_of(snapshot, config, R"(,"seed":1)"),
       "invalid migrate request: unknown field `seed`, expected one of `snapshot`, `config`, `reseed`, "
       "`renames`, `initial_score`"},
      // The options: their types by the reader, their texts by the parsers,
      // the renames against the two configurations by the migration.
      {request_of(snapshot, config, R"(,"renames":"role:a=b")"),
       "invalid migrate request: invalid type: string \"role:a=b\", expected a sequence"},
      {request_of(snapshot, config, R"(,"renames":["night=late"])"),
       "invalid migrate request: rename `night=late`: expected role:OLD=NEW, context:OLD=NEW or "
       "action:ROLE/OLD=NEW"},
      {request_of(snapshot, config, R"(,"initial_score":0.5)"),
       "invalid migrate request: invalid type: floating point `0.5`, expected a string"},
      {request_of(snapshot, config, R"(,"initial_score":"2")"),
       "invalid migrate request: initial score must be finite and in [-1,1]"},
      {request_of(snapshot, config, R"(,"renames":["context:nite=late"])"),
       "rename `context:nite=late`: the old snapshot has no context `nite`"},
      // The answer stays UTF-8: the unknown field's bytes are never quoted.
      {request_of(snapshot, config, ",\"se\xff" "d\":1"), "invalid migrate request: JSON must be valid UTF-8"},
  };
  for (const Case& c : cases) {
    // Many requests contain a whole snapshot, so the trace shows just the first 60 characters. The
    // empty request is fine here, since taking a substring from position 0 is valid for an empty
    // string.
    SCOPED_TRACE(c.request.substr(0, 60));
    EXPECT_EQ(tools_call(c.request), error_envelope(c.message));
  }
}

}  // namespace
}  // namespace bv::migrate::testing
