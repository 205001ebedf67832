// The plain reader of configurations: what it takes, the full reader takes
// as the same configuration; every other text it declines, and the full
// reader's faults are the ones reported.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bv/protocol/documents_writer.h"
#include "bv/engine/config.h"
#include "bv/json/writer.h"
#include "bv/protocol/config_reader.h"

namespace bv {
namespace {

// Two configurations count as the same when they are written as the same text, so a field that
// write_config left out would go uncompared.
std::string written(const Config& config) {
  JsonWriter writer;
  write_config(writer, config);
  return writer.take().str();
}

// The message is part of the answer, so two readers agree on a bad text only if they report the
// same fault in the same words.
std::string full_answer(std::string_view text) {
  Result<Config> read = read_full_config_text(text);
  return read.ok() ? written(read.value()) : "fault: " + read.error().message;
}

std::string engine_answer(std::string_view text) {
  Result<Config> read = read_config_text(text);
  return read.ok() ? written(read.value()) : "fault: " + read.error().message;
}

// Calls the plain reader alone, with no fallback. `config_written` is set only when the text is
// taken.
bool plain_takes(std::string_view text, std::string* config_written = nullptr) {
  Config config;
  if (!read_plain_config(text, config)) return false;
  if (config_written != nullptr) *config_written = written(config);
  return true;
}

// The cases below cut exact pieces out of this text. If a piece is no longer found, find returns
// npos and replace throws std::out_of_range, so change the two together.
constexpr const char* kPlain =
    R"({"seed":42,"roles":[{"id":"keeper","actions":["left","centre","right"]},{"id":"b","actions":["x"]}],)"
    R"("contexts":["calm","storm"],"learning_rate":0.5,"exploration":0.1,"temperature":0.5,"decay":0.01,)"
    R"("max_update":0.25})";

TEST(PlainConfigs, TakenAsTheFullReaderTakesThem) {
  // Being plain is a matter of form, not of sensible values: other key orders, blanks and line
  // breaks, empty lists and ids, repeated names and a negative rate are all taken.
  const char* const texts[] = {
      kPlain,
      R"({ "max_update": 1, "decay": 0, "temperature": 1, "exploration": -0.0, "learning_rate": 0.30000000000000004,
          "contexts": [ "c1" , "c2" ], "roles": [ { "actions": [ "x", "y" ], "id": "r1" } ], "seed": 9007199254740991 } )",
      R"({"seed":0,"roles":[],"contexts":[],"learning_rate":-1e-2,"exploration":12345678901234567,"temperature":0,"decay":0,"max_update":0})",
      R"({"seed":1,"roles":[{"id":"","actions":[]}],"contexts":[""],"learning_rate":1,"exploration":1,"temperature":1,"decay":1,"max_update":1})",
      "{\"seed\":1,\n\"roles\":[{\"id\":\"r\",\"actions\":[\"a\",\"a\"]}],\r\n\"contexts\":[\"c\",\"c\"],\t\"learning_rate\":1,"
      "\"exploration\":1,\"temperature\":1,\"decay\":1,\"max_update\":1}",
  };
  for (const char* text : texts) {
    std::string config;
    EXPECT_TRUE(plain_takes(text, &config)) << text;
    EXPECT_EQ(config, full_answer(text)) << text;
  }
}

