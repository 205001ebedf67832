// How a candidate's engine crosses from one run of a log into the next, and
// where it starts: the replay calls these at the log's run steps.
//   - A run with the same configuration (a restart): the candidate goes on
//     as it is; the logger's restore of its own snapshot does not reset it.
//   - A run with another configuration: the candidate keeps its own
//     parameters and seed and moves to the new catalogue by the migrator's
//     rules, with the options of the run's migration line (none without).
//   - The reference (the candidate that follows the log) takes up the new
//     run's configuration whole, the logger's parameters included, and
//     migrates to it by the same options.
//   - A log whose first run begins with a restore: the candidate starts from
//     that snapshot, migrated to its own configuration.
#pragma once

#include <bv/tools_api.h>

#include "bv_evaluate/decision_log.h"

namespace bv::evaluate {

// The candidate's configuration in a run: the run's roles and contexts, the
// candidate's parameters (the run's own where it follows the log) and seed.
Config candidate_in_run(const Config& run, const Config& candidate, bool follows_log);

// Brings a fresh engine of `candidate` to where the log's first run starts.
Status start_candidate(const DecisionLog& log, Engine& engine, const Config& candidate);

// At the start of `run`, with the engine at a clean encounter boundary:
// `candidate` becomes the candidate's configuration in that run, and the
// engine one of it.
Status cross_into_run(const Run& run, Engine& engine, Config& candidate, bool follows_log);

}  // namespace bv::evaluate
