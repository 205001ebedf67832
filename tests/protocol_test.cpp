// The request protocol end to end through Engine::request: envelopes, the
// size limit, byte-exact documents, and that failed requests change nothing.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bv/protocol/config_reader.h"
#include "bv/engine/config.h"
#include "bv/engine/engine.h"
#include "bv/json/reader.h"
#include "bv/json/value.h"
#include "engine_fixtures.h"

namespace bv {
namespace {

// With exploration 0 and temperature 1 the probabilities are a plain softmax of the scores, and a
// single reward of 1 at learning rate 0.5 moves a score from 0 to 0.5. That keeps the expected
// bytes easy to work out by hand.
constexpr const char* kWorkedConfig =
    R"({"seed":0,"roles":[{"id":"r","actions":["a","b"]}],"contexts":["c"],)"
    R"("learning_rate":0.5,"exploration":0,"temperature":1,"decay":0,"max_update":1})";

// Tests start from JSON text, so the config reader and the checks in Engine::create both run
// before the first request. The error message is streamed only when an expectation fails, so
// error() is not touched on a good result.
Engine make_engine(const std::string& config_text) {
  auto config = read_config_text(config_text);
  EXPECT_TRUE(config.ok()) << config.error().message;
  auto engine = Engine::create(std::move(config).value());
  EXPECT_TRUE(engine.ok()) << engine.error().message;
  return std::move(engine).value();
}

// Checks that every object at every depth lists its keys in ascending byte order.
void expect_sorted_keys(const Value& value, const std::string& where) {
  // Strictly ascending also rules out a repeated key. Starting at 1 lets objects with no key or
  // one key pass.
  for (std::size_t k = 1; k < value.keys.size(); ++k) {
    EXPECT_LT(value.keys[k - 1], value.keys[k]) << where;
  }
  // Array elements and object members both sit in items, so one loop reaches every depth. A scalar
  // has none, which ends the recursion.
  for (const Value& item : value.items) expect_sorted_keys(item, where);
}

// Whole responses are compared, so key order, spacing and number format are all part of the
// contract. The request allows b before a, yet the answer lists a first: probabilities follow the
// configured order, not the order of the request.
TEST(Protocol, WorkedEncounterByteForByte) {
  Engine engine = make_engine(kWorkedConfig);
  EXPECT_EQ(testing::respond(engine, R"({"op":"choose","role":"r","context":"c","allowed":["b","a"]})"),
            R"({"data":{"action":"b","baseline":false,"decision_id":1,"probabilities":[)"
            R"({"action":"a","probability":0.5},{"action":"b","probability":0.5}]},"ok":true})");
  EXPECT_EQ(testing::respond(engine, R"({"op":"feedback","decision_id":1,"reward":1,"observed":true})"),
            R"({"data":{"accepted":true},"ok":true})");
  // Feedback was only acknowledged; the score it causes shows here. Cell b goes to 0.5 with one
  // sample, a stays at 0.0 with none, and encounter and version both become 1.
  const std::string commit = testing::respond(engine, R"({"op":"commit"})");
  // e^-0.5 / (1 + e^-0.5) and 1 / (1 + e^-0.5), as the double rule writes them.
  EXPECT_EQ(commit,
            R"({"data":{"cells":[{"action":"a","context":"c","probability":0.37754066879814546,)"
            R"("role":"r","samples":0,"score":0.0},{"action":"b","context":"c",)"
            R"("probability":0.6224593312018546,"role":"r","samples":1,"score":0.5}],)"
            R"("encounter":1,"pending":0,"queued":0,"version":1},"ok":true})");
  // Doubles keep a decimal point even when whole, so decay 0 comes back as 0.0 while the integer
  // seed stays 0. The random state travels as a string of hex digits.
  EXPECT_EQ(testing::respond(engine, R"({"op":"snapshot"})"),
            R"({"data":{"cells":[{"action":"a","context":"c","role":"r","samples":0,"score":0.0},)"
            R"({"action":"b","context":"c","role":"r","samples":1,"score":0.5}],"config":{"contexts":["c"],)"
            R"("decay":0.0,"exploration":0.0,"learning_rate":0.5,"max_update":1.0,"roles":[{"actions":["a","b"],)"
            R"("id":"r"}],"seed":0,"temperature":1.0},"encounter":1,"next_decision_id":2,)"
            R"("rng_state":"9e3779b97f4a7c15","version":1},"ok":true})");
}

// Some messages carry a position and others do not. In the second case the object takes 16 bytes
// and a space follows, so the stray x is at column 18. In the last case the column is that of the
// closing quote of the op value, counted in the raw text, where the escape takes six bytes.
TEST(Protocol, ErrorEnvelopes) {
  Engine engine = make_engine(kWorkedConfig);
  struct Case {
    std::string request;
    std::string response;
  } cases[] = {
      {"", R"({"error":"invalid request: EOF while parsing a value at line 1 column 0","ok":false})"},
      {R"({"op":"inspect"} x)", R"({"error":"invalid request: trailing characters at line 1 column 18","ok":false})"},
      {R"({"op":"choose","role":"q","context":"c","allowed":["a"]})",
       R"({"error":"unknown role or context","ok":false})"},
      {R"({"op":"feedback","decision_id":7,"reward":0,"observed":true})",
       R"({"error":"unknown, stale or already consumed decision","ok":false})"},
      {R"({"op":"age","steps":0})", R"({"error":"age steps must be in 1..100","ok":false})"},
      // A quote in a message is escaped and the envelope keeps its two members.
      {R"({"op":"age","steps":"\"q"})", R"({"error":"invalid request: invalid type: string \"\\\"q\", expected u32","ok":false})"},
      // Control characters in a message are escaped by the writer.
      {"{\"op\":\"x\\u0007\"}",
       R"({"error":"invalid request: unknown variant `x\u0007`, expected one of `choose`, `feedback`, `commit`, `inspect`, `snapshot`, `restore`, `age` at line 1 column 15","ok":false})"},
  };
  // One engine serves all the cases, so a request that changed state while failing could upset the
  // ones after it.
  for (const Case& c : cases) EXPECT_EQ(testing::respond(engine, c.request), c.response) << c.request;
}

TEST(Protocol, SizeLimitCountsBytes) {
  Engine engine = make_engine(kWorkedConfig);
  std::string request = R"({"op":"inspect"})";
  // Trailing spaces are legal JSON whitespace, so the padded request stays valid and only its size
  // is tested. Exactly the limit is accepted; one byte more is refused.
  request.resize(kRequestLimitBytes, ' ');
  EXPECT_NE(testing::respond(engine, request).find("\"ok\":true"), std::string::npos);
  request.push_back(' ');
  EXPECT_EQ(testing::respond(engine, request), R"({"error":"request exceeds 2 MiB","ok":false})");

  // Two-byte characters count twice.
  std::string prefix = R"({"op":"inspect","x":")";
  // The loop adds two-byte characters while one more, plus the two bytes that close the string and
  // the object, still fits. The result is as large as it can get without passing the limit.
  std::string wide = prefix;
  while (wide.size() + 2 + 2 <= kRequestLimitBytes) wide += "\xc3\xa9";
  wide += "\"}";
  ASSERT_LE(wide.size(), kRequestLimitBytes);
  // An answer about the field x proves that the text passed the size check and was parsed. Its
  // count of characters is only about half its count of bytes.
  EXPECT_EQ(testing::respond(engine, wide), R"({"error":"invalid request: unknown field `x`, there are no fields","ok":false})");
  // The extra character goes in right after the opening quote, so the text stays well formed and
  // only its length can cause the refusal.
  wide.insert(prefix.size(), "\xc3\xa9");
  EXPECT_GT(wide.size(), kRequestLimitBytes);
  EXPECT_EQ(testing::respond(engine, wide), R"({"error":"request exceeds 2 MiB","ok":false})");
}

