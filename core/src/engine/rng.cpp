#include "bv/engine/rng.h"

namespace bv {

std::uint64_t next_u64(std::uint64_t& state) {
  // Unsigned arithmetic wraps modulo 2^64, as the generator requires.
  state += 0x9E3779B97F4A7C15ULL;
  std::uint64_t z = state;
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
  return z ^ (z >> 31);
}

double next_unit(std::uint64_t& state) {
  // The top 53 bits convert exactly; scaling by 2^-53 keeps the result below 1.
  const std::uint64_t bits = next_u64(state) >> 11;
  return static_cast<double>(bits) * 0x1.0p-53;
}

}  // namespace bv
