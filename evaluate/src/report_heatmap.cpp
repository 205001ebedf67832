/*
 * Draws the SNIPS estimates of a two-parameter sweep as a coloured grid in SVG. It first finds
 * which parameters differ between the ranked candidates, then places each candidate in a cell by
 * its two values, and draws only when exactly two vary and they fill the grid. The result is a run
 * of text and rect elements with its width and height, without an enclosing svg element.
 */
#include "report_heatmap.h"

#include <algorithm>
#include <cstdio>
#include <map>
#include <set>

namespace bv::evaluate {

namespace {

constexpr double kCell = 56.0, kLeft = 140.0, kTop = 64.0;

template <class... Values>
std::string format(const char* pattern, Values... values) {
  // Longer output is cut at 255 characters, so each call formats one short element; text arguments
  // must be C strings, as they pass through varargs.
  char buffer[256];
  std::snprintf(buffer, sizeof buffer, pattern, values...);
  return buffer;
}

// From dark blue (low) to yellow (high).
std::string colour(double share) {
  // A share of 0.5 gives rgb(140,140,110); shares are expected within 0 to 1, as nothing clamps
  // them.
  const auto mix = [&](double from, double to) { return static_cast<int>(from + (to - from) * share); };
  return format("rgb(%d,%d,%d)", mix(30, 250), mix(60, 220), mix(160, 60));
}

}  // namespace

std::optional<HeatMap> heat_map(const Report& report) {
  std::vector<const ParameterField*> varying;
  for (const ParameterField& field : kParameterFields) {
    std::set<double> values;
    for (const CandidateReport& entry : report.ranked) values.insert(entry.candidate.config.*field.member);
    if (values.size() > 1) varying.push_back(&field);
  }
  // An empty ranking also leaves here, so front() and back() below have an entry.
  if (varying.size() != 2) return std::nullopt;
  std::set<double> across, down;
  std::map<std::pair<double, double>, const CandidateReport*> cells;
  for (const CandidateReport& entry : report.ranked) {
    const double x = entry.candidate.config.*varying[0]->member;
    const double y = entry.candidate.config.*varying[1]->member;
    across.insert(x);
    down.insert(y);
    // Two candidates with the same pair of values would compete for one cell, so there is no map.
    if (!cells.emplace(std::pair{x, y}, &entry).second) return std::nullopt;
  }
  // With 3 values across and 2 down, 6 cells must be filled; this is what lets cells.at() below
  // find every pair.
  if (cells.size() != across.size() * down.size()) return std::nullopt;

  // Relies on the ranking running from the highest SNIPS estimate to the lowest.
  double low = report.ranked.back().estimates.snips.value, high = report.ranked.front().estimates.snips.value;
  // Equal estimates would divide by zero; with 1.0 every cell gets share 0.
  const double span = high > low ? high - low : 1.0;
  HeatMap map;
  map.width = kLeft + kCell * static_cast<double>(across.size()) + 40;
  map.height = kTop + kCell * static_cast<double>(down.size()) + 50;
  map.svg += format("<text x=\"%.0f\" y=\"20\" font-size=\"13\">SNIPS estimate by %s and %s</text>\n", kLeft,
                    std::string(varying[0]->name).c_str(), std::string(varying[1]->name).c_str());
  std::size_t column = 0;
  for (double x : across) {
    map.svg += format("<text x=\"%.1f\" y=\"%.1f\" text-anchor=\"middle\">%g</text>\n",
                      kLeft + kCell * (static_cast<double>(column) + 0.5), kTop - 6, x);
    std::size_t row = 0;
    // The set iterates in ascending order, so the smallest value is the top row.
    for (double y : down) {
      const CandidateReport& entry = *cells.at({x, y});
      const double value = entry.estimates.snips.value;
      const double left = kLeft + kCell * static_cast<double>(column), top = kTop + kCell * static_cast<double>(row);
      map.svg += format("<rect x=\"%.1f\" y=\"%.1f\" width=\"%.1f\" height=\"%.1f\" fill=\"%s\"/>\n", left, top,
                        kCell, kCell, colour((value - low) / span).c_str());
      map.svg += format("<text x=\"%.1f\" y=\"%.1f\" text-anchor=\"middle\" fill=\"%s\">%+.3f</text>\n",
                        left + kCell / 2, top + kCell / 2 + 4, (value - low) / span > 0.6 ? "black" : "white", value);
      ++row;
    }
    ++column;
  }
  std::size_t row = 0;
  for (double y : down)
    map.svg += format("<text x=\"%.1f\" y=\"%.1f\" text-anchor=\"end\">%g</text>\n", kLeft - 6,
                      kTop + kCell * (static_cast<double>(row++) + 0.5) + 4, y);
  map.svg += format("<text x=\"%.1f\" y=\"%.1f\" text-anchor=\"middle\">%s</text>\n",
                    kLeft + kCell * static_cast<double>(across.size()) / 2, kTop - 22,
                    std::string(varying[0]->name).c_str());
  map.svg += format("<text x=\"%.1f\" y=\"%.1f\" text-anchor=\"end\">%s</text>\n", kLeft - 6, kTop - 6,
                    std::string(varying[1]->name).c_str());
  return map;
}

}  // namespace bv::evaluate