// Ids, actions and contexts are configured out of alphabetical order on purpose: only object keys
// have to be sorted, and a writer that followed the config order for keys would not pass by luck.
TEST(Protocol, EveryResponseListsKeysInByteOrder) {
  Engine engine = make_engine(
      R"({"seed":5,"roles":[{"id":"zeta","actions":["b","a","c"]},{"id":"alpha","actions":["x"]}],)"
      R"("contexts":["k2","k1"],"learning_rate":0.7,"exploration":0.2,"temperature":0.3,"decay":0.1,"max_update":0.4})");
  std::vector<std::string> responses;
  // Each round makes two decisions, so the ids run 1 and 2, 3 and 4, 5 and 6. Feedback goes to 2 *
  // round + 1, which is the zeta decision; the baseline decision for alpha never gets one.
  for (int round = 0; round < 3; ++round) {
    responses.push_back(testing::respond(engine, R"({"op":"choose","role":"zeta","context":"k1","allowed":["c","a"]})"));
    responses.push_back(testing::respond(engine, R"({"op":"choose","role":"alpha","context":"k2","allowed":["x"],"baseline":true})"));
    responses.push_back(testing::respond(engine, R"({"op":"feedback","decision_id":)" + std::to_string(2 * round + 1) +
                                       R"(,"reward":-0.75,"observed":true})"));
    responses.push_back(testing::respond(engine, R"({"op":"commit"})"));
  }
  responses.push_back(testing::respond(engine, R"({"op":"age","steps":2})"));
  responses.push_back(testing::respond(engine, R"({"op":"snapshot"})"));
  // Cuts the snapshot document out of its envelope: {"data": is 8 bytes at the front and
  // ,"ok":true} is 11 at the back. The argument is built before push_back runs, so back() is still
  // the snapshot response.
  responses.push_back(testing::respond(engine, R"({"op":"restore","snapshot":)" +
                                     responses.back().substr(8, responses.back().size() - 8 - 11) + "}"));
  responses.push_back(testing::respond(engine, R"({"op":"bogus"})"));
  for (const std::string& response : responses) {
    auto value = read_json_value(response);
    ASSERT_TRUE(value.ok()) << response;
    expect_sorted_keys(value.value(), response);
  }
  // The last response is the bogus request, so the one before it is the restore. Its success also
  // shows that the text cut out above was a complete snapshot.
  EXPECT_NE(responses[responses.size() - 2].find("\"ok\":true"), std::string::npos) << responses[responses.size() - 2];
}

