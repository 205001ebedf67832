// Seeds of the replays. A candidate that shared the logger's random stream
// would replay its draws and agree with it far more often than chance, so
// every engine seed and coin seed differs from the log's seed and from
// every other replay's.
#pragma once

#include <cstdint>
#include <vector>

#include "bv_evaluate/replay.h"

namespace bv::evaluate {

// The seeds of replay `r` of candidate `c`, for `candidates` × `replays`
// replays, indexed [c * replays + r]. They depend on the log's seed and the
// two counts only.
std::vector<ReplaySeeds> derive_seeds(std::uint64_t log_seed, std::size_t candidates, std::size_t replays);

// One SplitMix64 step of a state: the coin's generator and the seeds' mix.
inline std::uint64_t splitmix64(std::uint64_t& state) {
  state += 0x9E3779B97F4A7C15ULL;
  std::uint64_t z = state;
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
  return z ^ (z >> 31);
}

}  // namespace bv::evaluate
