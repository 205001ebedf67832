// A small engine driven by a stream of requests through bv_engine_request.
//
// Input: the first twelve bytes choose a configuration (1..3 roles of 1..3
// actions, 1..2 contexts, parameters within their valid ranges, a seed); the
// rest is cut into lines. A line whose first byte is a control character
// (other than tab and carriage return) is a structured step built from its
// bytes: choose with a mask, feedback on a recent decision, commit, age,
// snapshot then restore of that very snapshot, inspect, restore of an altered
// snapshot, a boundary failure, or restore of a snapshot taken earlier. Any
// other line is sent as it is.
//
// Properties checked on every call: the response is a well-formed envelope,
// compact and in key order; the last error is set exactly for boundary
// failures, with the envelope's message; a failed request leaves the next
// inspection byte-identical to the one before it; every inspection's
// probabilities add up to 1 within 1e-12 per (role, context) pair; decision
// ids only grow; and every snapshot restores into a fresh engine of the same
// configuration with the same inspection, and snapshots there identically.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "bv.h"
#include "fuzz_checks.h"
#include "fuzz_setup.h"

namespace {

using bv::Value;
using bv::fuzz::Envelope;
using bv::fuzz::has_keys;
using bv::fuzz::read_envelope;
using bv::fuzz::Bytes;
using bv::fuzz::indexed;
using bv::fuzz::number;
using bv::fuzz::quoted;
using bv::fuzz::Setup;
using bv::fuzz::make_setup;

using bv::fuzz::kMaxSafe;
constexpr std::size_t kMaxSteps = 32;
constexpr const char* kInspect = "{\"op\":\"inspect\"}";
constexpr const char* kSnapshot = "{\"op\":\"snapshot\"}";

class Driver {
 public:
  explicit Driver(Setup setup) : setup_(std::move(setup)) {
    engine_ = bv_engine_new(setup_.config_text.c_str());
    BV_CHECK(engine_ != nullptr, setup_.config_text);
    BV_CHECK(bv_last_error() == nullptr, setup_.config_text);
    inspection_ = inspect();
  }
  ~Driver() { bv_engine_free(engine_); }
  Driver(const Driver&) = delete;
  Driver& operator=(const Driver&) = delete;

  // One line of the input.
  void line(std::string_view bytes) {
    const auto first = bytes.empty() ? std::uint8_t{'{'} : static_cast<std::uint8_t>(bytes[0]);
    if (first >= 0x20 || first == '\t' || first == '\r') {
      const std::string text(bytes);
      step(text.c_str());
      return;
    }
    Bytes args(bytes.substr(1));
    switch (first % 9) {
      case 0: step(choose_text(args).c_str()); break;
      case 1: step(feedback_text(args).c_str()); break;
      case 2: step("{\"op\":\"commit\"}"); break;
      case 3: age(args); break;
      case 4: snapshot_then_restore(); break;
      case 5: step(kInspect); break;
      case 6: restore_altered(args); break;
      case 7: boundary(args); break;
      default: restore_earlier(args); break;
    }
  }

  // Ends the encounter and checks the snapshot of where the engine got to.
  void finish() {
    step("[\"commit\"]");
    step(kSnapshot);
  }

 private:
  // One call with every per-call check. Only the main engine's answers are
  // followed (decision ids, snapshots).
  Envelope send(BvEngine* engine, const char* text) {
    const char* boundary = nullptr;
    if (engine == nullptr) {
      boundary = "engine handle is null";
    } else if (text == nullptr) {
      boundary = "JSON pointer is null";
    } else if (!bv::fuzz::valid_utf8(text)) {
      boundary = "JSON must be valid UTF-8";
    }
    char* response = bv_engine_request(engine, text);
    BV_CHECK(response != nullptr, text == nullptr ? "<null>" : text);
    const std::string copy = response;
    bv_string_free(response);
    const char* last = bv_last_error();
    if (boundary != nullptr) {
      BV_CHECK(last != nullptr && std::strcmp(last, boundary) == 0, copy);
      BV_CHECK(copy == bv::fuzz::error_envelope_text(boundary), copy);
    } else {
      BV_CHECK(last == nullptr, std::string(last == nullptr ? "" : last) + " | " + copy);
    }
    // A response met before was checked then (decisions never repeat: their
    // ids grow, so every one is followed).
    for (const auto& [text, seen] : checked_) {
      if (text == copy) return seen;
    }
    Envelope envelope = read_envelope(copy);
    if (envelope.ok) follow(engine, envelope);
    checked_[next_checked_] = {copy, envelope};
    next_checked_ = (next_checked_ + 1) % checked_.size();
    return envelope;
  }

