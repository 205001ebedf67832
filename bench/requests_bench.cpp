// Request-path benchmarks: the choose/feedback cycle, a malformed request,
// engine creation, and hostile inputs whose cost must grow only linearly
// with their size.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "bv.h"
#include "fixtures.h"

namespace bv_bench {

namespace {

constexpr std::size_t kRequestLimit = 2097152;  // largest accepted request, in bytes

// Commits are issued inline, every kCommitEvery iterations, and are part of
// the measured time: the engine refuses a 4097th decision in one encounter,
// and pausing the timer around each commit would cost more than the commit
// itself (a one-pair commit is about as cheap as a choose). Spread over 4000
// iterations its share is far below the run-to-run noise.
constexpr std::uint64_t kCommitEvery = 4000;

constexpr const char* kAccepted = "{\"data\":{\"accepted\":true},\"ok\":true}";

// One iteration is two requests: a choose for one role in one context over
// `actions` actions (full mask, listed in reverse configured order when
// `reverse_mask`), then the feedback of that decision.
void choose_feedback(benchmark::State& state, int actions, bool reverse_mask) {
  Engine engine(config_text(Shape{1, actions, 1}));
  std::vector<std::string> mask;
  for (int a = 0; a < actions; ++a) mask.push_back(action_id(reverse_mask ? actions - 1 - a : a));
  const std::string choose = choose_request(role_id(0), context_id(0), mask);

  // The first decision fixes the id sequence: ids increase by one per
  // decision, so the loop formats each feedback without parsing the choice.
  std::uint64_t next_id = decision_id_of(call_ok(engine.get(), choose));
  call_ok(engine.get(), feedback_request(next_id, 0.5));
  call_ok(engine.get(), "{\"op\":\"commit\"}");
  ++next_id;

  FeedbackText feedback("0.7310585786300049");
  std::uint64_t since_commit = 0;
  std::uint64_t commits = 0;
  bool all_accepted = true;
  for (auto _ : state) {
    char* decision = bv_engine_request(engine.get(), choose.c_str());
    benchmark::DoNotOptimize(decision);
    bv_string_free(decision);
    char* answer = bv_engine_request(engine.get(), feedback.with_id(next_id++));
    all_accepted &= std::strcmp(answer, kAccepted) == 0;
    bv_string_free(answer);
    if (++since_commit == kCommitEvery) {
      since_commit = 0;
      ++commits;
      char* committed = bv_engine_request(engine.get(), "{\"op\":\"commit\"}");
      bv_string_free(committed);
    }
  }
  if (!all_accepted) {
    state.SkipWithError("a feedback was not accepted");
    return;
  }
  // Time per request: the iteration time halved.
  state.counters["per_request"] =
      benchmark::Counter(2.0, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
  state.counters["commits"] = static_cast<double>(commits);
  state.SetItemsProcessed(state.iterations() * 2);
}

// A request with a misspelt literal: rejected by the reader's first pass.
void malformed_request(benchmark::State& state) {
  Engine engine(config_text(Shape{1, 2, 1}));
  const std::string request = "{\"op\":\"inspect\",\"x\":tru}";
  if (!expect_prefix(state, engine.get(), request, "{\"error\":\"invalid request: expected ident")) return;
  for (auto _ : state) timed_request(engine.get(), request.c_str());
}

// Creation from configuration text and release of a 512-cell engine
// (8 roles x 4 actions x 16 contexts).
void engine_new_free(benchmark::State& state) {
  const std::string config = config_text(Shape{8, 4, 16});
  for (auto _ : state) {
    BvEngine* engine = bv_engine_new(config.c_str());
    benchmark::DoNotOptimize(engine);
    if (engine == nullptr) {
      state.SkipWithError("engine creation failed");
      break;
    }
    bv_engine_free(engine);
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(config.size()));
}

// ---------------------------------------------------------------------------
// Hostile inputs. Each text is built once; the loop times one request (or one
// creation). Each scenario also runs at a quarter of its size, so that equal
// bytes per second at both sizes shows the cost to be linear.

std::string brackets_text(std::size_t size) { return std::string(size, '['); }

// The same brackets as the value of a member, where the reader must descend
// into them until the nesting limit stops it.
std::string member_brackets_text(std::size_t size) {
  const std::string head = "{\"op\":\"inspect\",\"x\":";
  return head + std::string(size - head.size(), '[');
}

// A choose whose role is a string of `\n` escapes filling the text up to `size`.
std::string escapes_text(std::size_t size) {
  const std::string head = "{\"op\":\"choose\",\"role\":\"";
  const std::string tail = "\",\"context\":\"ctx0\",\"allowed\":[\"act0\"]}";
  std::string out = head;
  std::size_t pairs = (size - head.size() - tail.size()) / 2;
  out.reserve(size);
  for (std::size_t i = 0; i < pairs; ++i) out += "\\n";
  out += tail;
  return out;
}

// A choose with an allowed list of `entries` distinct identifiers.
std::string mask_text(std::size_t entries) {
  std::string out = "{\"op\":\"choose\",\"role\":\"role0\",\"context\":\"ctx0\",\"allowed\":[";
  for (std::size_t i = 0; i < entries; ++i) {
    if (i > 0) out += ',';
    out += "\"a" + std::to_string(i) + '"';
  }
  out += "]}";
  return out;
}

// A configuration text of at least `size` bytes, nearly all of it contexts.
std::string big_config_text(std::size_t size) {
  std::string out = "{\"seed\":1,\"roles\":[{\"id\":\"r\",\"actions\":[\"a\",\"b\"]}],\"contexts\":[";
  const std::string tail =
      "],\"learning_rate\":0.3,\"exploration\":0.1,\"temperature\":0.7,\"decay\":0.001,\"max_update\":0.5}";
  out.reserve(size + 64);
  char id[16] = "\"c0000000\"";
  for (std::uint64_t n = 0; out.size() + tail.size() < size; ++n) {
    if (n > 0) out += ',';
    std::uint64_t v = n;
    for (int d = 8; d >= 2; --d, v /= 10) id[d] = static_cast<char>('0' + v % 10);
    out.append(id, 10);
  }
  out += tail;
  return out;
}

void hostile_request(benchmark::State& state, const std::string* request, const char* expected_prefix) {
  Engine engine(config_text(Shape{1, 2, 1}));
  if (!expect_prefix(state, engine.get(), *request, expected_prefix)) return;
  for (auto _ : state) timed_request(engine.get(), request->c_str());
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(request->size()));
  state.counters["request_bytes"] = static_cast<double>(request->size());
}

void hostile_config(benchmark::State& state, const std::string* config) {
  BvEngine* probe = bv_engine_new(config->c_str());
  const char* why = bv_last_error();
  if (probe != nullptr || why == nullptr || std::strstr(why, "expected 1..64 contexts") == nullptr) {
    bv_engine_free(probe);
    state.SkipWithError("the large configuration was not refused for its contexts");
    return;
  }
  for (auto _ : state) {
    BvEngine* engine = bv_engine_new(config->c_str());
    benchmark::DoNotOptimize(engine);
    bv_engine_free(engine);
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(config->size()));
  state.counters["config_bytes"] = static_cast<double>(config->size());
}

// The texts live as long as the program; registered benchmarks point at them.
struct HostileTexts {
  std::string brackets = brackets_text(kRequestLimit);
  std::string brackets_quarter = brackets_text(kRequestLimit / 4);
  std::string member_brackets = member_brackets_text(kRequestLimit);
  std::string escapes = escapes_text(kRequestLimit);
  std::string escapes_quarter = escapes_text(kRequestLimit / 4);
  std::string mask = mask_text(100000);
  std::string mask_quarter = mask_text(25000);
  std::string config;  // built on first use: 50 MB
  std::string config_quarter;
};

HostileTexts& hostile_texts() {
  static HostileTexts texts;
  return texts;
}

void hostile_config_sized(benchmark::State& state, bool quarter) {
  HostileTexts& texts = hostile_texts();
  std::string& config = quarter ? texts.config_quarter : texts.config;
  if (config.empty()) config = big_config_text(quarter ? 12500000 : 50000000);
  hostile_config(state, &config);
}

}  // namespace

void register_request_benchmarks() {
  benchmark::RegisterBenchmark("choose_feedback/2", choose_feedback, 2, false);
  benchmark::RegisterBenchmark("choose_feedback/32", choose_feedback, 32, true);
  benchmark::RegisterBenchmark("malformed_request", malformed_request);
  benchmark::RegisterBenchmark("engine_new_free/512", engine_new_free)->Unit(benchmark::kMicrosecond);

  HostileTexts& t = hostile_texts();
  // A text of brackets alone is the array form whose first element, the
  // operation name, is not a string; the reader stops there.
  const char* not_an_op = "{\"error\":\"invalid request: invalid type: sequence, expected variant identifier";
  const char* nesting = "{\"error\":\"invalid request: recursion limit exceeded";
  const char* unknown_pair = "{\"error\":\"unknown role or context\"";
  const char* long_mask = "{\"error\":\"allowed mask must be a nonempty subset";
  benchmark::RegisterBenchmark("hostile/brackets_2mib", hostile_request, &t.brackets, not_an_op)
      ->Unit(benchmark::kMicrosecond);
  benchmark::RegisterBenchmark("hostile/brackets_512kib", hostile_request, &t.brackets_quarter, not_an_op)
      ->Unit(benchmark::kMicrosecond);
  benchmark::RegisterBenchmark("hostile/member_brackets_2mib", hostile_request, &t.member_brackets, nesting)
      ->Unit(benchmark::kMicrosecond);
  benchmark::RegisterBenchmark("hostile/escapes_2mib", hostile_request, &t.escapes, unknown_pair)
      ->Unit(benchmark::kMicrosecond);
  benchmark::RegisterBenchmark("hostile/escapes_512kib", hostile_request, &t.escapes_quarter, unknown_pair)
      ->Unit(benchmark::kMicrosecond);
  benchmark::RegisterBenchmark("hostile/mask_100000", hostile_request, &t.mask, long_mask)
      ->Unit(benchmark::kMicrosecond);
  benchmark::RegisterBenchmark("hostile/mask_25000", hostile_request, &t.mask_quarter, long_mask)
      ->Unit(benchmark::kMicrosecond);
  // One creation of a 50 MB text takes long enough to time on its own.
  benchmark::RegisterBenchmark("hostile/config_50mb", hostile_config_sized, false)
      ->Unit(benchmark::kMillisecond)
      ->Iterations(1);
  benchmark::RegisterBenchmark("hostile/config_12500kb", hostile_config_sized, true)
      ->Unit(benchmark::kMillisecond)
      ->Iterations(1);
}

}  // namespace bv_bench
