/*
 * Turns a ranked report into a verdict: the leader is picked, is tied with others, or fails to
 * beat the log's own configuration. judge compares the front of the ranking with each later entry,
 * gets the intervals of those differences in one call, and collects the ranks it cannot separate
 * from the leader. The verdict's kind follows from that set, the summary from the kind, and the
 * warnings come last because they read the kind and the comparisons. The ranking must hold at
 * least one candidate, since its front is read without a check.
 */
#include "bv_evaluate/verdict.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "bv_evaluate/comparisons.h"
#include "bv_evaluate/evaluate.h"
#include "bv_evaluate/text_format.h"

namespace bv::evaluate {

namespace {

// The half-width comes from the upper side and stands for both: a value of 0.05 with a high end of
// 0.08 prints as "+0.050 ± 0.030".
std::string plus_minus(const Estimate& e) { return format("%+.3f ± %.3f", e.value, e.high() - e.value); }

// The leader on an edge of the grid, per axis that could go further.
void edge_warnings(const Report& report, const std::vector<Axis>& grid, std::vector<std::string>& out) {
  const Config& leader = report.ranked.front().candidate.config;
  for (const Axis& axis : grid) {
    const auto [low, high] = std::minmax_element(axis.values.begin(), axis.values.end());
    // With one distinct value the leader could match both edges at once, which says nothing about
    // where to extend.
    if (*low == *high) continue;
    const ParameterField* field = nullptr;
    for (const ParameterField& f : kParameterFields)
      if (f.name == axis.parameter) field = &f;
    if (field == nullptr) continue;
    // The comparisons with the edges are exact, so a leader between or outside the axis's values
    // draws no warning. On 0.1, 0.2, 0.3 a leader at 0.3 is reported only if the parameter's
    // maximum is above 0.3.
    const double value = leader.*field->member;
    // An edge that is the parameter's own bound cannot be passed.
    if (value == *low && *low > field->min)
      out.push_back("the leader is at the lowest " + axis.parameter + " of the grid (" + format_double(*low) +
                    "): extend the grid below it");
    if (value == *high && *high < field->max)
      out.push_back("the leader is at the highest " + axis.parameter + " of the grid (" + format_double(*high) +
                    "): extend the grid above it");
  }
}

}  // namespace

const char* verdict_name(VerdictKind kind) {
  switch (kind) {
    case VerdictKind::pick: return "pick";
    case VerdictKind::indistinguishable: return "indistinguishable";
    case VerdictKind::no_candidate: return "no_candidate";
  }
  return "";
}

Verdict judge(const Report& report, const std::vector<Axis>& grid) {
  Verdict verdict;
  const std::vector<CandidateReport>& ranked = report.ranked;
  const CandidateReport& leader = ranked.front();
  std::vector<Difference> differences;
  // The leader is not compared with itself, so the difference, and later the interval, of rank r
  // sits at index r - 1.
  for (std::size_t r = 1; r < ranked.size(); ++r)
    differences.push_back(paired_difference(leader.estimates, ranked[r].estimates));
  const Simultaneous simultaneous = simultaneous_intervals(differences);
  verdict.critical = simultaneous.critical;
  verdict.degrees = simultaneous.degrees;
  verdict.top.push_back(0);
  for (std::size_t r = 1; r < ranked.size(); ++r) {
    const Estimate& interval = simultaneous.intervals[r - 1];
    verdict.comparisons.push_back(Comparison{r, interval});
    // Negated so that a low end of exactly 0, or one that is NaN, also counts as a tie. A
    // difference of 0.02 ± 0.03 reaches down to -0.01 and keeps its rank in top.
    if (!(interval.low() > 0.0)) verdict.top.push_back(r);
  }
  if (ranked.size() > 1) verdict.over_runner_up = simultaneous.intervals[0];
  // Reference 0 means the leader is the log's configuration itself; there is no difference to
  // report, and index -1 must not be formed.
  if (report.reference != 0) verdict.over_reference = simultaneous.intervals[report.reference - 1];

  // Tested before the size of top: rank 0 is in top from the start, so a leading reference gives
  // no_candidate even when it stands alone.
  const bool reference_on_top =
      std::find(verdict.top.begin(), verdict.top.end(), report.reference) != verdict.top.end();
  verdict.kind = reference_on_top          ? VerdictKind::no_candidate
                 : verdict.top.size() == 1 ? VerdictKind::pick
                                           : VerdictKind::indistinguishable;
  const std::string& name = leader.candidate.label;
  switch (verdict.kind) {
    case VerdictKind::pick:
      // Both optionals are set here: a pick has only rank 0 in top and the reference outside it,
      // so the reference is a later rank and a runner-up exists.
      verdict.summary = "pick " + name + ": " + plus_minus(*verdict.over_runner_up) + " over the runner-up (" +
                        ranked[1].candidate.label + "), " + plus_minus(*verdict.over_reference) +
                        " over the log's configuration";
      break;
    case VerdictKind::indistinguishable: {
      std::string names;
      for (const std::size_t r : verdict.top) names += (names.empty() ? "" : "; ") + ranked[r].candidate.label;
      verdict.summary = "indistinguishable: the top " + std::to_string(verdict.top.size()) +
                        " cannot be told apart (" + names + "); a longer log narrows the intervals";
      break;
    }
    case VerdictKind::no_candidate:
      verdict.summary = "no candidate beats the log's configuration";
      if (report.reference != 0) verdict.summary += ": it cannot be told apart from the leader, " + name;
      break;
  }

  edge_warnings(report, grid, verdict.warnings);
  // Exploration x gives every allowed action at least x / n, the floor a
  // learned policy's p_min comes down to; a pick with less exploration
  // lowers that floor in proportion.
  const double explored = leader.candidate.config.exploration, logged = report.log.config.exploration;
  if (verdict.kind == VerdictKind::pick && explored < logged) {
    // With p_min 0.05, a logged exploration of 0.1 and a pick at 0.02, the text says 0.01 instead
    // of 0.05, and 20 % as many decisions.
    const double p_min = report.log.smallest_probability;
    verdict.warnings.push_back(
        "the pick explores less than the logger (exploration " + format_double(explored) + " against " +
        format_double(logged) + "): logs written under it can have p_min down to " +
        format("%.3g instead of %.3g, and their replays keep %.0f %% as many decisions", p_min * explored / logged,
               p_min, 100.0 * explored / logged));
  }
  if (verdict.over_runner_up) {
    const double gap = std::fabs(verdict.over_runner_up->value);
    // The gap turns the verdict: an interval that reaches past it could
    // turn it the other way.
    double widest = 0.0;
    // Taken over every comparison, not just the runner-up's: a gap of 0.02 with half-widths 0.01
    // and 0.03 warns because of the second.
    for (const Comparison& c : verdict.comparisons) widest = std::max(widest, c.difference.high() - c.difference.value);
    if (widest > gap)
      verdict.warnings.push_back(format("an interval of ± %.3f is wider than the gap the verdict turns on, ", widest) +
                                 format("%.3f between the leader and the runner-up", gap));
  }
  return verdict;
}

}  // namespace bv::evaluate
