// One stream of calls generated from a seed: engines created from valid and
// faulty configurations, then requests of every operation, valid and broken,
// some of them built from earlier responses (decision ids, snapshots). Only
// responses that both libraries gave alike are fed back.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "call.h"
#include "configurations.h"
#include "records.h"
#include "rng.h"

namespace bv::differential {

class Stream {
 public:
  // Between half of `most_requests` and all of them, besides the creations and releases.
  Stream(std::uint64_t seed, std::size_t most_requests);

  // The next call, or nothing once the stream has ended.
  std::optional<Call> next();
  // The response both libraries gave to the last call.
  void observe(const Outcome& outcome);

 private:
  enum class Slot { main = 0, twin = 1, scratch = 2, other = 3 };

  void plan_step();
  void plan_start();
  void request(int slot, std::string text);
  void request_on_main(std::string text) { request(static_cast<int>(Slot::main), std::move(text)); }
  void create(int slot, std::string text);
  // Mostly the main engine, else another live one, rarely a null handle.
  int some_engine();

  std::string choose_text();
  std::string feedback_text();
  std::string age_text();
  std::string restore_text(const std::string& snapshot);
  std::string broken_request_text();
  std::string odd_op_text();
  void plan_restore();
  void plan_boundary();
  void plan_configuration();
  void plan_oversized();

  // A request record of `op` with valid values (before any fault).
  Record request_record(const std::string& op);
  std::string render_request(const Record& record);

  Rng rng_;
  std::size_t steps_left_ = 0;
  bool started_ = false;
  bool ended_ = false;
  std::deque<Call> planned_;
  std::optional<Call> last_;
  std::array<bool, kSlots> live_{};  // slots holding an engine

  Shape shape_;
  std::vector<std::uint64_t> recent_;  // decision ids of the main engine's open encounter
  std::vector<std::uint64_t> stale_;   // ids of earlier encounters
  std::uint64_t max_issued_ = 0;
  std::uint64_t feedback_id_ = 0;       // the id of the latest feedback request
  std::vector<std::string> snapshots_;  // "data" texts of the main engine's snapshots
};

}  // namespace bv::differential
