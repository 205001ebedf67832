// The C interface: handles, boundary checks, last-error slot, response
// strings and the fault boundary.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <thread>

#include "bv.h"
#include "bv/test_hooks.h"
#include "../ffi/src/input_string.h"
#include "../ffi/src/last_error.h"
#include "../ffi/src/response_strings.h"
#include "interface_support.h"

namespace {

// Drives the C functions as a foreign caller would: configuration or request text goes in, a
// handle or a string to be released comes back, and the calling thread's last-error slot is read
// in between. A boundary failure shows up in both the response and the slot, while a protocol
// failure appears in the response alone and leaves the slot empty. Some tests call the inner
// pieces directly, such as the UTF-8 check and the error JSON. The fault tests set global hooks
// that throw, so each of them has to put the hooks back to null.
constexpr const char* kConfig =
    R"({"seed":0,"roles":[{"id":"r","actions":["a","b"]}],"contexts":["c"],)"
    R"("learning_rate":0.5,"exploration":0,"temperature":1,"decay":0,"max_update":1})";

using bv::interface_support::last_error;
using bv::interface_support::request;

// Frees the handle on leaving the scope, also when an ASSERT returns early. A copy would free the
// same engine twice, so hand on the raw pointer instead.
struct EngineHandle {
  BvEngine* engine = bv_engine_new(kConfig);
  ~EngineHandle() { bv_engine_free(engine); }
};

TEST(EngineNew, FailuresReachTheLastError) {
  // The fourth row lacks contexts as well as roles, yet the roles message wins, which pins the
  // order of the checks. Columns count characters from one: the closing brace of {"seed":0} is
  // column 10.
  struct Case {
    std::string text;
    std::string message;
  } cases[] = {
      {"", "invalid config JSON: EOF while parsing a value at line 1 column 0"},
      {"{\"seed\":0}", "invalid config JSON: missing field `roles` at line 1 column 10"},
      {"\xff", "JSON must be valid UTF-8"},
      {R"({"seed":0,"roles":[],"contexts":[],"learning_rate":1,"exploration":0,"temperature":1,"decay":0,"max_update":1})",
       "expected 1..32 roles"},
      {R"({"seed":0,"roles":[{"id":"r","actions":["a"]}],"contexts":["c"],"learning_rate":0,"exploration":0,"temperature":1,"decay":0,"max_update":1})",
       "learning_rate must be positive"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(bv_engine_new(c.text.c_str()), nullptr) << c.text;
    EXPECT_EQ(last_error(), c.message) << c.text;
  }
  EXPECT_EQ(bv_engine_new(nullptr), nullptr);
  EXPECT_EQ(last_error(), "JSON pointer is null");
}

TEST(EngineNew, SuccessClearsTheLastErrorAndFreeLeavesIt) {
  EXPECT_EQ(bv_engine_new(""), nullptr);
  // Kept as a pointer: the same address below shows that freeing a null handle did not clear the
  // slot.
  const char* kept = bv_last_error();
  ASSERT_NE(kept, nullptr);
  bv_engine_free(nullptr);
  EXPECT_EQ(bv_last_error(), kept);
  BvEngine* engine = bv_engine_new(kConfig);
  ASSERT_NE(engine, nullptr);
  EXPECT_EQ(bv_last_error(), nullptr);

  EXPECT_EQ(bv_engine_new("x"), nullptr);
  const std::string message = last_error();
  bv_engine_free(engine);  // leaves the last error readable
  EXPECT_EQ(last_error(), message);
}

TEST(EngineNew, NulSubstitutionInStoredMessages) {
  EXPECT_EQ(bv_engine_new(R"({"a\u0000b\u0000":1})"), nullptr);
  EXPECT_EQ(last_error(),
            "invalid config JSON: unknown field `a\\0b\\0`, expected one of `seed`, `roles`, `contexts`, "
            "`learning_rate`, `exploration`, `temperature`, `decay`, `max_update` at line 1 column 17");
}

TEST(InputString, Utf8Validation) {
  // The valid rows reach the edges of the ranges: the code points on either side of the
  // surrogates, and U+10FFFF as f4 8f bf bf. The bad row f4 90 80 80 is one past that.
  struct Case {
    std::string bytes;
    bool valid;
  } cases[] = {
      {"", true},
      {"plain ascii text longer than eight bytes", true},
      {"\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80\xf4\x8f\xbf\xbf", true},
      {"\xed\x9f\xbf", true},   // U+D7FF
      {"\xee\x80\x80", true},   // U+E000
      {"\x80", false},          // lone continuation byte
      {"abc\xbf", false},
      {"\xc0\xaf", false},      // overlong '/'
      {"\xc1\xbf", false},
      {"\xe0\x80\xaf", false},  // overlong, three bytes
      {"\xf0\x80\x80\xaf", false},
      {"\xed\xa0\x80", false},  // encoded surrogate half
      {"\xed\xbf\xbf", false},
      {"\xf4\x90\x80\x80", false},  // above U+10FFFF
      {"\xf5\x80\x80\x80", false},
      {"\xc3", false},          // truncated
      {"\xe2\x82", false},
      {"12345678\xe2\x82", false},
      {"\xc3\x28", false},      // bad continuation
      {"\xfe", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(bv::ffi::is_valid_utf8(c.bytes), c.valid) << ::testing::PrintToString(c.bytes);
  }
}

// The check takes plain ASCII in blocks of up to thirty-two bytes: a bad or a
// good multi-byte sequence must be judged wherever it sits in or across them.
TEST(Utf8, SequencesAreJudgedAtEveryPlaceInALongText) {
  // Eighty bytes hold two blocks of 32 and a tail of 16. With blocks counted from 0, a pair at 31
  // has its lead byte in the first and its continuation in the second.
  for (std::size_t size = 1; size <= 80; ++size) {
    for (std::size_t at = 0; at + 1 < size; ++at) {
      std::string text(size, 'a');
      text[at] = '\x80';  // a lone continuation byte
      EXPECT_FALSE(bv::ffi::is_valid_utf8(text)) << size << " " << at;
      text[at] = '\xc3';
      text[at + 1] = '\xa9';  // U+00E9
      EXPECT_TRUE(bv::ffi::is_valid_utf8(text)) << size << " " << at;
      text[at + 1] = 'a';  // the lead byte alone
      EXPECT_FALSE(bv::ffi::is_valid_utf8(text)) << size << " " << at;
    }
  }
}

TEST(InputString, StopsAtTheFirstNul) {
  // The bytes after the NUL are not valid UTF-8, so the request would be refused if anything read
  // past the end of the C string.
  const char text[] = "{\"op\":\"inspect\"}\0\xff\xfe";
  EngineHandle handle;
  EXPECT_NE(request(handle.engine, text).find("\"ok\":true"), std::string::npos);
  EXPECT_EQ(bv_last_error(), nullptr);
  auto empty = bv::ffi::input_string("");
  ASSERT_TRUE(empty.ok());
  EXPECT_TRUE(empty.value().empty());
}

TEST(EngineRequest, BoundaryFailuresInCheckOrder) {
  EngineHandle handle;
  // The first row breaks both pointer rules and gets the handle message, so the handle is checked
  // first. In the last row \xc3 needs a continuation byte and meets a quote.
  struct Case {
    BvEngine* engine;
    const char* text;
    std::string message;
  } cases[] = {
      {nullptr, nullptr, "engine handle is null"},
      {nullptr, "{\"op\":\"inspect\"}", "engine handle is null"},
      {handle.engine, nullptr, "JSON pointer is null"},
      {handle.engine, "\"\xc3\"", "JSON must be valid UTF-8"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(request(c.engine, c.text), "{\"error\":\"" + c.message + "\",\"ok\":false}");
    EXPECT_EQ(last_error(), c.message);
  }
}

TEST(EngineRequest, ProtocolFailuresStayInTheEnvelope) {
  EngineHandle handle;
  // Fills the slot on purpose: without an old error in it, the null check after the next request
  // would not show that the request clears it.
  request(nullptr, nullptr);  // sets the last error
  EXPECT_EQ(request(handle.engine, R"({"op":"launch"})").substr(0, 30), R"({"error":"invalid request: unk)");
  EXPECT_EQ(bv_last_error(), nullptr);
  request(nullptr, nullptr);
  EXPECT_EQ(request(handle.engine, R"({"op":"feedback","decision_id":1,"reward":0,"observed":true})"),
            R"({"error":"unknown, stale or already consumed decision","ok":false})");
  EXPECT_EQ(bv_last_error(), nullptr);
}

TEST(EngineRequest, ResponsesOutliveTheirEngineAndFreeLeavesTheLastError) {
  BvEngine* engine = bv_engine_new(kConfig);
  char* response = bv_engine_request(engine, R"({"op":"inspect"})");
  bv_engine_free(engine);
  EXPECT_EQ(std::strncmp(response, "{\"data\":{\"cells\":", 17), 0);

  char* failure = bv_engine_request(nullptr, "x");
  const char* kept = bv_last_error();
  bv_string_free(response);
  bv_string_free(nullptr);
  EXPECT_EQ(bv_last_error(), kept);
  EXPECT_STREQ(kept, "engine handle is null");
  bv_string_free(failure);
}

void throw_fault(std::string_view) { throw std::runtime_error("injected fault"); }
// An int does not derive from std::exception, so a boundary that caught only that type would let
// it through.
void throw_other(std::string_view) { throw 42; }

// Declared first in a test, so it is destroyed last, after the handles. The hooks are global, and
// one left set would throw in later tests.
struct HookReset {
  ~HookReset() {
    bv::test_hooks::before_dispatch = nullptr;
    bv::test_hooks::before_create = nullptr;
  }
};

TEST(FaultBoundary, AFaultMakesTheHandleUnusableForGood) {
  HookReset reset;
  EngineHandle handle;
  EngineHandle other;
  bv::test_hooks::before_dispatch = throw_fault;
  const std::string panicked = R"({"error":"engine request panicked; create a new engine","ok":false})";
  EXPECT_EQ(request(handle.engine, R"({"op":"inspect"})"), panicked);
  EXPECT_EQ(last_error(), "engine request panicked; create a new engine");
  // With the hook gone, the refusals that follow can come only from the handle's own state.
  bv::test_hooks::before_dispatch = nullptr;

  const std::string unusable =
      R"({"error":"engine is unusable after an internal panic; create a new engine","ok":false})";
  // Null and invalid text get the same answer as good text, so the unusable check comes before the
  // text checks. The cast gives nullptr the type that the list is deduced from.
  for (const char* text : {R"({"op":"inspect"})", "not json", static_cast<const char*>(nullptr), "\xff"}) {
    EXPECT_EQ(request(handle.engine, text), unusable);
    EXPECT_EQ(last_error(), "engine is unusable after an internal panic; create a new engine");
  }
  // Other handles are not affected.
  EXPECT_NE(request(other.engine, R"({"op":"inspect"})").find("\"ok\":true"), std::string::npos);
  EXPECT_EQ(bv_last_error(), nullptr);
}

TEST(FaultBoundary, NonStandardExceptionsAreStoppedToo) {
  HookReset reset;
  EngineHandle handle;
  bv::test_hooks::before_dispatch = throw_other;
  EXPECT_EQ(request(handle.engine, R"({"op":"inspect"})"),
            R"({"error":"engine request panicked; create a new engine","ok":false})");
}

TEST(FaultBoundary, ConstructionFaultsReturnNull) {
  HookReset reset;
  bv::test_hooks::before_create = throw_fault;
  EXPECT_EQ(bv_engine_new(kConfig), nullptr);
  EXPECT_EQ(last_error(), "engine construction panicked");
  bv::test_hooks::before_create = nullptr;
  BvEngine* engine = bv_engine_new(kConfig);
  EXPECT_NE(engine, nullptr);
  bv_engine_free(engine);
}

TEST(ResponseStrings, ErrorJsonEscapes) {
  EXPECT_EQ(bv::ffi::error_json("engine handle is null"), R"({"error":"engine handle is null","ok":false})");
  // The length 8 counts q, quote, b, backslash, n, newline, NUL and z; without it the string would
  // end at the NUL. The backslash before n is data, so it is doubled.
  EXPECT_EQ(bv::ffi::error_json(std::string("q\"b\\n\n\0z", 8)), R"({"error":"q\"b\\n\n\u0000z","ok":false})");
  EXPECT_EQ(bv::ffi::error_json("\xc3\xa9t\xc3\xa9"), "{\"error\":\"\xc3\xa9t\xc3\xa9\",\"ok\":false}");
}

TEST(ResponseStrings, OwnedStringCopiesOrFallsBack) {
  char* copy = bv::ffi::owned_string(bv::owned_copy("{\"data\":{},\"ok\":true}"));
  EXPECT_STREQ(copy, "{\"data\":{},\"ok\":true}");
  bv_string_free(copy);
  // The view's explicit length keeps the NUL inside. A C caller would see just "ab", so a fixed
  // error text is returned in its place.
  char* fallback = bv::ffi::owned_string(bv::owned_copy(std::string_view("ab\0cd", 5)));
  EXPECT_STREQ(fallback, "{\"ok\":false,\"error\":\"response contains an unescaped NUL\"}");
  bv_string_free(fallback);
}

TEST(LastError, RecordErrorReplacesNuls) {
  bv::ffi::record_error(std::string_view("a\0b\0", 4));
  EXPECT_EQ(last_error(), "a\\0b\\0");
  bv::ffi::clear_last_error();
  EXPECT_EQ(bv_last_error(), nullptr);
}

TEST(LastError, EachThreadSeesOnlyItsOwn) {
  EXPECT_EQ(bv_engine_new("{"), nullptr);
  const std::string mine = last_error();
  // Each of these strings is written by one thread and read here only after its join, so they need
  // no lock.
  std::string first_seen_by_new_thread;
  std::string thread_a;
  std::string thread_b;
  std::thread([&] { first_seen_by_new_thread = last_error(); }).join();
  std::thread a([&] {
    for (int k = 0; k < 200; ++k) {
      bv_engine_new("[1]");
      thread_a = last_error();
    }
  });
  std::thread b([&] {
    for (int k = 0; k < 200; ++k) {
      char* response = bv_engine_request(nullptr, nullptr);
      bv_string_free(response);
      thread_b = last_error();
    }
  });
  a.join();
  b.join();
  EXPECT_EQ(first_seen_by_new_thread, "<none>");
  EXPECT_EQ(thread_a, "invalid config JSON: invalid length 1, expected struct Config with 8 elements at line 1 column 3");
  EXPECT_EQ(thread_b, "engine handle is null");
  EXPECT_EQ(last_error(), mine);
}

TEST(Conformance, EverySuiteFileCrossesTheInterfaceSafely) {
  const std::filesystem::path dir = BV_JSON_TEST_SUITE_DIR;
  EngineHandle handle;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    std::ifstream file(entry.path(), std::ios::binary);
    // The extra parentheses round the first iterator keep this from being parsed as a function
    // declaration. Binary mode above keeps the bytes as they are on disk.
    std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    // None of them is a configuration; each must be refused with a message.
    EXPECT_EQ(bv_engine_new(bytes.c_str()), nullptr) << entry.path();
    EXPECT_NE(bv_last_error(), nullptr) << entry.path();
    std::string response = request(handle.engine, bytes.c_str());
    EXPECT_EQ(response.rfind("{\"error\":", 0), 0u) << entry.path() << ": " << response;
  }
}

}  // namespace
