// Peak resident memory while one request is answered, through the shipped
// library's C interface.
//
// Answering a request may raise the process's peak resident size by at most
// six times the request's size plus 1 MiB; restoring the snapshot of the
// largest engine (4096 trained cells, about 378 kB) by at most 4 MiB.
//
// Each case runs in a child process of its own, so that no other case's
// allocations can hide or inflate its figure. The child builds the engine and
// the request text first, answers a request of the same kind (smaller where
// one takes the same path) so that code pages and stack depth are already in
// place, hands the freed blocks of all that back to the system, and only then
// takes the "before" reading. The figures go to the
// parent through a pipe and are printed, so that logs show them.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#ifdef __GLIBC__
#include <malloc.h>
#endif

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "bv.h"

namespace {

// Under AddressSanitizer or ThreadSanitizer the resident size is mostly shadow
// memory and quarantined blocks: it says nothing about the library's own use.
#if defined(BV_RSS_UNRELIABLE)
constexpr bool kSanitized = true;
#elif defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kSanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || __has_feature(memory_sanitizer)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif
#else
constexpr bool kSanitized = false;
#endif

constexpr std::size_t kMiB = 1048576;
constexpr std::size_t kRequestLimit = 2 * kMiB;

constexpr const char* kSmallConfig =
    R"({"seed":1,"roles":[{"id":"r","actions":["a","b"]}],"contexts":["c"],)"
    R"("learning_rate":0.5,"exploration":0.1,"temperature":1,"decay":0,"max_update":1})";

// ---------------------------------------------------------------------------
// Resident size of this process, from /proc/self/status

struct Resident {
  std::int64_t current = -1;  // VmRSS, bytes
  std::int64_t peak = -1;     // VmHWM, bytes
};

// A "Name:   123 kB" line's figure in bytes, or -1.
std::int64_t status_field(const char* status, const char* name) {
  const char* at = std::strstr(status, name);
  if (at == nullptr) return -1;
  return std::strtoll(at + std::strlen(name), nullptr, 10) * 1024;
}

// Reads into a fixed buffer: a reading must not allocate what it measures.
Resident read_resident() {
  static char status[16384];
  Resident out;
  const int fd = open("/proc/self/status", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return out;
  std::size_t length = 0;
  for (;;) {
    const ssize_t got = read(fd, status + length, sizeof status - 1 - length);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    length += static_cast<std::size_t>(got);
  }
  close(fd);
  status[length] = '\0';
  out.current = status_field(status, "VmRSS:");
  out.peak = status_field(status, "VmHWM:");
  return out;
}

// Lowers the recorded peak to the present resident size (Linux 4.0 on).
bool reset_peak() {
  const int fd = open("/proc/self/clear_refs", O_WRONLY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool done = write(fd, "5", 1) == 1;
  close(fd);
  return done;
}

// ---------------------------------------------------------------------------
// Request texts

// How a request around the repeated units is laid out: `{"op":"inspect","x":[…]}`
// as the bindings write it, `{"x": […], "op": "inspect"}` as a serialiser
// that sorts keys and puts a blank after separators does, or the array form.
struct Shape {
  std::string head;
  std::string separator;
  std::string tail;
};
const Shape kUsualShape{R"({"op":"inspect","x":[)", ",", "]}"};
const Shape kSortedShape{R"({"x": [)", ", ", R"(], "op": "inspect"})"};
const Shape kArrayShape{R"(["inspect",[)", ",", "]]"};

// The shape with as many units as fit in `limit` bytes.
std::string repeated_units(const std::string& unit, std::size_t limit, const Shape& shape = kUsualShape) {
  const std::size_t step = unit.size() + shape.separator.size();
  const std::size_t count = (limit - shape.head.size() - shape.tail.size() + shape.separator.size()) / step;
  std::string text;
  text.reserve(shape.head.size() + count * step + shape.tail.size());
  text += shape.head;
  for (std::size_t k = 0; k < count; ++k) {
    if (k > 0) text += shape.separator;
    text += unit;
  }
  return text += shape.tail;
}

// Arrays `levels` deep around a 0.
std::string chain(int levels) {
  const auto n = static_cast<std::size_t>(levels);
  return std::string(n, '[') + "0" + std::string(n, ']');
}

std::string role_id(int r) { return "role" + std::to_string(r); }
std::string action_id(int a) { return "act" + std::to_string(a); }
std::string context_id(int c) { return "ctx" + std::to_string(c); }

constexpr int kRoles = 32;
constexpr int kActions = 2;
constexpr int kContexts = 64;

// The largest engine a configuration allows: 32 roles x 2 actions x 64 contexts.
std::string wide_config() {
  std::string out = R"({"seed":1,"roles":[)";
  for (int r = 0; r < kRoles; ++r) {
    out += std::string(r > 0 ? "," : "") + R"({"id":")" + role_id(r) + R"(","actions":[)";
    for (int a = 0; a < kActions; ++a) out += std::string(a > 0 ? "," : "") + '"' + action_id(a) + '"';
    out += "]}";
  }
  out += R"(],"contexts":[)";
  for (int c = 0; c < kContexts; ++c) out += std::string(c > 0 ? "," : "") + '"' + context_id(c) + '"';
  return out + R"(],"learning_rate":0.3,"exploration":0.1,"temperature":0.7,"decay":0.001,"max_update":0.5})";
}

// ---------------------------------------------------------------------------
// The child side

// One request through the C interface; the response copied and released.
std::string call(BvEngine* engine, const std::string& text) {
  char* response = bv_engine_request(engine, text.c_str());
  std::string copy = response;
  bv_string_free(response);
  return copy;
}

// Rewards in (-1, 1), never round, from a fixed sequence.
std::string reward_text(std::uint64_t i) {
  std::uint64_t h = (i + 1) * 0x9E3779B97F4A7C15ull;
  h ^= h >> 29;
  return std::to_string(static_cast<double>(h % 1999983) / 1999983.0 - 0.5);
}

// Every cell gets an observed reward in each of three encounters, each closed
// by a commit, so that every score in the snapshot is an ordinary double.
// Returns an empty text if any step is refused.
std::string trained_snapshot(BvEngine* engine) {
  std::uint64_t n = 0;
  for (int round = 0; round < 3; ++round) {
    for (int r = 0; r < kRoles; ++r) {
      for (int c = 0; c < kContexts; ++c) {
        for (int a = 0; a < kActions; ++a) {
          const std::string decision = call(engine, R"({"op":"choose","role":")" + role_id(r) + R"(","context":")" +
                                                        context_id(c) + R"(","allowed":[")" + action_id(a) + R"("]})");
          const std::size_t id_at = decision.find("\"decision_id\":");
          if (id_at == std::string::npos) return {};
          const std::string id = std::to_string(std::strtoull(decision.c_str() + id_at + 14, nullptr, 10));
          const std::string accepted = call(engine, R"({"op":"feedback","decision_id":)" + id + R"(,"reward":)" +
                                                        reward_text(n++) + R"(,"observed":true})");
          if (accepted != R"({"data":{"accepted":true},"ok":true})") return {};
        }
      }
    }
    if (call(engine, R"({"op":"commit"})").find(R"("ok":true)") == std::string::npos) return {};
  }
  const std::string snapshot = call(engine, R"({"op":"snapshot"})");
  constexpr std::string_view kHead = R"({"data":)";
  constexpr std::string_view kTail = R"(,"ok":true})";
  if (!snapshot.starts_with(kHead) || !snapshot.ends_with(kTail)) return {};
  return snapshot.substr(kHead.size(), snapshot.size() - kHead.size() - kTail.size());
}

// What a case measures: a request of the same kind answered first, so that
// the code it runs is paged in and its stack depth reached, then the measured
// one. An empty measured text means the setup failed.
struct Texts {
  std::string warm_up;
  std::string measured;
};

struct Case {
  std::string name;
  std::string config;
  std::function<Texts(BvEngine*)> prepare;
  std::size_t fixed_bound = 0;  // bytes; 0 for six times the request plus 1 MiB
  std::string expected;         // the exact response, or empty for any success envelope
};

// What the child sends back ahead of the response text.
struct Report {
  std::int64_t before = -1;      // resident bytes just before the request
  std::int64_t peak_after = -1;  // peak resident bytes after it
  std::uint64_t request_size = 0;
  bool peak_was_reset = false;
  bool setup_failed = false;
};

bool write_all(int fd, const void* data, std::size_t size) {
  const char* at = static_cast<const char*>(data);
  while (size > 0) {
    const ssize_t put = write(fd, at, size);
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) return false;
    at += put;
    size -= static_cast<std::size_t>(put);
  }
  return true;
}

