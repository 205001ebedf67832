#include "bv/engine/checks.h"
#include "bv/engine/engine.h"

namespace bv {

Status Engine::age_scores(std::uint32_t steps) {
  BV_TRY(require(at_clean_boundary(), "age requires a clean encounter boundary"));
  BV_TRY(require(steps >= 1 && steps <= kMaxAgeSteps, kAgeStepsMessage));

  // With decay in [0, 1] a step never crosses 0, so no clamp to [-1, 1] is needed.
  for (std::uint32_t step = 0; step < steps; ++step) {
    for (Cell& cell : cells) {
      double d = -(cell.score * config.decay);
      if (d < -config.max_update) d = -config.max_update;
      if (d > config.max_update) d = config.max_update;
      cell.score = cell.score + d;
    }
  }
  return {};
}

}  // namespace bv
