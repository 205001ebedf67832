// The candidate configurations: the log's own, changed by named parameters,
// a grid of them, or whole configuration documents; and the check that a
// candidate covers every role, context and action that the log uses.
#pragma once

#include <bv/tools_api.h>

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "bv_evaluate/decision_log.h"
#include "bv_evaluate/failure.h"

namespace bv::evaluate {

using Change = std::pair<std::string, double>;  // parameter name, value

struct Axis {
  std::string parameter;
  std::vector<double> values;
};

// What to evaluate. With nothing chosen, the log's own configuration (with
// `base` applied) is the one candidate.
struct Selection {
  std::vector<Change> base;                 // applied to the log's configuration first
  std::vector<std::vector<Change>> sets;    // one candidate each
  std::vector<Axis> grid;                   // the Cartesian product, one candidate each
  std::vector<bv::Config> configs;          // whole documents, one candidate each
};

struct Candidate {
  bv::Config config;
  std::vector<Change> changed;  // the parameters that differ from the log's, in parameter order
  std::string label;            // "temperature=0.3 exploration=0.1", or "log configuration"
  // The reference: at each change of configuration in the log it takes up
  // the logger's new configuration, parameters included, as the logger did;
  // every other candidate keeps its own parameters.
  bool follows_log = false;
};

// The most candidates one evaluation takes.
inline constexpr std::size_t kMaxCandidates = 10000;

// "name=value" into a change; a usage failure names what is wrong.
Outcome<Change> parse_set(std::string_view text, std::string_view option);
// "name=v1,v2,..." into an axis.
Outcome<Axis> parse_grid(std::string_view text, std::string_view option);
// A parameter name that is known, or a usage failure.
Outcome<const bv::ParameterField*> known_parameter(std::string_view name, std::string_view option);

// Every candidate, in a fixed order: sets, the grid, documents, each checked
// against the log.
Outcome<std::vector<Candidate>> build_candidates(const DecisionLog& log, const Selection& selection);

// A role, context or action that the log uses and the candidate lacks.
std::optional<Failure> check_coverage(const DecisionLog& log, const bv::Config& candidate);

}  // namespace bv::evaluate
