// The ranked table for a terminal: one line per candidate, then the
// verdict in the last lines.
#include <algorithm>
#include <cstdio>

#include "bv_evaluate/report.h"
#include "bv_evaluate/text_format.h"

namespace bv::evaluate {

namespace {

// Shows the upper half of the interval as the margin, which describes both sides only if the
// interval is symmetric. A value of 0.12 with a high end of 0.15 gives "+0.120 ± 0.030".
std::string plus_minus(const std::optional<Estimate>& e) {
  if (!e) return "-";
  return format("%+.3f ± %.3f", e->value, e->high() - e->value);
}

// Pads on the right and never cuts, so a longer text pushes the rest of its row along. "+0.120 ±
// 0.030" has 15 bytes but 14 characters, so a width of 18 adds four spaces.
std::string padded(std::string text, std::size_t width) {
  // Columns count characters; "±" takes two bytes.
  std::size_t shown = 0;
  // Counts every byte except UTF-8 continuation bytes, which have the form 10xxxxxx.
  for (unsigned char c : text) shown += (c & 0xC0) != 0x80;
  if (shown < width) text.append(width - shown, ' ');
  return text;
}

}  // namespace

// Needs at least one ranked candidate, since the leader's line reads the front of the ranking.
std::string report_table(const Report& report) {
  std::string out;
  const LogSummary& log = report.log;
  out += "log: " + std::to_string(log.decisions) + " decisions with an observed reward in " +
         std::to_string(log.encounters) + " encounters; p_min " + format("%.4g", log.smallest_probability) + "\n";
  out += "left out: " + std::to_string(log.left_out.unanswered) + " unanswered, " +
         std::to_string(log.left_out.not_observed) + " not observed, " + std::to_string(log.left_out.refused) +
         " refused, " + std::to_string(log.left_out.skipped) + " snapshot/inspect/restore (" +
         std::to_string(log.left_out.restores) + " restores)\n";
  out += "logged policy " + plus_minus(report.levels.logged) + ", baseline " + plus_minus(report.levels.baseline) +
         " over the whole log (95 % intervals); replays per candidate: " + std::to_string(report.seeds) + "\n";
  const CandidateEstimates& horizon = report.horizon();
  out += format("horizon: the estimates describe %.0f accepted decisions in %.0f encounters", horizon.accepted,
                horizon.accepted_encounters) +
         " (the log's configuration, mean over the replays), of the log's " + std::to_string(log.decisions) +
         " in " + std::to_string(log.encounters) + "\n";
  if (report.identical > 0)
    out += std::to_string(report.identical) + " candidate(s) the same as an earlier one, evaluated once\n";
  out += "\n";
  // The minimum of 10 leaves room for the heading "candidate". Labels are measured in bytes, never
  // fewer than the characters that `padded` counts, so no label overruns its column.
  std::size_t label_width = 10;
  for (const CandidateReport& entry : report.ranked) label_width = std::max(label_width, entry.candidate.label.size());
  out += padded("rank", 6) + padded("candidate", label_width + 2) + padded("SNIPS", 18) + padded("replay", 18) +
         padded("accepted", 10) + padded("encounters", 12) + padded("ESS", 10) + padded("lift/baseline", 18) +
         "lift/log configuration\n";
  std::size_t rank = 0;
  for (const CandidateReport& entry : report.ranked) {
    const CandidateEstimates& e = entry.estimates;
    char counts[96];
    // The widths 10, 12 and 10 repeat those of the headings accepted, encounters and ESS and have
    // to change with them. Plain printf padding is enough here, as these numbers contain no
    // multibyte characters.
    std::snprintf(counts, sizeof counts, "%-10.0f%-12.0f%-10.0f", e.accepted, e.accepted_encounters,
                  e.effective_sample_size);
    // The last column is left unpadded. The reference is the candidate that this lift is measured
    // against, so its row gets a note instead of a number.
    out += padded(std::to_string(++rank), 6) + padded(entry.candidate.label, label_width + 2) +
           padded(plus_minus(e.snips), 18) + padded(plus_minus(e.replay), 18) + counts +
           padded(plus_minus(e.lift_over_baseline), 18) +
           (entry.reference ? std::string("(the log's configuration)") : plus_minus(entry.lift_over_reference)) + "\n";
  }
  const CandidateReport& leader = report.ranked.front();
  out += "\ncontext: the leader's lift over the logged policy's level in the whole log, a longer horizon than the "
         "replays': " + plus_minus(leader.estimates.lift_over_logged) + "\n";
  const Verdict& verdict = report.verdict;
  out += "verdict: " + verdict.summary + "\n";
  // With no other candidate to compare there are no simultaneous intervals, and the line is left
  // out.
  if (!verdict.comparisons.empty())
    out += format("(simultaneous 95 %% intervals of the leader against the %zu others: max-t, t with %.1f degrees of "
                  "freedom, critical value %.2f)\n",
                  verdict.comparisons.size(), verdict.degrees, verdict.critical);
  for (const std::string& warning : verdict.warnings) out += "warning: " + warning + "\n";
  return out;
}

}  // namespace bv::evaluate
