#include "bv_evaluate/seeds.h"

#include <unordered_set>

namespace bv::evaluate {

namespace {
// Seeds stay within 2^53 - 1, as every integer the engine takes, so that
// a JavaScript host reads the report's seeds exactly.
constexpr std::uint64_t kSeedMask = (std::uint64_t{1} << 53) - 1;
}  // namespace

std::vector<ReplaySeeds> derive_seeds(std::uint64_t log_seed, std::size_t candidates, std::size_t replays) {
  std::unordered_set<std::uint64_t> taken{log_seed};
  // A seed already taken moves on to the next free value, so the result
  // depends only on the order of derivation.
  auto fresh = [&](std::uint64_t value, std::uint64_t mask) {
    value &= mask;
    while (!taken.insert(value).second) value = (value + 1) & mask;
    return value;
  };
  std::uint64_t state = log_seed ^ 0x5EEDC0DE5EEDC0DEULL;
  std::vector<ReplaySeeds> out(candidates * replays);
  for (ReplaySeeds& seeds : out) {
    seeds.engine = fresh(splitmix64(state), kSeedMask);
    seeds.coin = fresh(splitmix64(state), kSeedMask);
  }
  return out;
}

}  // namespace bv::evaluate