[[noreturn]] void measure_in_child(const Case& c, int out) {
  Report report;
  BvEngine* engine = bv_engine_new(c.config.c_str());
  const Texts texts = engine == nullptr ? Texts{} : c.prepare(engine);
  if (texts.measured.empty()) {
    report.setup_failed = true;
    const char* why = bv_last_error();
    const std::string message = why != nullptr ? why : "the case's setup requests were refused";
    _exit(write_all(out, &report, sizeof report) && write_all(out, message.data(), message.size()) ? 0 : 1);
  }
  call(engine, texts.warm_up);
#ifdef __GLIBC__
  // Freed blocks kept by the allocator would be reused unseen: give them back.
  malloc_trim(0);
#endif
  // With the peak lowered to the present size, growth is exact; where the
  // kernel refuses, the earlier peak is ignored and the figure errs high.
  report.peak_was_reset = reset_peak();
  report.before = read_resident().current;
  char* response = bv_engine_request(engine, texts.measured.c_str());
  report.peak_after = read_resident().peak;
  report.request_size = texts.measured.size();
  const bool sent = write_all(out, &report, sizeof report) && write_all(out, response, std::strlen(response));
  bv_string_free(response);
  bv_engine_free(engine);
  _exit(sent ? 0 : 1);
}

// ---------------------------------------------------------------------------
// The parent side

