// Seeds of the replays, common to every candidate: replay i of each
// candidate uses the same engine seed and the same acceptance coins, so
// that a configuration gets the same estimate whatever runs beside it and
// the difference of two candidates is paired, event by event. A replay that
// shared the logger's random stream would replay its draws and agree with
// it far more often than chance, so every seed differs from the log's seed
// and from every other replay's.
#pragma once

#include <cstdint>
#include <vector>

#include "bv_evaluate/decision_log.h"
#include "bv_evaluate/replay.h"

namespace bv::evaluate {

// A digest of what a replay reads from the log: its configuration, every
// later run's header and migration options, and every step, the run
// boundaries among them.
std::uint64_t log_digest(const DecisionLog& log);

// The seeds of replays 0 .. replays - 1. They depend on the digest, the
// log's seed and the replay's number only.
std::vector<ReplaySeeds> derive_seeds(std::uint64_t digest, std::uint64_t log_seed, std::size_t replays);

// One SplitMix64 step of a state: the seeds' mix.
inline std::uint64_t splitmix64(std::uint64_t& state) {
  state += 0x9E3779B97F4A7C15ULL;
  std::uint64_t z = state;
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
  return z ^ (z >> 31);
}

// The acceptance coin of the logged decision number `event` (counted from
// 0 over the decisions the replay uses), uniform in [0, 1): drawn for every
// event, whether or not the candidate chose the logged action, so that two
// candidates that both chose it are accepted together.
inline double event_coin(std::uint64_t coin_seed, std::uint64_t event) {
  std::uint64_t state = coin_seed ^ (event * 0xD1B54A32D192ED03ULL);
  return static_cast<double>(splitmix64(state) >> 11) * 0x1.0p-53;
}

}  // namespace bv::evaluate