// The setup leaves decision 1 consumed and decision 2 open, because several of the failures below
// depend on both.
TEST(Protocol, FailedRequestsLeaveTheEngineAsItWas) {
  Engine engine = make_engine(
      R"({"seed":3,"roles":[{"id":"r","actions":["a","b","c"]}],"contexts":["c"],)"
      R"("learning_rate":0.5,"exploration":0.1,"temperature":0.5,"decay":0.1,"max_update":0.5})");
  testing::respond(engine, R"({"op":"choose","role":"r","context":"c","allowed":["a","b"]})");
  testing::respond(engine, R"({"op":"feedback","decision_id":1,"reward":0.5,"observed":true})");
  testing::respond(engine, R"({"op":"commit"})");
  testing::respond(engine, R"({"op":"choose","role":"r","context":"c","allowed":["a","b","c"]})");

  // The list mixes kinds of failure: bad candidate lists, a reward out of range, a consumed
  // decision, wrong types and trailing text. The age and snapshot requests are well formed and
  // fail because decision 2 is still open, so the choose just above must stay.
  const char* failing[] = {
      R"({"op":"choose","role":"r","context":"c","allowed":["a","a"]})",
      R"({"op":"choose","role":"r","context":"c","allowed":["z"]})",
      R"({"op":"choose","role":"r","context":"c","allowed":[]})",
      R"({"op":"feedback","decision_id":2,"reward":2,"observed":true})",
      R"({"op":"feedback","decision_id":1,"reward":0,"observed":true})",
      R"({"op":"age","steps":1})",
      R"({"op":"snapshot"})",
      R"({"op":"restore","snapshot":{}})",
      R"({"op":"choose","role":"r","context":"c","allowed":["a"],"baseline":1})",
      R"({"op":"choose","role":"r","context":"c","allowed":["a"]}])",
  };
  // Both records are taken before the loop. The inspect text is compared after each failure, which
  // names the request at fault, and the full state once at the end.
  const std::string before = testing::respond(engine, R"({"op":"inspect"})");
  const testing::EngineState twin = testing::state_of(engine);
  for (const char* request : failing) {
    EXPECT_NE(testing::respond(engine, request).find("\"ok\":false"), std::string::npos) << request;
    EXPECT_EQ(testing::respond(engine, R"({"op":"inspect"})"), before) << request;
  }
  // The random sequence is undisturbed, and so is everything else.
  testing::expect_same_state(engine, twin);
}

TEST(Protocol, SnapshotRestoreRoundTripThroughText) {
  Engine engine = make_engine(kWorkedConfig);
  // A new engine numbers its decisions from 1 and each round makes one, so k is also the decision
  // id the feedback has to name.
  for (int k = 1; k <= 5; ++k) {
    testing::respond(engine, R"({"op":"choose","role":"r","context":"c","allowed":["a","b"]})");
    testing::respond(engine, R"({"op":"feedback","decision_id":)" + std::to_string(k) + R"(,"reward":0.3,"observed":true})");
    testing::respond(engine, R"({"op":"commit"})");
  }
  std::string snapshot = testing::respond(engine, R"({"op":"snapshot"})");
  // The same cut as for any successful response: 8 bytes of envelope before the document and 11
  // after it.
  std::string document = snapshot.substr(8, snapshot.size() - 8 - 11);
  Engine fresh = make_engine(kWorkedConfig);
  std::string restored = testing::respond(fresh, R"({"op":"restore","snapshot":)" + document + "}");
  // A restore answers with the same bytes as an inspect of the engine the snapshot came from.
  EXPECT_EQ(restored, testing::respond(engine, R"({"op":"inspect"})"));
  EXPECT_EQ(testing::respond(fresh, R"({"op":"snapshot"})"), snapshot);
  // Equal snapshots could still hide a difference in later behaviour, so both engines keep
  // choosing side by side. Each answer holds the action drawn, the decision id and the
  // probabilities, so a random state or counter lost on the way would soon show.
  for (int k = 0; k < 20; ++k) {
    const char* choose = R"({"op":"choose","role":"r","context":"c","allowed":["b","a"]})";
    EXPECT_EQ(testing::respond(fresh, choose), testing::respond(engine, choose));
  }
}

}  // namespace
}  // namespace bv