struct Outcome {
  Report report;
  std::string response;  // or the setup failure's message
  std::string failure;   // why the child gave no figures; empty when it did
};

Outcome run_in_child(const Case& c) {
  Outcome outcome;
  int fds[2];
  if (pipe(fds) != 0) return {{}, {}, "pipe failed"};
  std::fflush(nullptr);
  const pid_t pid = fork();
  if (pid < 0) return {{}, {}, "fork failed"};
  if (pid == 0) {
    close(fds[0]);
    measure_in_child(c, fds[1]);
  }
  close(fds[1]);
  std::string received;
  char buffer[65536];
  for (;;) {
    const ssize_t got = read(fds[0], buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    received.append(buffer, static_cast<std::size_t>(got));
  }
  close(fds[0]);
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    outcome.failure = WIFSIGNALED(status) ? "the child died of signal " + std::to_string(WTERMSIG(status))
                                          : "the child exited with status " + std::to_string(WEXITSTATUS(status));
  } else if (received.size() < sizeof(Report)) {
    outcome.failure = "the child sent no report";
  } else {
    std::memcpy(&outcome.report, received.data(), sizeof(Report));
    outcome.response = received.substr(sizeof(Report));
  }
  return outcome;
}

// ---------------------------------------------------------------------------
// The cases

const std::string kUnknownX = R"({"error":"invalid request: unknown field `x`, there are no fields","ok":false})";

const std::string kArrayTooLong =
    R"({"error":"invalid request: invalid length 1, expected 0 elements in sequence","ok":false})";

