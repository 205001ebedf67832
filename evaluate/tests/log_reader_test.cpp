// The log reader takes every form of the documents the engine takes.
#include <gtest/gtest.h>

#include <bv_evaluate/decision_log.h>
#include <bv_evaluate/evaluate.h>
#include <bv_evaluate/report.h>

namespace ev = bv::evaluate;

namespace {

// Writes a log of 92 lines: a header, 30 encounters of choose, feedback and commit, and an age at
// the end. `array_forms` changes only the spelling of the configuration and the requests; the
// responses are the same objects either way, so the two texts tell the same history.
std::string log_text(bool array_forms) {
  const std::string config =
      array_forms ? R"([7, [["r", ["a", "b"]]], ["day", "night"], 0.5, 0.1, 1, 0, 1])"
                  : R"({"seed":7,"roles":[{"id":"r","actions":["a","b"]}],"contexts":["day","night"],)"
                    R"("learning_rate":0.5,"exploration":0.1,"temperature":1,"decay":0,"max_update":1})";
  std::string out = R"({"bv_log":1,"config":)" + config + "}\n";
  for (int i = 1; i <= 30; ++i) {
    const std::string id = std::to_string(i);
    // Every third action is `b`, logged at 0.4, and the others are `a` at 0.6, so 0.4 is the
    // smallest probability in the log. `b` stands first in the allowed list but second among the
    // probabilities, so position alone would not pair the two lists.
    const std::string action = i % 3 == 0 ? "b" : "a";
    const std::string choose = array_forms ? R"(["choose", "r", "day", ["b", "a"]])"
                                           : R"({"op":"choose","role":"r","context":"day","allowed":["b","a"]})";
    const std::string feedback =
        array_forms ? R"(["feedback", )" + id + ", " + (i % 2 ? "1" : "-0.5") + ", true]"
                    : R"({"op":"feedback","decision_id":)" + id + R"(,"reward":)" + (i % 2 ? "1" : "-0.5") +
                          R"(,"observed":true})";
    out += R"({"request":)" + choose + R"(,"response":{"data":{"action":")" + action +
           R"(","baseline":false,"decision_id":)" + id +
           R"(,"probabilities":[{"action":"a","probability":0.6},{"action":"b","probability":0.4}]},"ok":true}})" "\n";
    out += R"({"request":)" + feedback + R"(,"response":{"data":{"accepted":true},"ok":true}})" "\n";
    out += R"({"request":)" + std::string(array_forms ? R"(["commit"])" : R"({"op":"commit"})") +
           R"(,"response":{"data":{},"ok":true}})" "\n";
  }
  // The age follows the last commit and is therefore the log's final step, which the test of the
  // array forms finds through `steps.back()`.
  out += R"({"request":)" + std::string(array_forms ? R"(["age", 3])" : R"({"op":"age","steps":3})") +
         R"(,"response":{"data":{},"ok":true}})" "\n";
  return out;
}

// Reads, replays and renders a text in one go, with two temperatures on the grid, so that two logs
// can be compared by their whole JSON report.
std::string report_of(const std::string& text) {
  const auto log = ev::read_log(text);
  EXPECT_TRUE(log.ok()) << log.failure().message;
  ev::Selection selection;
  selection.grid = {{"temperature", {0.5, 2.0}}};
  const auto report = ev::run_evaluation(log.value(), ev::build_candidates(log.value(), selection).value(), {});
  EXPECT_TRUE(report.ok());
  return ev::report_json(report.value());
}

}  // namespace

TEST(LogReader, ArrayFormsGiveTheSameReportAsObjectForms) {
  const auto log = ev::read_log(log_text(true));
  ASSERT_TRUE(log.ok()) << log.failure().message;
  EXPECT_EQ(log.value().decisions, 30u);
  EXPECT_EQ(log.value().encounters, 30u);
  EXPECT_DOUBLE_EQ(log.value().smallest_probability, 0.4);
  EXPECT_EQ(log.value().steps.back().kind, ev::StepKind::age);
  EXPECT_EQ(report_of(log_text(true)), report_of(log_text(false)));
}

TEST(LogReader, EveryTruncationAndByteChangeIsReadOrRefusedWithALineNumber) {
  // A short log, cut after each byte and with each byte changed: the reader
  // either reads it or names a line; it never faults.
  std::string text = log_text(false);
  // Shortened to the end of the first line that ends at byte 1200 or later, so the last line stays
  // whole. Both loops read the text anew for each byte, so their cost grows with the square of its
  // length.
  text.resize(text.find('\n', 1200) + 1);
  for (std::size_t cut = 0; cut <= text.size(); ++cut) {
    const auto log = ev::read_log(text.substr(0, cut));
    // A cut of 0 leaves an empty text, whose message is not checked. A cut before the first
    // feedback can leave only well-formed lines; then no single line is to blame, hence the one
    // message without a line number.
    if (!log.ok() && cut > 0) {
      EXPECT_TRUE(log.failure().message.rfind("line ", 0) == 0 ||
                  log.failure().message == "the log has no observed reward")
          << cut << ": " << log.failure().message;
    }
  }
  for (std::size_t at = 0; at < text.size(); ++at) {
    for (char byte : {'"', '}', '1', 'x', '\n', '\0'}) {
      std::string changed = text;
      changed[at] = byte;
      const auto log = ev::read_log(changed);
      if (log.ok()) {
        EXPECT_GT(log.value().decisions, 0u);
      }
    }
  }
}

TEST(LogReader, TextsOfTheLogInMessagesStayUtf8) {
  // Messages and warnings go into JSON reports and envelopes.
  const std::string config =
      R"({"contexts":["day"],"decay":0.0,"exploration":0.1,"learning_rate":0.5,"max_update":1.0,)"
      R"("roles":[{"actions":["a","b"],"id":"r"}],"seed":7,"temperature":1.0})";
  const std::string choose = R"({"request":{"op":"choose","role":"r","context":"day","allowed":["a","b"]},)";
  const std::string used = choose + R"("decision":{"action":"a","baseline":false,"id":1,"probabilities":[0.5,0.5]}})"
                           "\n" R"({"request":{"op":"feedback","decision_id":1,"reward":0.5,"observed":true},"ok":true})" "\n";
  // The odd bytes stand in ordinary literals because a raw string does not process `\x` escapes.
  const auto read = ev::read_log("{\"bv_log\":2,\"library\":{\"build\":\"b\xff\",\"version\":\"\xc3\xa9\"},\"config\":" +
                                 config + "}\n" + used);
  ASSERT_TRUE(read.ok()) << read.failure().message;
  ASSERT_EQ(read.value().warnings.size(), 1u);
  // The 48 compared are bytes, not characters: the valid two-byte `\xc3\xa9` is kept and counts as
  // two, while the lone `\xff`, which UTF-8 never contains, has become one `?`.
  EXPECT_EQ(read.value().warnings[0].substr(0, 48), "the log was written by library \xc3\xa9 build b?; this");

  const auto refused = ev::read_log(R"({"bv_log":2,"config":)" + config + "}\n" + choose +
                                    "\"decision\":{\"action\":\"x\xff\"," R"("baseline":false,"id":1,"probabilities":[0.5,0.5]}})" "\n");
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.failure().message, "line 2 of the log: the decision has no probability for its action `x?`");
}