  void follow(BvEngine* engine, const Envelope& envelope) {
    const Value& data = envelope.data();
    if (has_keys(data, bv::fuzz::kInspectionKeys)) {
      bv::fuzz::check_inspection(data, envelope.data_text);
      return;
    }
    if (engine != engine_) return;
    if (has_keys(data, bv::fuzz::kDecisionKeys)) {
      check_decision(data, envelope.data_text);
    } else if (has_keys(data, bv::fuzz::kSnapshotKeys)) {
      check_snapshot(envelope.data_text);
    }
  }

  void check_decision(const Value& decision, const std::string& text) {
    BV_CHECK(decision.items[2].kind == Value::Kind::unsigned_integer, text);
    const std::uint64_t id = decision.items[2].unsigned_integer;
    BV_CHECK(id > max_issued_ && id < kMaxSafe, text);
    max_issued_ = id;
    recent_.push_back(id);
    if (recent_.size() > 16) recent_.erase(recent_.begin());

    const Value& probabilities = decision.items[3];
    BV_CHECK(probabilities.kind == Value::Kind::array && !probabilities.items.empty(), text);
    const bool baseline = decision.items[1].boolean;
    const double uniform = 1.0 / static_cast<double>(probabilities.items.size());
    double sum = 0.0;
    bool chosen_listed = false;
    for (const Value& entry : probabilities.items) {
      const double p = bv::fuzz::number_of(entry.items[1]);
      BV_CHECK(std::isfinite(p) && p >= 0.0 && p <= 1.0, text);
      if (baseline) BV_CHECK(p == uniform, text);
      sum += p;
      chosen_listed = chosen_listed || entry.items[0].text == decision.items[0].text;
    }
    BV_CHECK(chosen_listed, text);
    BV_CHECK(std::fabs(sum - 1.0) <= 1e-12, text);
  }

  // The snapshot restores into a fresh engine of the same configuration,
  // which then inspects as this engine does and snapshots identically.
  void check_snapshot(const std::string& snapshot) {
    BvEngine* fresh = bv_engine_new(setup_.config_text.c_str());
    BV_CHECK(fresh != nullptr, setup_.config_text);
    const std::string restore = "{\"op\":\"restore\",\"snapshot\":" + snapshot + "}";
    const Envelope restored = send(fresh, restore.c_str());
    BV_CHECK(restored.ok, restored.error + " | " + snapshot);
    BV_CHECK(restored.data_text == inspection_, restored.data_text + " | " + inspection_);
    const Envelope again = send(fresh, kSnapshot);
    BV_CHECK(again.ok && again.data_text == snapshot, again.data_text + " | " + snapshot);
    bv_engine_free(fresh);
    if (taken_.size() == 4) taken_.erase(taken_.begin());
    taken_.emplace_back(snapshot, inspection_);
  }

  // The inspection's data.
  std::string inspect() {
    const Envelope envelope = send(engine_, kInspect);
    BV_CHECK(envelope.ok && has_keys(envelope.data(), bv::fuzz::kInspectionKeys), envelope.error);
    return envelope.data_text;
  }

  // A request on the main engine; a failed one must leave the inspection as it was.
  Envelope step(const char* text) { return step_on(engine_, text); }

  Envelope step_on(BvEngine* engine, const char* text) {
    Envelope envelope = send(engine, text);
    if (envelope.ok && has_keys(envelope.data(), bv::fuzz::kInspectionKeys)) {
      // Commit, age, restore and inspect answer with the inspection after them.
      inspection_ = envelope.data_text;
      return envelope;
    }
    const std::string now = inspect();
    if (!envelope.ok) {
      BV_CHECK(now == inspection_, std::string(text == nullptr ? "<null>" : text) + " | " + envelope.error);
    }
    inspection_ = now;
    return envelope;
  }

