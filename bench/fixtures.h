// Shared pieces of the benchmarks: configuration texts, a host-side engine
// handle, request helpers and the trained 4096-cell engine.
//
// Everything here drives the library exactly as a host does: through the five
// C functions, with every response string released by bv_string_free.
#pragma once

#include <benchmark/benchmark.h>

#include <charconv>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "bv.h"

namespace bv_bench {

// ---------------------------------------------------------------------------
// Configuration texts

struct Shape {
  int roles = 1;
  int actions_per_role = 2;
  int contexts = 1;
};

inline std::string role_id(int r) { return "role" + std::to_string(r); }
inline std::string action_id(int a) { return "act" + std::to_string(a); }
inline std::string context_id(int c) { return "ctx" + std::to_string(c); }

// Learning parameters chosen so that scores and probabilities are ordinary,
// non-round doubles, and a long run of commits or ageing steps decays them
// only slowly (decay 0.001).
inline std::string config_text(const Shape& shape, std::uint64_t seed = 20240601) {
  std::string out = "{\"seed\":" + std::to_string(seed) + ",\"roles\":[";
  for (int r = 0; r < shape.roles; ++r) {
    if (r > 0) out += ',';
    out += "{\"id\":\"" + role_id(r) + "\",\"actions\":[";
    for (int a = 0; a < shape.actions_per_role; ++a) {
      if (a > 0) out += ',';
      out += '"' + action_id(a) + '"';
    }
    out += "]}";
  }
  out += "],\"contexts\":[";
  for (int c = 0; c < shape.contexts; ++c) {
    if (c > 0) out += ',';
    out += '"' + context_id(c) + '"';
  }
  out +=
      "],\"learning_rate\":0.3,\"exploration\":0.1,\"temperature\":0.7,"
      "\"decay\":0.001,\"max_update\":0.5}";
  return out;
}

// 32 roles x 2 actions x 64 contexts: the largest engine a configuration allows.
inline Shape wide_shape() { return Shape{32, 2, 64}; }

// ---------------------------------------------------------------------------
// The host side of one engine

// Owns one handle; aborts the benchmark binary if creation fails, since every
// scenario needs a working engine.
class Engine {
 public:
  explicit Engine(const std::string& config) : handle_(bv_engine_new(config.c_str())) {
    if (handle_ == nullptr) {
      const char* why = bv_last_error();
      std::fprintf(stderr, "bv_bench: engine creation failed: %s\n", why ? why : "(no message)");
      std::abort();
    }
  }
  ~Engine() { bv_engine_free(handle_); }
  Engine(const Engine&) = delete;
  Engine& operator=(const Engine&) = delete;

  BvEngine* get() const { return handle_; }

 private:
  BvEngine* handle_;
};

// Runs one request and returns the response as a std::string (setup only:
// the timed loops call bv_engine_request themselves to avoid the copy).
inline std::string call(BvEngine* engine, const std::string& request) {
  char* response = bv_engine_request(engine, request.c_str());
  std::string out(response);
  bv_string_free(response);
  return out;
}

inline bool is_ok(std::string_view response) {
  static constexpr std::string_view kOkTail = ",\"ok\":true}";
  return response.size() >= kOkTail.size() &&
         response.substr(response.size() - kOkTail.size()) == kOkTail;
}

// Like call, but a failure ends the process: setup must not silently
// produce a different engine state from the one the scenario describes.
inline std::string call_ok(BvEngine* engine, const std::string& request) {
  std::string response = call(engine, request);
  if (!is_ok(response)) {
    std::fprintf(stderr, "bv_bench: setup request failed\n  request: %.200s\n  response: %.400s\n",
                 request.c_str(), response.c_str());
    std::abort();
  }
  return response;
}

// The "data" member of a success envelope {"data":...,"ok":true}.
inline std::string data_of(const std::string& response) {
  static constexpr std::size_t kHead = sizeof("{\"data\":") - 1;
  static constexpr std::size_t kTail = sizeof(",\"ok\":true}") - 1;
  return response.substr(kHead, response.size() - kHead - kTail);
}

// The decision id of a Decision response.
inline std::uint64_t decision_id_of(const std::string& response) {
  static constexpr std::string_view kKey = "\"decision_id\":";
  std::size_t at = response.find(kKey);
  if (at == std::string::npos) {
    std::fprintf(stderr, "bv_bench: no decision id in %.200s\n", response.c_str());
    std::abort();
  }
  return std::strtoull(response.c_str() + at + kKey.size(), nullptr, 10);
}

// ---------------------------------------------------------------------------
// Request texts

inline std::string choose_request(const std::string& role, const std::string& context,
                                  const std::vector<std::string>& allowed) {
  std::string out = "{\"op\":\"choose\",\"role\":\"" + role + "\",\"context\":\"" + context +
                    "\",\"allowed\":[";
  for (std::size_t i = 0; i < allowed.size(); ++i) {
    if (i > 0) out += ',';
    out += '"' + allowed[i] + '"';
  }
  out += "]}";
  return out;
}

// Rewards in [-1, 1], never zero and never round, from a fixed sequence.
inline double reward_for(std::uint64_t i) {
  std::uint64_t h = (i + 1) * 0x9E3779B97F4A7C15ull;
  h ^= h >> 29;
  double r = static_cast<double>(h % 1999983) / 999991.5 - 1.0;
  return r == 0.0 ? 0.318309886 : r;
}

inline std::string double_text(double value) {
  char buf[32];
  auto end = std::to_chars(buf, buf + sizeof buf, value).ptr;
  return std::string(buf, end);
}

inline std::string feedback_request(std::uint64_t id, double reward) {
  return "{\"op\":\"feedback\",\"decision_id\":" + std::to_string(id) +
         ",\"reward\":" + double_text(reward) + ",\"observed\":true}";
}

// A feedback request written in place into a fixed buffer, the way a host
// with a preformatted template would do it: only the id changes per call.
class FeedbackText {
 public:
  explicit FeedbackText(std::string reward_text) : tail_(",\"reward\":" + reward_text + ",\"observed\":true}") {
    std::memcpy(buf_, kHead.data(), kHead.size());
  }

