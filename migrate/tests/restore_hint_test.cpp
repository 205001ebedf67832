// The hint after a refused restore: what differs between the snapshot's
// configuration and the engine's, through libbv_tools as the hosts ask it.

#include <bv_tools.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "bv/json/writer.h"
#include "bv_migrate/restore_hint.h"
#include "config_text.h"
#include "trained_engines.h"

namespace bv::migrate::testing {
namespace {

// Compares a trained snapshot's configuration with edited ones and checks the sentence that names
// the differences. Most checks call the hint function directly; the last test sends JSON requests
// through the C entry point and compares the whole answer. This constant is the fixed ending of a
// hint that is not empty.
constexpr std::string_view kTail = "; bv-migrate carries what it learned over to this configuration";

// The smart pointer returns the text to the library through its own free function once the copy is
// made. A null answer becomes an empty string, which matches none of the expected envelopes.
std::string hint_call(const std::string& request) {
  std::unique_ptr<char, void (*)(char*)> answer(bv_tools_call("restore_hint", request.c_str()), bv_tools_free);
  return answer ? std::string(answer.get()) : std::string();
}

TEST(RestoreHint, NamesEachPartThatDiffers) {
  const std::string snapshot = trained_snapshot(ConfigParts{}.text(), 2);
  struct Case {
    const char* name;
    void (*change)(ConfigParts&);
    // Holds just the part between the fixed opening and ending. Empty means that no hint at all is
    // expected, not an opening with nothing after it.
    std::string hint;
  };
  const Case cases[] = {
      {"the same configuration", [](ConfigParts&) {}, ""},
      {"the seed", [](ConfigParts& c) { c.seed = 8; }, "parameters (seed)"},
      {"a role added", [](ConfigParts& c) { c.roles.push_back({"extra", {"x"}}); }, "roles (added: extra)"},
      {"roles in another order", [](ConfigParts& c) { std::swap(c.roles[0], c.roles[1]); }, "roles (order)"},
      {"contexts", [](ConfigParts& c) { c.contexts = {"night", "noon"}; }, "contexts (added: noon; dropped: morning, evening)"},
      {"actions reordered", [](ConfigParts& c) { c.roles[1].actions = {"ad22", "ad1"}; }, "actions (of side)"},
      {"everything",
       [](ConfigParts& c) {
         // The parts are listed in a fixed order: roles, contexts, actions, parameters. The
         // actions of the dropped `side` are not reported again, so just `home` appears there.
         // Five parameters are written out, but the hint names the two whose values differ.
         c.roles[0].actions.push_back("tv");
         c.roles.pop_back();
         c.contexts.pop_back();
         c.parameters = R"("learning_rate":0.3,"exploration":0.2,"temperature":0.5,"decay":0.05,"max_update":1)";
       },
       "roles (dropped: side), contexts (dropped: night), actions (of home) and parameters (exploration, max_update)"},
  };
  for (const Case& c : cases) {
    ConfigParts config;
    c.change(config);
    const std::string expected = c.hint.empty() ? "" : "the snapshot's configuration differs in its " + c.hint + std::string(kTail);
    EXPECT_EQ(restore_hint(snapshot, config.text()), expected) << c.name;
  }
}

TEST(RestoreHint, UnreadableTextsGiveNoHint) {
  const std::string snapshot = trained_snapshot(ConfigParts{}.text(), 1);
  // A text that cannot be read, on either side, gives an empty hint and no error. The second call
  // shows that valid JSON is not enough for a configuration.
  EXPECT_EQ(restore_hint("not a snapshot", ConfigParts{}.text()), "");
  EXPECT_EQ(restore_hint(snapshot, "{}"), "");
}

TEST(RestoreHint, AnswersThroughTheToolsLibrary) {
  const std::string snapshot = trained_snapshot(ConfigParts{}.text(), 1);
  ConfigParts other;
  other.seed = 1;
  std::string request = R"({"snapshot":)";
  append_json_string(request, snapshot);
  request += R"(,"config":)";
  append_json_string(request, other.text());
  request += '}';
  EXPECT_EQ(hint_call(request),
            R"x({"data":{"hint":"the snapshot's configuration differs in its parameters (seed))x" + std::string(kTail) +
                R"("},"ok":true})");
  // A malformed request is an error, unlike unreadable texts inside a complete one. The missing
  // field is reported although `{}` is no snapshot either.
  EXPECT_EQ(hint_call(R"({"snapshot":"{}"})"),
            R"({"error":"invalid restore_hint request: missing field `config`","ok":false})");
}

}  // namespace
}  // namespace bv::migrate::testing
