// The full report as one compact JSON document, keys in byte order.
#include <bv/tools_api.h>

#include <algorithm>

#include "bv_evaluate/report.h"

namespace bv::evaluate {

namespace {

// An absent estimate becomes null, so the key that the caller has already written still gets a
// value.
void put_estimate(std::string& out, const std::optional<Estimate>& estimate) {
  if (!estimate) {
    out += "null";
    return;
  }
  out += "{\"estimate\":";
  append_double(out, estimate->value);
  out += ",\"high\":";
  append_double(out, estimate->high());
  out += ",\"low\":";
  append_double(out, estimate->low());
  out += ",\"standard_error\":";
  append_double(out, estimate->standard_error);
  out += '}';
}

// Writes one member without a separator: the caller puts the comma before each member after the
// first.
void put_number(std::string& out, std::string_view key, double value) {
  append_json_key(out, key);
  append_double(out, value);
}

// The order of the members is kept by hand, as in accepted, accepted_encounters,
// accepted_per_seed. A new member has to go in at its sorted place, together with its comma.
// `rank` is the entry's one-based place in the ranking, while "index" is a number the entry
// carries itself.
void put_candidate(std::string& out, const CandidateReport& entry, std::size_t rank) {
  const CandidateEstimates& e = entry.estimates;
  out += '{';
  put_number(out, "accepted", e.accepted);
  out += ',';
  put_number(out, "accepted_encounters", e.accepted_encounters);
  out += ",\"accepted_per_seed\":[";
  for (std::size_t i = 0; i < e.accepted_per_seed.size(); ++i) {
    if (i > 0) out += ',';
    out += std::to_string(e.accepted_per_seed[i]);
  }
  out += "],\"changed\":{";
  // Keys in byte order.
  std::vector<Change> changed = entry.candidate.changed;
  // Sorts a copy, so the candidate keeps its changes in their own order.
  std::sort(changed.begin(), changed.end());
  for (std::size_t i = 0; i < changed.size(); ++i) {
    if (i > 0) out += ',';
    put_number(out, changed[i].first, changed[i].second);
  }
  out += "},\"config\":";
  // Inserted without quotes, so the configuration's text becomes a nested value and has to be
  // valid JSON itself.
  out += config_text(entry.candidate.config);
  out += ',';
  put_number(out, "effective_sample_size", e.effective_sample_size);
  out += ',';
  put_number(out, "expected_accepted", e.expected_accepted);
  out += ',';
  append_json_count(out, "index", entry.index);
  out += ',';
  append_json_key(out, "label");
  append_json_string(out, entry.candidate.label);
  out += ",\"lift_over_baseline\":";
  put_estimate(out, e.lift_over_baseline);
  out += ",\"lift_over_logged\":";
  put_estimate(out, e.lift_over_logged);
  out += ",\"lift_over_reference\":";
  put_estimate(out, entry.lift_over_reference);
  out += ',';
  append_json_count(out, "rank", rank);
  out += entry.reference ? ",\"reference\":true" : ",\"reference\":false";
  out += ",\"replay\":";
  put_estimate(out, e.replay);
  out += ",\"seeds\":[";
  for (std::size_t i = 0; i < entry.seeds.size(); ++i) {
    if (i > 0) out += ',';
    out += "{\"coin\":" + std::to_string(entry.seeds[i].coin) + ",\"engine\":" + std::to_string(entry.seeds[i].engine) + '}';
  }
  out += "],\"snips\":";
  put_estimate(out, e.snips);
  out += '}';
}

// The verdict refers to candidates by their position in report.ranked, both in `comparisons` and
// in `top`. It therefore holds only for the order it was made with: sorting `ranked` again
// afterwards would put wrong labels here.
void put_verdict(std::string& out, const Report& report) {
  const Verdict& verdict = report.verdict;
  out += "{\"comparisons\":[";
  for (std::size_t i = 0; i < verdict.comparisons.size(); ++i) {
    const Comparison& comparison = verdict.comparisons[i];
    if (i > 0) out += ',';
    out += "{\"difference\":";
    put_estimate(out, comparison.difference);
    out += ',';
    append_json_key(out, "label");
    append_json_string(out, report.ranked[comparison.other].candidate.label);
    out += ',';
    // Positions count from zero and ranks from one: `other` = 1 gives rank 2, the same number that
    // put_candidate writes for that entry.
    append_json_count(out, "rank", comparison.other + 1);
    out += '}';
  }
  out += "],";
  put_number(out, "critical", verdict.critical);
  // Infinite degrees of freedom (no spread to estimate) are the normal
  // distribution's; JSON has no infinity.
  out += ",\"degrees_of_freedom\":";
  // The comparison is false for infinity and for NaN alike, so both end up as null; a finite value
  // such as 12.5 is written as it is.
  if (verdict.degrees < 1e300)
    append_double(out, verdict.degrees);
  else
    out += "null";
  out += ",\"kind\":";
  append_json_string(out, verdict_name(verdict.kind));
  out += ",\"over_reference\":";
  put_estimate(out, verdict.over_reference);
  out += ",\"over_runner_up\":";
  put_estimate(out, verdict.over_runner_up);
  out += ",\"pick\":";
  // The front of the ranking is named only for a pick, the same condition that best_configuration
  // uses; every other kind gives null.
  if (verdict.kind == VerdictKind::pick)
    append_json_string(out, report.ranked.front().candidate.label);
  else
    out += "null";
  out += ',';
  append_json_key(out, "summary");
  append_json_string(out, verdict.summary);
  std::vector<std::string> top;
  for (const std::size_t r : verdict.top) top.push_back(report.ranked[r].candidate.label);
  out += ",\"top\":";
  append_json_strings(out, top);
  out += ",\"warnings\":";
  append_json_strings(out, verdict.warnings);
  out += '}';
}

}  // namespace

std::string report_json(const Report& report) {
  std::string out = "{\"candidates\":[";
  for (std::size_t i = 0; i < report.ranked.size(); ++i) {
    if (i > 0) out += ',';
    // The rank comes from the position alone, so `ranked` has to arrive already sorted, best
    // first.
    put_candidate(out, report.ranked[i], i + 1);
  }
  // Sets the accepted counts of the horizon beside the log's own totals; log_decisions and
  // log_encounters repeat the numbers that the "log" object below gives as decisions and
  // encounters.
  const CandidateEstimates& horizon = report.horizon();
  out += "],\"horizon\":{";
  put_number(out, "accepted", horizon.accepted);
  out += ',';
  put_number(out, "accepted_encounters", horizon.accepted_encounters);
  out += ',';
  append_json_count(out, "log_decisions", report.log.decisions);
  out += ',';
  append_json_count(out, "log_encounters", report.log.encounters);
  out += "},";
  append_json_count(out, "identical", report.identical);
  out += ",\"levels\":{\"baseline\":";
  put_estimate(out, report.levels.baseline);
  out += ",\"logged\":";
  put_estimate(out, report.levels.logged);
  out += "},\"log\":{";
  const LogSummary& log = report.log;
  append_json_count(out, "decisions", log.decisions);
  out += ',';
  append_json_count(out, "encounters", log.encounters);
  out += ",\"left_out\":{";
  append_json_count(out, "not_observed", log.left_out.not_observed);
  out += ',';
  append_json_count(out, "refused", log.left_out.refused);
  out += ',';
  append_json_count(out, "restores", log.left_out.restores);
  out += ',';
  append_json_count(out, "skipped", log.left_out.skipped);
  out += ',';
  append_json_count(out, "unanswered", log.left_out.unanswered);
  out += "},";
  append_json_count(out, "lines", log.lines);
  out += ',';
  append_json_count(out, "seed", log.seed);
  out += ',';
  put_number(out, "smallest_probability", log.smallest_probability);
  out += "},";
  append_json_count(out, "seeds", report.seeds);
  out += ",\"verdict\":";
  put_verdict(out, report);
  // Only where there are any: a clean log's report stays as it was.
  if (!report.warnings.empty()) {
    // These belong to the report as a whole and are separate from the warnings inside the verdict.
    // The key sorts last and brings its own comma, so leaving it out keeps the document well
    // formed.
    out += ",\"warnings\":";
    append_json_strings(out, report.warnings);
  }
  out += '}';
  return out;
}

// Without a pick there is no configuration to return, even though the ranking still has a first
// entry; the caller has to check for the empty result.
std::optional<std::string> best_configuration(const Report& report) {
  if (report.verdict.kind != VerdictKind::pick) return std::nullopt;
  return config_text(report.ranked.front().candidate.config);
}

}  // namespace bv::evaluate