// A request at the size limit made of one unit repeated, refused after the
// whole text has been read.
Case repeated(std::string name, std::string unit, const Shape& shape = kUsualShape,
              const std::string& expected = kUnknownX) {
  return {std::move(name), kSmallConfig,
          [unit, shape](BvEngine*) {
            return Texts{repeated_units(unit, 4096, shape), repeated_units(unit, kRequestLimit, shape)};
          },
          0, expected};
}

std::vector<Case> cases() {
  return {
      repeated("ListsOfZero", "[0]"),
      repeated("ObjectsOfOneMember", R"({"a":0})"),
      repeated("Numbers", "0"),
      repeated("Strings", R"("ab")"),
      // With the request and the array around them, 127 levels: the deepest
      // the reader accepts.
      repeated("ChainsAt127Levels", chain(125)),
      // The members before "op" are kept only as where they lie in the text.
      repeated("ObjectsBeforeTheOperation", R"({"a": 0})", kSortedShape),
      repeated("StringsBeforeTheOperation", R"("ab")", kSortedShape),
      repeated("ListsInTheArrayForm", "[0]", kArrayShape, kArrayTooLong),
      {"RestoreOf4096Cells", wide_config(),
       [](BvEngine* engine) {
         const std::string snapshot = trained_snapshot(engine);
         if (snapshot.empty()) return Texts{};
         // No smaller restore takes the same path: the same one runs first.
         const std::string restore = R"({"op":"restore","snapshot":)" + snapshot + "}";
         return Texts{restore, restore};
       },
       4 * kMiB, ""},
  };
}

// Failure messages name the case rather than dump its bytes.
void PrintTo(const Case& c, std::ostream* out) { *out << c.name; }

double mib(double bytes) { return bytes / static_cast<double>(kMiB); }

class PeakMemory : public ::testing::TestWithParam<Case> {};

TEST_P(PeakMemory, StaysWithinItsBound) {
  if (kSanitized) GTEST_SKIP() << "a sanitizer's shadow memory makes resident sizes meaningless";
  const Case& c = GetParam();
  const Outcome outcome = run_in_child(c);
  ASSERT_EQ(outcome.failure, "");
  ASSERT_FALSE(outcome.report.setup_failed) << outcome.response;
  const Report& r = outcome.report;
  ASSERT_GE(r.before, 0) << "no resident size in /proc/self/status";
  ASSERT_GE(r.peak_after, 0) << "no peak resident size in /proc/self/status";

  const std::int64_t growth = r.peak_after - r.before;
  const std::size_t bound = c.fixed_bound != 0 ? c.fixed_bound : 6 * r.request_size + kMiB;
  std::printf("[ measured ] %s: request %llu bytes, peak resident growth %.2f MiB (%lld bytes), bound %.2f MiB%s\n",
              c.name.c_str(), static_cast<unsigned long long>(r.request_size), mib(static_cast<double>(growth)),
              static_cast<long long>(growth), mib(static_cast<double>(bound)),
              r.peak_was_reset ? "" : " (peak not resettable here: an upper bound)");
  RecordProperty("request_bytes", std::to_string(r.request_size));
  RecordProperty("peak_growth_bytes", std::to_string(growth));

  EXPECT_LE(r.request_size, kRequestLimit);
  if (c.expected.empty()) {
    EXPECT_TRUE(outcome.response.starts_with(R"({"data":)") && outcome.response.ends_with(R"(,"ok":true})"))
        << outcome.response.substr(0, 300);
  } else {
    EXPECT_EQ(outcome.response, c.expected);
  }
  EXPECT_LE(growth, static_cast<std::int64_t>(bound))
      << "answering " << r.request_size << " bytes raised the peak by " << mib(static_cast<double>(growth)) << " MiB";
}

INSTANTIATE_TEST_SUITE_P(Requests, PeakMemory, ::testing::ValuesIn(cases()),
                         [](const ::testing::TestParamInfo<Case>& info) { return info.param.name; });

}  // namespace
