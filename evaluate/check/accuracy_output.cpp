/*
 * Scores estimates against known true values and renders the result as a Markdown table and an SVG
 * scatter plot. summarise reduces the rows to coverage shares and worst errors, which
 * markdown_table prints under its rows; accuracy_svg works from the rows alone. Table and summary
 * share covers, so a yes in the table is the same test that the shares count.
 */
#include "accuracy_output.h"

#include <bv_evaluate/text_format.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace bv::evaluate::check {

namespace {

// Both ends belong to the interval: a truth equal to low() or high() is covered.
bool covers(const Estimate& e, double truth) { return e.low() <= truth && truth <= e.high(); }

}  // namespace

Summary summarise(const std::vector<Row>& rows, const std::vector<double>& ranking_gaps) {
  Summary out;
  std::size_t snips = 0, replay = 0;
  for (const Row& row : rows) {
    const CandidateEstimates& e = row.entry.estimates;
    snips += covers(e.snips, row.truth);
    out.snips_largest_error = std::max(out.snips_largest_error, std::fabs(e.snips.value - row.truth));
    if (e.replay) {
      replay += covers(*e.replay, row.truth);
      out.replay_largest_error = std::max(out.replay_largest_error, std::fabs(e.replay->value - row.truth));
    }
  }
  out.snips_coverage = static_cast<double>(snips) / static_cast<double>(rows.size());
  // Divides by all rows, so a row without a replay estimate counts as not covered: 10 rows, 8 of
  // them with replay and all 8 covering, give 0.8.
  out.replay_coverage = static_cast<double>(replay) / static_cast<double>(rows.size());
  for (double gap : ranking_gaps) out.worst_ranking_gap = std::max(out.worst_ranking_gap, gap);
  return out;
}

std::string markdown_table(const std::vector<Row>& rows, const Summary& summary) {
  std::string out =
      "| log | rank | candidate | SNIPS | 95 % interval | replay | 95 % interval | accepted | truth | covered (SNIPS, replay) |\n"
      "|---|---:|---|---:|---|---:|---|---:|---:|---|\n";
  std::string log;
  std::size_t rank = 0;
  for (const Row& row : rows) {
    // Ranks come from position, so rows of one log must be adjacent and already in ranked order:
    // logs A, A, B give ranks 1, 2, 1.
    rank = row.log == log ? rank + 1 : 1;
    log = row.log;
    const CandidateEstimates& e = row.entry.estimates;
    out += "| " + row.log + " | " + std::to_string(rank) + " | " + row.entry.candidate.label + " | ";
    out += format("%+.3f | [%+.3f, %+.3f] | ", e.snips.value, e.snips.low(), e.snips.high());
    if (e.replay)
      out += format("%+.3f | [%+.3f, %+.3f] | ", e.replay->value, e.replay->low(), e.replay->high());
    else
      out += "- | - | ";
    out += format("%.0f | %+.3f | %s, %s |\n", e.accepted, row.truth, covers(e.snips, row.truth) ? "yes" : "no",
                  e.replay && covers(*e.replay, row.truth) ? "yes" : "no");
  }
  out += format("\nSNIPS intervals cover the truth for %.1f %% of the pairs, replay intervals for %.1f %%.\n",
                100 * summary.snips_coverage, 100 * summary.replay_coverage);
  out += format("Largest error: SNIPS %.3f, replay %.3f. ", summary.snips_largest_error, summary.replay_largest_error);
  out += format("The top-ranked candidate's truth is at most %.3f below the best's.\n", summary.worst_ranking_gap);
  return out;
}