TEST(PlainConfigs, LeavesEveryOtherTextToTheFullReader) {
  const std::string plain = kPlain;
  // Replaces the first occurrence only, so `from` has to be specific enough to hit the intended
  // place.
  const auto with = [&](std::string_view from, std::string_view to) {
    std::string text = plain;
    text.replace(text.find(from), from.size(), to);
    return text;
  };
  const std::string texts[] = {
      R"([7,[["r",["a"]]],["c"],0.5,0.1,1,0,1])",
      with(R"({"id":"b","actions":["x"]})", R"(["b",["x"]])"),
      with(R"("seed":42,)", ""),
      with(R"("seed":42)", R"("seed":42,"seed":42)"),
      with(R"("seed":42)", R"("seed":42,"extra":1)"),
      with(R"("seed":42)", R"("seed":-42)"),
      with(R"("seed":42)", R"("seed":4.2)"),
      with(R"("seed":42)", R"("seed":12345678901234567890)"),
      with(R"("seed":42)", R"("seed":042)"),
      with(R"("seed":42)", R"("seed":"42")"),
      with(R"("decay":0.01)", R"("decay":1e999)"),
      with(R"("decay":0.01)", R"("decay":null)"),
      with(R"("decay":0.01)", R"("decay":.01)"),
      with(R"("calm")", R"("c\u0061lm")"),
      with(R"("keeper")", R"("keep\"er")"),
      with(R"({"id":"b","actions":["x"]})", R"({"id":"b"})"),
      with(R"({"id":"b","actions":["x"]})", R"({"id":"b","id":"c","actions":["x"]})"),
      with(R"({"id":"b","actions":["x"]})", R"({"id":"b","actions":["x"],"x":1})"),
      with(R"({"id":"b","actions":["x"]})", R"({})"),
      with(R"(["x"])", R"(["x",])"),
      with(R"(["x"])", R"([,"x"])"),
      with(R"(["x"])", R"([1])"),
      with(R"("contexts":)", R"("contexts" )"),
      plain + "x",
      plain.substr(0, plain.size() - 1),
      plain.substr(0, plain.size() - 1) + ",}",
      "\xEF\xBB\xBF" + plain,
  };
  for (const std::string& text : texts) {
    EXPECT_FALSE(plain_takes(text)) << text;
    // Holds for valid and faulty texts alike: after the plain reader declines, the answer has to
    // be the full reader's, configuration or fault.
    EXPECT_EQ(engine_answer(text), full_answer(text)) << text;
  }
}

TEST(PlainConfigs, NoCutShortTextIsTaken) {
  const std::string text = kPlain;
  // Runs from the empty text to one byte short of the whole; the whole text would be taken and has
  // to stay out.
  for (std::size_t size = 0; size < text.size(); ++size) {
    const std::string cut = text.substr(0, size);
    EXPECT_FALSE(plain_takes(cut)) << cut;
    EXPECT_EQ(engine_answer(cut), full_answer(cut)) << cut;
  }
}

// Near misses of the plain shape, one edit away at every place: a byte left
// out, one of a few bytes put in, or one of the text's own keys put in again.
TEST(PlainConfigs, EveryTextOneEditAwayAgreesWithTheFullReader) {
  // Holds both orders of a role's keys, an exponent and a negative number, so the edits land in
  // each of these forms.
  const std::string text =
      R"({"seed":7,"roles":[{"id":"r","actions":["a","b"]},{"actions":["x"],"id":"s"}],"contexts":["c"],)"
      R"("learning_rate":0.5,"exploration":1e-1,"temperature":1,"decay":0,"max_update":-0.25})";
  // If the unedited text were declined, the edits would hardly reach the plain reader's accepting
  // path and the test would prove little.
  ASSERT_TRUE(plain_takes(text));
  std::vector<std::string> keys;
  // `at` is a key's closing quote and `open` its opening one. For {"seed":7 they are 6 and 1, so
  // substr takes 6 characters, the key with both quotes but without the colon.
  for (std::size_t at = text.find("\":"); at != std::string::npos; at = text.find("\":", at + 1)) {
    // At 0, `at - 1` would wrap round to the largest size and rfind would search the whole text.
    const std::size_t open = at == 0 ? std::string::npos : text.rfind('"', at - 1);
    if (open != std::string::npos) keys.push_back(text.substr(open, at + 1 - open));
  }
  // An edit may leave a valid text, such as a blank between tokens, so neither outcome is
  // demanded. If the plain reader takes it, its configuration must match the full reader's; if
  // not, the engine's answer must.
  const auto agrees = [](const std::string& edit) {
    std::string config;
    if (plain_takes(edit, &config)) return config == full_answer(edit);
    return engine_answer(edit) == full_answer(edit);
  };
  // Includes text.size() so that pieces are also put in after the last brace; there is no byte to
  // leave out there, hence the check below.
  for (std::size_t at = 0; at <= text.size(); ++at) {
    if (at < text.size()) {
      ASSERT_TRUE(agrees(text.substr(0, at) + text.substr(at + 1))) << at;
    }
    for (const char* piece : {"\"", ",", ":", " ", "}", "]", "{", "[", "0", "-", ".", "e", "\\", "x"}) {
      const std::string edit = text.substr(0, at) + piece + text.substr(at);
      ASSERT_TRUE(agrees(edit)) << edit;
    }
    for (const std::string& key : keys) {
      // The key goes in without a colon or value: "seed" put in at 1 gives {"seed""seed":7.
      const std::string edit = text.substr(0, at) + key + text.substr(at);
      ASSERT_TRUE(agrees(edit)) << edit;
    }
  }
}

}  // namespace
}  // namespace bv