  const char* with_id(std::uint64_t id) {
    char* p = buf_ + kHead.size();
    p = std::to_chars(p, buf_ + sizeof buf_, id).ptr;
    std::memcpy(p, tail_.c_str(), tail_.size() + 1);
    return buf_;
  }

 private:
  static constexpr std::string_view kHead = "{\"op\":\"feedback\",\"decision_id\":";
  std::string tail_;
  char buf_[160];
};

// ---------------------------------------------------------------------------
// The trained 4096-cell engine

// Every (role, context, action) cell receives feedback in each of `rounds`
// encounters, each closed by a commit, so that every score is a nonzero,
// non-round double and no two probabilities of a pair are equal.
inline void train_every_cell(BvEngine* engine, const Shape& shape, int rounds = 3) {
  std::uint64_t n = 0;
  for (int round = 0; round < rounds; ++round) {
    for (int r = 0; r < shape.roles; ++r) {
      for (int c = 0; c < shape.contexts; ++c) {
        for (int a = 0; a < shape.actions_per_role; ++a) {
          std::string decision = call_ok(engine, choose_request(role_id(r), context_id(c), {action_id(a)}));
          call_ok(engine, feedback_request(decision_id_of(decision), reward_for(n++)));
        }
      }
    }
    call_ok(engine, "{\"op\":\"commit\"}");
  }
}

// A trained wide engine and the snapshot it had right after training.
struct TrainedEngine {
  Engine engine{config_text(wide_shape())};
  std::string snapshot;         // the "data" of the snapshot response
  std::string restore_request;  // {"op":"restore","snapshot":...}

  TrainedEngine() {
    train_every_cell(engine.get(), wide_shape());
    snapshot = data_of(call_ok(engine.get(), "{\"op\":\"snapshot\"}"));
    restore_request = "{\"op\":\"restore\",\"snapshot\":" + snapshot + "}";
  }

  // Puts the trained state back (between timed stretches).
  void reset() const { call_ok(engine.get(), restore_request); }
};

// ---------------------------------------------------------------------------
// Timed loop helpers

// One request through the C interface, response released; returns its length
// so that callers can count bytes written.
inline std::size_t timed_request(BvEngine* engine, const char* request) {
  char* response = bv_engine_request(engine, request);
  std::size_t length = std::strlen(response);
  benchmark::DoNotOptimize(response);
  bv_string_free(response);
  return length;
}

// The same, also checking that the response is a success envelope.
inline bool timed_request_ok(BvEngine* engine, const char* request, std::size_t& length) {
  char* response = bv_engine_request(engine, request);
  length = std::strlen(response);
  bool ok = is_ok(std::string_view(response, length));
  bv_string_free(response);
  return ok;
}

// Reports the expected response of a scenario once, outside the timing, so a
// benchmark that silently measures an error path cannot go unnoticed.
inline bool expect_prefix(benchmark::State& state, BvEngine* engine, const std::string& request,
                          std::string_view prefix) {
  std::string response = call(engine, request);
  if (response.compare(0, prefix.size(), prefix) != 0) {
    std::string why = "unexpected response: " + response.substr(0, 200);
    state.SkipWithError(why.c_str());
    return false;
  }
  return true;
}

}  // namespace bv_bench
