// The routes, the request texts of the convenience routes, the batch reader
// and the status of each envelope.
#include <gtest/gtest.h>

#include <string>

#include "requests.h"
#include "routes.h"

namespace bv::serve {
namespace {

// Each row is looked up with a fresh wrong_method flag, so the table checks both that find_route
// sets it for a known path under another method and that it leaves it false otherwise.
TEST(Routes, MethodAndTargetFindTheirRoute) {
  struct Case {
    const char* method;
    const char* target;
    bool found;
    bool wrong_method;
    RouteKind kind;
    const char* engine;
    Scope scope;
  };
  // Rows with found false carry filler in kind, engine and scope; the loop skips those checks when
  // no route comes back.
  const Case cases[] = {
      {"GET", "/healthz", true, false, RouteKind::healthz, "", Scope::none},
      {"GET", "/metrics", true, false, RouteKind::metrics, "", Scope::read},
      {"POST", "/v1/backup", true, false, RouteKind::backup, "", Scope::admin},
      {"POST", "/v1/engines/news/requests", true, false, RouteKind::requests, "news", Scope::write},
      {"POST", "/v1/engines/news/choose", true, false, RouteKind::operation, "news", Scope::write},
      {"GET", "/v1/engines/news/inspect", true, false, RouteKind::operation, "news", Scope::read},
      {"POST", "/v1/engines/news/restore", true, false, RouteKind::restore, "news", Scope::admin},
      {"GET", "/v1/engines/news/log?after=12", true, false, RouteKind::log, "news", Scope::read},
      {"POST", "/v1/engines/news/configuration", true, false, RouteKind::configuration, "news", Scope::admin},
      {"GET", "/v1/engines/news/choose", false, true, RouteKind::healthz, "", Scope::none},
      {"POST", "/healthz", false, true, RouteKind::healthz, "", Scope::none},
      {"GET", "/v1/engines//inspect", false, false, RouteKind::healthz, "", Scope::none},
      {"GET", "/v1/engines/news", false, false, RouteKind::healthz, "", Scope::none},
      {"GET", "/v1/engines/news/inspect/more", false, false, RouteKind::healthz, "", Scope::none},
      {"GET", "/elsewhere", false, false, RouteKind::healthz, "", Scope::none},
  };
  for (const Case& c : cases) {
    bool wrong_method = false;
    const auto route = find_route(c.method, c.target, wrong_method);
    EXPECT_EQ(route.has_value(), c.found) << c.method << " " << c.target;
    EXPECT_EQ(wrong_method, c.wrong_method) << c.method << " " << c.target;
    if (!route) continue;
    EXPECT_EQ(route->kind, c.kind) << c.target;
    EXPECT_EQ(route->engine, c.engine) << c.target;
    EXPECT_EQ(route->scope, c.scope) << c.target;
  }
  bool wrong_method = false;
  // The query comes without its question mark, the form after_of reads.
  EXPECT_EQ(find_route("GET", "/v1/engines/news/log?after=12", wrong_method)->query, "after=12");
}

// The operation is spliced in after the opening brace and the rest of the body is kept as written,
// spaces included.
TEST(Routes, ConvenienceRoutesPutTheOperationFirst) {
  EXPECT_EQ(operation_request("commit", ""), "{\"op\":\"commit\"}");
  // The space before the brace is dropped and the one after the object stays. An empty object gets
  // no comma after the operation, while one with fields does.
  EXPECT_EQ(operation_request("commit", " {} "), "{\"op\":\"commit\"} ");
  EXPECT_EQ(operation_request("age", "{\"steps\":2}"), "{\"op\":\"age\",\"steps\":2}");
  EXPECT_EQ(operation_request("choose", "\n{ \"role\":\"r\"}"), "{\"op\":\"choose\", \"role\":\"r\"}");
  // Anything but one object is not the operation's fields.
  EXPECT_FALSE(operation_request("choose", "[\"r\"]"));
  // Starts and ends with braces like an object, so looking at the first and last character would
  // not be enough to refuse it.
  EXPECT_FALSE(operation_request("choose", "{\"role\":\"r\"},{\"x\":1}"));
  EXPECT_FALSE(operation_request("choose", "{\"role\":"));
}

TEST(Routes, AfterIsAWholeNumber) {
  // No query at all means from the beginning, the same as after=0.
  EXPECT_EQ(after_of(""), 0u);
  EXPECT_EQ(after_of("after=0"), 0u);
  EXPECT_EQ(after_of("after=123456"), 123456u);
  // The 19-digit number would fit in 64 bits and is refused all the same, so the accepted range is
  // narrower than the type's.
  for (const char* bad : {"after=", "after=-1", "after=1x", "before=3", "after=1234567890123456789", "after=1&x=2"}) {
    EXPECT_FALSE(after_of(bad)) << bad;
  }
}

// Blanks around the elements and the commas between them go, but nothing inside an element is
// rewritten: 0.50 keeps its last zero, which parsing and printing the number again could lose.
TEST(Batch, ElementsKeepTheirBytes) {
  const auto elements = split_batch(" [ {\"op\":\"choose\",\"role\":\"r\",\"context\":\"c\",\"allowed\":[\"a\"]} ,"
                                    "[\"feedback\",1,0.50,true]]\n");
  ASSERT_TRUE(elements);
  ASSERT_EQ(elements->size(), 2u);
  EXPECT_EQ((*elements)[0], "{\"op\":\"choose\",\"role\":\"r\",\"context\":\"c\",\"allowed\":[\"a\"]}");
  EXPECT_EQ((*elements)[1], "[\"feedback\",1,0.50,true]");
  EXPECT_EQ(split_batch("[]")->size(), 0u);
}

TEST(Batch, OnlyChooseAndFeedbackUpToTheBound) {
  // Besides broken JSON, these hold well-formed arrays whose elements are not allowed: a commit as
  // an object, an inspect as an array, and a bare number.
  for (const char* bad : {"", "{}", "[", "[{\"op\":\"commit\"}]", "[[\"inspect\"]]", "[1]", "[{\"op\":\"choose\"},]",
                          "[{\"op\":\"choose\"}] x", "[{\"op\":\"choose\"} {\"op\":\"choose\"}]"}) {
    EXPECT_FALSE(split_batch(bad)) << bad;
  }
  std::string full = "[";
  // The comma goes before each element but the first, and the closing bracket is left off so that
  // the same text can end at the bound or one element past it.
  for (std::size_t i = 0; i < kMaxBatchRequests; ++i) full += (i == 0 ? "" : ",") + std::string("[\"feedback\",1,0,true]");
  // The bound is inclusive: exactly kMaxBatchRequests elements pass, and one more makes the whole
  // batch fail.
  EXPECT_TRUE(split_batch(full + "]"));
  EXPECT_FALSE(split_batch(full + ",[\"feedback\",1,0,true]]"));
}

// The status follows the error text: the two messages about a reached limit give 503, and the
// other refusals here give 422. Rewording a limit message in the engine would therefore need a
// matching change where the status is chosen.
TEST(Envelopes, StatusOfEachAnswer) {
  EXPECT_EQ(envelope_status("{\"data\":{\"accepted\":true},\"ok\":true}"), 200);
  EXPECT_EQ(envelope_status("{\"error\":\"pending decision limit reached\",\"ok\":false}"), 503);
  EXPECT_EQ(envelope_status("{\"error\":\"encounter decision limit reached; commit required\",\"ok\":false}"), 503);
  EXPECT_EQ(envelope_status("{\"error\":\"unknown, stale or already consumed decision\",\"ok\":false}"), 422);
  EXPECT_EQ(envelope_status("{\"error\":\"invalid request: trailing characters at line 1 column 3\",\"ok\":false}"), 422);
  // The 503 reply carries one extra header, telling the client that the same request may be tried
  // again later.
  const HttpReply retry = envelope_reply("{\"error\":\"pending decision limit reached\",\"ok\":false}");
  ASSERT_EQ(retry.headers.size(), 1u);
  EXPECT_EQ(retry.headers[0].first, "Retry-After");
}

TEST(Envelopes, DecisionIdOfAChoose) {
  EXPECT_EQ(decision_id_of("{\"data\":{\"action\":\"a\",\"baseline\":false,\"decision_id\":4097,\"probabilities\":"
                           "[{\"action\":\"a\",\"probability\":1.0}]},\"ok\":true}"),
            4097u);
  // An answer without a decision, accepted or refused, yields 0, so 0 cannot serve as a real
  // decision id.
  EXPECT_EQ(decision_id_of("{\"data\":{\"accepted\":true},\"ok\":true}"), 0u);
  EXPECT_EQ(decision_id_of("{\"error\":\"unknown role\",\"ok\":false}"), 0u);
}

TEST(Operations, WhichRequestsChangeState) {
  // The op key is found wherever it stands in an object, and in the array form the first element
  // names the operation. An op that is not a string, or text that does not parse, gives no
  // operation.
  EXPECT_EQ(operation_of("{\"role\":\"r\",\"op\":\"choose\"}"), "choose");
  EXPECT_EQ(operation_of("[\"age\",3]"), "age");
  EXPECT_FALSE(operation_of("{\"op\":3}"));
  EXPECT_FALSE(operation_of("{"));
  EXPECT_TRUE(changes_state("feedback"));
  EXPECT_FALSE(changes_state("inspect"));
  EXPECT_FALSE(changes_state("snapshot"));
}

}  // namespace
}  // namespace bv::serve
