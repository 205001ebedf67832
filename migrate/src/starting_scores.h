// The scores the added cells start with, and the pseudo-samples that let a
// cell hold a score other than 0: restore takes a score other than 0 only on
// a cell with samples.
#pragma once

#include <span>
#include <vector>

#include "bv/tools_api.h"
#include "bv_migrate/migrate.h"

namespace bv::migrate {

// Sets the score and samples of every cell not `carried` and lists them.
// With `mean`, a cell starts at the mean score of its pair's carried cells
// (unobserved where the pair has none).
std::vector<AddedCell> start_added_cells(std::span<Cell> cells, const std::vector<bool>& carried,
                                         const InitialScore& initial);

// Whether the old snapshot's counters leave room for the pseudo-samples:
// restore takes at most `encounter` × 4096 samples in all. (The other bound,
// fewer samples than issued decisions, holds because next_decision_id is
// raised by as many as are added.)
Status check_room(const Engine& old, std::uint64_t carried_samples, std::uint64_t pseudo_samples);

}  // namespace bv::migrate