  std::string choose_text(Bytes& args) {
    const std::uint8_t role_byte = args.next();
    const std::uint8_t context_byte = args.next();
    const std::uint8_t mask = args.next();
    const std::uint8_t flags = args.next();
    const std::size_t r = role_byte % (setup_.actions.size() + 1);
    const std::size_t j = context_byte % (setup_.contexts + 1);
    const std::string role = r < setup_.actions.size() ? indexed('r', r) : "rx";
    const std::string context = j < setup_.contexts ? indexed('c', j) : "cx";

    std::vector<std::string> allowed;
    for (std::size_t k = 0; k < 5; ++k) {
      if (mask & (1u << k)) allowed.push_back(quoted(indexed('a', k)));  // a4 is never an action
    }
    if (flags & 0x02) std::reverse(allowed.begin(), allowed.end());
    if ((flags & 0x04) && !allowed.empty()) allowed.push_back(allowed.front());
    if (flags & 0x08) allowed.push_back("\"a b\"");
    std::string list = "[";
    for (std::size_t k = 0; k < allowed.size(); ++k) list += (k ? "," : "") + allowed[k];
    list += "]";
    const std::string baseline = (flags & 0x01) ? "true" : "false";
    if (flags & 0x10) {
      return "[\"choose\"," + quoted(role) + "," + quoted(context) + "," + list +
             ((flags & 0x20) ? "" : "," + baseline) + "]";
    }
    return "{\"op\":\"choose\",\"role\":" + quoted(role) + ",\"context\":" + quoted(context) +
           ",\"allowed\":" + list + ((flags & 0x20) ? "" : ",\"baseline\":" + baseline) + "}";
  }

  std::string feedback_text(Bytes& args) {
    const std::uint8_t which = args.next();
    const std::uint8_t reward_byte = args.next();
    const std::uint8_t flags = args.next();
    std::uint64_t id = 0;
    if (recent_.empty() || (which & 0x80)) {
      id = (which & 0x40) ? 0 : max_issued_ + 1 + (which & 7);
    } else {
      id = recent_[recent_.size() - 1 - which % recent_.size()];
    }
    double reward = 0.0;
    switch ((flags >> 2) & 3) {
      case 0: reward = (reward_byte - 128) / 128.0; break;
      case 1: reward = 1.0; break;
      case 2: reward = -1.0; break;
      default: reward = (reward_byte & 1) ? std::nextafter(1.0, 2.0) : -1.5; break;
    }
    const std::string observed = (flags & 0x01) ? "true" : "false";
    if (flags & 0x02) {
      return "[\"feedback\"," + std::to_string(id) + "," + number(reward) + "," + observed + "]";
    }
    return "{\"op\":\"feedback\",\"decision_id\":" + std::to_string(id) + ",\"reward\":" + number(reward) +
           ",\"observed\":" + observed + "}";
  }

  void age(Bytes& args) {
    const unsigned steps = args.next() | ((args.next() & 1u) << 8);
    step(("{\"op\":\"age\",\"steps\":" + std::to_string(steps) + "}").c_str());
  }

  void snapshot_then_restore() {
    const std::string before = inspection_;
    const Envelope snapshot = step(kSnapshot);
    if (!snapshot.ok) return;
    const std::string restore = "{\"op\":\"restore\",\"snapshot\":" + snapshot.data_text + "}";
    const Envelope restored = step(restore.c_str());
    BV_CHECK(restored.ok, restored.error);
    BV_CHECK(restored.data_text == before && inspection_ == before, restored.data_text + " | " + before);
  }

