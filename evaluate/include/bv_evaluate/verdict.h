// The verdict: which candidate to take, and how sure. The leader (the best
// SNIPS estimate) is compared with every other candidate, the log's own
// configuration among them, by paired differences with simultaneous 95 %
// intervals (comparisons.h). The candidates whose interval against the
// leader reaches 0 cannot be told apart from it; with the leader they are
// the top.
//   - pick: the top is the leader alone, and it is not the log's
//     configuration;
//   - no candidate beats the log's configuration: the log's configuration
//     is in the top;
//   - indistinguishable: the top holds several candidates, none of them the
//     log's configuration.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "bv_evaluate/candidates.h"
#include "bv_evaluate/estimates.h"

namespace bv::evaluate {

enum class VerdictKind { pick, indistinguishable, no_candidate };
// "pick", "indistinguishable", "no_candidate": the report's names.
const char* verdict_name(VerdictKind kind);

struct Comparison {
  std::size_t other = 0;  // in the ranked order
  Estimate difference;    // the leader's SNIPS estimate minus the other's, simultaneous
};

struct Verdict {
  VerdictKind kind = VerdictKind::no_candidate;
  std::vector<std::size_t> top;  // in the ranked order, the leader first
  std::vector<Comparison> comparisons;  // the leader against every other, in the ranked order
  double critical = kNormal95;
  double degrees = 0.0;
  std::optional<Estimate> over_runner_up;
  std::optional<Estimate> over_reference;  // nothing when the leader is the log's configuration
  std::vector<std::string> warnings;
  std::string summary;  // one sentence
};

struct CandidateReport;
struct Report;

// The verdict on ranked candidates; `reference` is the log's configuration
// among them, `grid` the axes the candidates were made from, if any.
Verdict judge(const Report& report, const std::vector<Axis>& grid);

}  // namespace bv::evaluate
