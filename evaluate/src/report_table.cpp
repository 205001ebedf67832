// The ranked table for a terminal: one line per candidate.
#include <algorithm>
#include <cstdio>

#include "bv_evaluate/report.h"
#include "report_runs.h"

namespace bv::evaluate {

namespace {

template <class... Values>
std::string format(const char* pattern, Values... values) {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, pattern, values...);
  return buffer;
}

std::string plus_minus(const std::optional<Estimate>& e) {
  if (!e) return "-";
  return format("%+.3f ± %.3f", e->value, e->high() - e->value);
}

std::string padded(std::string text, std::size_t width) {
  // Columns count characters; "±" takes two bytes.
  std::size_t shown = 0;
  for (unsigned char c : text) shown += (c & 0xC0) != 0x80;
  if (shown < width) text.append(width - shown, ' ');
  return text;
}

}  // namespace

std::string report_table(const Report& report) {
  std::string out;
  const LogSummary& log = report.log;
  out += "log: " + std::to_string(log.decisions) + " decisions with an observed reward in " +
         std::to_string(log.encounters) + " encounters; p_min " + format("%.4g", log.smallest_probability) + "\n";
  out += "left out: " + std::to_string(log.left_out.unanswered) + " unanswered, " +
         std::to_string(log.left_out.not_observed) + " not observed, " + std::to_string(log.left_out.refused) +
         " refused, " + std::to_string(log.left_out.skipped) + " snapshot/inspect/restore (" +
         std::to_string(log.left_out.restores) + " restores)\n";
  out += runs_text(log);
  out += "logged policy " + plus_minus(report.levels.logged) + ", baseline " + plus_minus(report.levels.baseline) +
         " (95 % intervals); replays per candidate: " + std::to_string(report.seeds) + "\n\n";
  std::size_t label_width = 10;
  for (const CandidateReport& entry : report.ranked) label_width = std::max(label_width, entry.candidate.label.size());
  out += padded("rank", 6) + padded("candidate", label_width + 2) + padded("SNIPS", 18) + padded("replay", 18) +
         padded("accepted", 10) + padded("encounters", 12) + padded("ESS", 10) + padded("lift/baseline", 18) +
         "lift/logged\n";
  std::size_t rank = 0;
  for (const CandidateReport& entry : report.ranked) {
    const CandidateEstimates& e = entry.estimates;
    char counts[96];
    std::snprintf(counts, sizeof counts, "%-10.0f%-12.0f%-10.0f", e.accepted, e.accepted_encounters,
                  e.effective_sample_size);
    out += padded(std::to_string(++rank), 6) + padded(entry.candidate.label, label_width + 2) +
           padded(plus_minus(e.snips), 18) + padded(plus_minus(e.replay), 18) + counts +
           padded(plus_minus(e.lift_over_baseline), 18) + plus_minus(e.lift_over_logged) + "\n";
  }
  return out;
}

}  // namespace bv::evaluate
