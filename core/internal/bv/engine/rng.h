// The engine's only randomness: one SplitMix64 generator.
#pragma once

#include <cstdint>

namespace bv {

// Advances the state by one SplitMix64 step and returns the output.
std::uint64_t next_u64(std::uint64_t& state);

// One step; the top 53 bits of the output scaled into [0, 1).
double next_unit(std::uint64_t& state);

}  // namespace bv
