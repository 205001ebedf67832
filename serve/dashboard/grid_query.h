// The grid of an evaluation as the page asks for it, in the query:
// "temperature=0.1,0.3&exploration=0.05,0.2&seeds=2", each parameter once,
// its values as bv-evaluate's --grid takes them.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "bv_evaluate/candidates.h"

namespace bv::serve {

// Grids beyond this many candidates are refused: each costs replays.
inline constexpr std::size_t kMaxGridCandidates = 64;
inline constexpr std::size_t kMaxSeeds = 16;

struct GridQuery {
  std::vector<evaluate::Axis> grid;
  std::size_t seeds = 2;
  std::string error;  // empty when the query was read
};

GridQuery read_grid(std::string_view query);

}  // namespace bv::serve