std::string accuracy_svg(const std::vector<Row>& rows) {
  // Starting with the ends reversed lets the first values set them; before padding, low can end no
  // higher than 1.0 and high no lower than -1.0.
  double low = 1.0, high = -1.0;
  for (const Row& row : rows) {
    low = std::min({low, row.truth, row.entry.estimates.snips.low()});
    high = std::max({high, row.truth, row.entry.estimates.snips.high()});
    if (row.entry.estimates.replay) {
      low = std::min(low, row.entry.estimates.replay->low());
      high = std::max(high, row.entry.estimates.replay->high());
    }
  }
  // The padding keeps points off the frame, and keeps the divisor in at and up above zero when all
  // values are equal: 0.5 alone gives the range 0.48 to 0.52.
  low -= 0.02;
  high += 0.02;
  const double size = 480, margin = 60;
  auto at = [&](double v) { return margin + (v - low) / (high - low) * size; };
  // SVG's y grows downwards, so up subtracts where at adds. With low 0 and high 1, the value 0.25
  // lands at x 180 and y 420. The shared scale puts an estimate equal to its truth on the dashed
  // diagonal, before the small sideways shift.
  auto up = [&](double v) { return margin + size - (v - low) / (high - low) * size; };
  // The extra 120 on the right holds the legend, which starts at x 550.
  std::string out = format("<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"%.0f\" height=\"%.0f\" "
                           "font-family=\"sans-serif\" font-size=\"11\">\n",
                           size + 2 * margin + 120, size + 2 * margin);
  out += "<rect width=\"100%\" height=\"100%\" fill=\"white\"/>\n";
  out += format("<text x=\"%.0f\" y=\"20\" font-size=\"13\">Estimate against truth, 95 %% intervals</text>\n", margin);
  out += format("<rect x=\"%.0f\" y=\"%.0f\" width=\"%.0f\" height=\"%.0f\" fill=\"none\" stroke=\"black\"/>\n", margin,
                margin, size, size);
  out += format("<line x1=\"%.1f\" y1=\"%.1f\" x2=\"%.1f\" y2=\"%.1f\" stroke=\"#888\" stroke-dasharray=\"5,4\"/>\n",
                at(low), up(low), at(high), up(high));
  for (int i = 0; i <= 4; ++i) {
    const double v = low + (high - low) * i / 4.0;
    out += format("<text x=\"%.1f\" y=\"%.1f\" text-anchor=\"middle\">%.2f</text>\n", at(v), margin + size + 16, v);
    out += format("<text x=\"%.1f\" y=\"%.1f\" text-anchor=\"end\">%.2f</text>\n", margin - 6, up(v) + 4, v);
  }
  out += format("<text x=\"%.0f\" y=\"%.0f\" text-anchor=\"middle\">truth (live runs)</text>\n", margin + size / 2,
                margin + size + 36);
  out += format("<text transform=\"translate(16,%.0f) rotate(-90)\" text-anchor=\"middle\">estimate</text>\n",
                margin + size / 2);
  auto point = [&](double truth, const Estimate& e, double shift, const char* colour) {
    const double x = at(truth) + shift;
    out += format("<line x1=\"%.1f\" y1=\"%.1f\" x2=\"%.1f\" y2=\"%.1f\" stroke=\"%s\" stroke-opacity=\"0.6\"/>\n", x,
                  up(e.low()), x, up(e.high()), colour);
    out += format("<circle cx=\"%.1f\" cy=\"%.1f\" r=\"2.5\" fill=\"%s\"/>\n", x, up(e.value), colour);
  };
  for (const Row& row : rows) {
    // The opposite shifts of 1.5 keep the two intervals of one row from hiding each other, as both
    // stand at the same truth.
    point(row.truth, row.entry.estimates.snips, -1.5, "#1f5fbf");
    if (row.entry.estimates.replay) point(row.truth, *row.entry.estimates.replay, 1.5, "#e07b00");
  }
  out += format("<text x=\"%.0f\" y=\"%.0f\" fill=\"#1f5fbf\">SNIPS</text>\n", margin + size + 10, margin + 10);
  out += format("<text x=\"%.0f\" y=\"%.0f\" fill=\"#e07b00\">replay</text>\n", margin + size + 10, margin + 26);
  out += "</svg>\n";
  return out;
}

}  // namespace bv::evaluate::check