  // A snapshot of this engine with one field changed, restored into it.
  void restore_altered(Bytes& args) {
    const Envelope snapshot = step(kSnapshot);
    if (!snapshot.ok) return;
    bv::Result<Value> parsed = bv::read_json_value(snapshot.data_text);
    BV_CHECK(parsed.ok(), snapshot.data_text);
    Value document = std::move(parsed).value();
    const std::uint8_t what = args.next();
    const std::uint8_t a = args.next();
    const std::uint8_t b = args.next();
    auto unsigned_value = [](std::uint64_t n) {
      Value v;
      v.kind = Value::Kind::unsigned_integer;
      v.unsigned_integer = n;
      return v;
    };
    auto real_value = [](double x) {
      Value v;
      v.kind = Value::Kind::real;
      v.real = x;
      return v;
    };
    std::vector<Value>& cells = bv::fuzz::member(document, "cells")->items;
    Value& cell = cells[a % cells.size()];
    switch (what % 10) {
      case 0: *bv::fuzz::member(document, "version") = unsigned_value(a % 3); break;
      case 1: {
        static constexpr std::uint64_t kEncounters[] = {0, 1, 1000000000, 1000000001};
        *bv::fuzz::member(document, "encounter") = unsigned_value(b < 4 ? kEncounters[b] : b);
        break;
      }
      case 2: {
        static constexpr std::uint64_t kIds[] = {0, 1, 2, kMaxSafe, kMaxSafe + 1};
        *bv::fuzz::member(document, "next_decision_id") = unsigned_value(b < 5 ? kIds[b] : b);
        break;
      }
      case 3: {
        static constexpr const char* kStates[] = {"0000000000000000", "ffffffffffffffff", "FFFFFFFFFFFFFFFF",
                                                  "0x00000000000000", "000000000000000", "00000000000000000"};
        bv::fuzz::member(document, "rng_state")->text = kStates[b % std::size(kStates)];
        break;
      }
      case 4: {
        static constexpr double kScores[] = {-1.0, 1.0, 1.0000000000000002, -0.0, 0.25, -0.75, 1e-300};
        *bv::fuzz::member(cell, "score") = real_value(kScores[b % std::size(kScores)]);
        break;
      }
      case 5: {
        static constexpr std::uint64_t kSamples[] = {0, 1, kMaxSafe, kMaxSafe + 1};
        *bv::fuzz::member(cell, "samples") = unsigned_value(b < 4 ? kSamples[b] : b);
        break;
      }
      case 6: std::swap(cell, cells[b % cells.size()]); break;
      case 7:
        if (b & 1) {
          cells.pop_back();
        } else {
          cells.push_back(cells.back());
        }
        break;
      case 8: {
        Value& config = *bv::fuzz::member(document, "config");
        if (b & 1) {
          *bv::fuzz::member(config, "seed") = unsigned_value(a);
        } else {
          *bv::fuzz::member(config, "decay") = real_value(b / 256.0);
        }
        break;
      }
      default: bv::fuzz::member(cell, (b & 1) ? "action" : "context")->text = (b & 2) ? "A0" : "c0";
    }
    const std::string restore = "{\"op\":\"restore\",\"snapshot\":" + bv::json_text(document) + "}";
    step(restore.c_str());
  }

  void boundary(Bytes& args) {
    const std::uint8_t kind = args.next();
    switch (kind % 4) {
      case 0: step_on(nullptr, (kind & 0x10) ? nullptr : kInspect); break;
      case 1: step(nullptr); break;
      case 2: {
        std::string text = "{\"op\":\"inspect\"}";
        text.push_back(static_cast<char>(0x80 | (args.next() & 0x7f)));
        step(text.c_str());
        break;
      }
      default: {
        // Freeing nothing and freeing a response leave the last error alone.
        char* response = bv_engine_request(engine_, nullptr);
        const char* kept = bv_last_error();
        BV_CHECK(kept != nullptr, response);
        const std::string text = kept;
        bv_engine_free(nullptr);
        bv_string_free(response);
        bv_string_free(nullptr);
        BV_CHECK(bv_last_error() == kept && text == kept, text);
        inspection_ = inspect();
      }
    }
  }

  // Restores a snapshot taken earlier: the engine then inspects as it did
  // when the snapshot was taken (decision ids still only grow).
  void restore_earlier(Bytes& args) {
    if (taken_.empty()) {
      step(kSnapshot);
      return;
    }
    const auto& [snapshot, inspection] = taken_[args.next() % taken_.size()];
    const std::string expected = inspection;
    const Envelope restored = step(("{\"op\":\"restore\",\"snapshot\":" + snapshot + "}").c_str());
    if (restored.ok) BV_CHECK(restored.data_text == expected, restored.data_text + " | " + expected);
  }

  Setup setup_;
  BvEngine* engine_ = nullptr;
  std::string inspection_;  // the latest inspection's data
  std::uint64_t max_issued_ = 0;
  std::vector<std::uint64_t> recent_;
  // Snapshots this engine produced, with its inspection at the time.
  std::vector<std::pair<std::string, std::string>> taken_;
  // Responses already checked, with what they read as.
  std::array<std::pair<std::string, Envelope>, 8> checked_;
  std::size_t next_checked_ = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Bytes in(std::string_view(reinterpret_cast<const char*>(data), size));
  Driver driver(make_setup(in));
  std::string_view rest = in.rest();
  for (std::size_t steps = 0; steps < kMaxSteps && !rest.empty(); ++steps) {
    const std::size_t end = rest.find('\n');
    driver.line(rest.substr(0, end));
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
  }
  driver.finish();
  return 0;
}
