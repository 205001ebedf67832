// The picture: every candidate's estimates with their intervals, in rank
// order, and the log's reference levels as lines across.
#include <algorithm>
#include <cmath>
#include <cstdio>

#include "bv_evaluate/report.h"
#include "report_heatmap.h"

#include <tuple>
#include <utility>

namespace bv::evaluate {

namespace {

constexpr double kWidthPerCandidate = 36.0;
constexpr double kLeft = 70.0, kTop = 46.0, kPlotHeight = 300.0, kBottom = 190.0, kRight = 170.0;
// Labels: the font size, a width per character that errs on the wide side
// for a sans-serif face, the x-axis labels' slope, and the least distance
// between the lines of two level labels.
constexpr double kFontSize = 11.0, kCharWidth = 0.68 * kFontSize, kLabelAngle = 60.0, kLineGap = kFontSize + 3.0;
constexpr double kMargin = 10.0;

// The width that `text` takes at most: one character per UTF-8 lead byte.
double text_width(const std::string& text) {
  const auto characters = std::count_if(text.begin(), text.end(), [](char c) { return (c & 0xC0) != 0x80; });
  return kCharWidth * static_cast<double>(characters);
}

// The baselines of the two level labels, drawn beside their lines, moved
// apart about their middle when they would overlap: the higher level's
// label stays above (the logged policy's when both are equal).
std::pair<double, double> spread_labels(double logged_y, double baseline_y) {
  if (std::abs(logged_y - baseline_y) >= kLineGap) return {logged_y, baseline_y};
  const double middle = (logged_y + baseline_y) / 2.0, half = kLineGap / 2.0;
  return logged_y <= baseline_y ? std::pair{middle - half, middle + half} : std::pair{middle + half, middle - half};
}

std::string number(double value) {
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%.1f", value);
  return buffer;
}

std::string escaped(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == '<') out += "&lt;";
    else if (c == '&') out += "&amp;";
    else if (c == '>') out += "&gt;";
    else out += c;
  }
  return out;
}

}  // namespace

std::string report_svg(const Report& report) {
  // The value range covers every interval and level drawn.
  double low = 0.0, high = 0.0;
  bool first = true;
  auto cover = [&](const std::optional<Estimate>& e) {
    if (!e) return;
    if (first) low = e->low(), high = e->high(), first = false;
    low = std::min(low, e->low());
    high = std::max(high, e->high());
  };
  for (const CandidateReport& entry : report.ranked) {
    cover(entry.estimates.snips);
    cover(entry.estimates.replay);
  }
  cover(report.levels.logged);
  cover(report.levels.baseline);
  const double pad = std::max(0.02, (high - low) * 0.05);
  low -= pad;
  high += pad;
  const std::optional<HeatMap> map = heat_map(report);
  auto y = [&](double v) { return kTop + (high - v) / (high - low) * kPlotHeight; };
  const double plot_right = kLeft + kWidthPerCandidate * static_cast<double>(report.ranked.size());
  const double label_y = kTop + kPlotHeight + 10;
  auto label_x = [&](std::size_t i) { return kLeft + kWidthPerCandidate * (static_cast<double>(i) + 0.5) + 3; };
  // The slanted x-axis labels reach below the plot and to its right: the
  // picture grows to hold the longest.
  const double slope = kLabelAngle * 3.14159265358979323846 / 180.0;
  double bottom = kBottom, right = plot_right + kRight;
  for (std::size_t i = 0; i < report.ranked.size(); ++i) {
    const double length = text_width(report.ranked[i].candidate.label);
    bottom = std::max(bottom, 10 + length * std::sin(slope) + kFontSize + kMargin);
    right = std::max(right, label_x(i) + length * std::cos(slope) + kMargin);
  }
  const double chart_height = kTop + kPlotHeight + bottom;
  const double width = std::max(right, map ? map->width : 0.0);
  const double height = chart_height + (map ? map->height : 0.0);

  std::string out = "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + number(width) + "\" height=\"" +
                    number(height) + "\" font-family=\"sans-serif\" font-size=\"" + number(kFontSize) + "\">\n";
  out += "<rect width=\"100%\" height=\"100%\" fill=\"white\"/>\n";
  out += "<text x=\"" + number(kLeft) +
         "\" y=\"18\" font-size=\"13\">Estimated mean reward per decision, 95 % intervals</text>\n";
  // Axis with five ticks.
  out += "<line x1=\"" + number(kLeft) + "\" y1=\"" + number(kTop) + "\" x2=\"" + number(kLeft) + "\" y2=\"" +
         number(kTop + kPlotHeight) + "\" stroke=\"black\"/>\n";
  for (int i = 0; i <= 4; ++i) {
    const double v = low + (high - low) * i / 4.0;
    char label[32];
    std::snprintf(label, sizeof label, "%.3f", v);
    out += "<text x=\"" + number(kLeft - 6) + "\" y=\"" + number(y(v) + 4) + "\" text-anchor=\"end\">" + label +
           "</text>\n";
    out += "<line x1=\"" + number(kLeft) + "\" y1=\"" + number(y(v)) + "\" x2=\"" + number(plot_right) + "\" y2=\"" +
           number(y(v)) + "\" stroke=\"#eee\"/>\n";
  }
  auto level = [&](const std::optional<Estimate>& e, const char* colour, const char* name, double text_y) {
    if (!e) return;
    out += "<line x1=\"" + number(kLeft) + "\" y1=\"" + number(y(e->value)) + "\" x2=\"" + number(plot_right) +
           "\" y2=\"" + number(y(e->value)) + "\" stroke=\"" + colour + "\" stroke-dasharray=\"6,4\"/>\n";
    out += "<text x=\"" + number(plot_right + 6) + "\" y=\"" + number(text_y + 4) + "\" fill=\"" + colour + "\">" +
           name + "</text>\n";
  };
  const auto& levels = report.levels;
  auto [logged_y, baseline_y] = std::pair{levels.logged ? y(levels.logged->value) : 0.0,
                                          levels.baseline ? y(levels.baseline->value) : 0.0};
  if (levels.logged && levels.baseline) std::tie(logged_y, baseline_y) = spread_labels(logged_y, baseline_y);
  level(levels.baseline, "#888888", "baseline", baseline_y);
  level(levels.logged, "#2a9d3a", "logged policy", logged_y);
  auto bar = [&](double x, const std::optional<Estimate>& e, const char* colour) {
    if (!e) return;
    out += "<line x1=\"" + number(x) + "\" y1=\"" + number(y(e->low())) + "\" x2=\"" + number(x) + "\" y2=\"" +
           number(y(e->high())) + "\" stroke=\"" + colour + "\" stroke-width=\"2\"/>\n";
    out += "<circle cx=\"" + number(x) + "\" cy=\"" + number(y(e->value)) + "\" r=\"3\" fill=\"" + colour + "\"/>\n";
  };
  for (std::size_t i = 0; i < report.ranked.size(); ++i) {
    const double x = kLeft + kWidthPerCandidate * (static_cast<double>(i) + 0.5);
    bar(x - 5, report.ranked[i].estimates.snips, "#1f5fbf");
    bar(x + 5, report.ranked[i].estimates.replay, "#e07b00");
    out += "<text transform=\"translate(" + number(label_x(i)) + "," + number(label_y) + ") rotate(" +
           number(kLabelAngle) + ")\">" + escaped(report.ranked[i].candidate.label) + "</text>\n";
  }
  // The legend sits under the title, clear of the levels' labels on the right.
  out += "<text x=\"" + number(kLeft) + "\" y=\"34\" fill=\"#1f5fbf\">\u25cf SNIPS</text>\n";
  out += "<text x=\"" + number(kLeft + 60) + "\" y=\"34\" fill=\"#e07b00\">\u25cf replay</text>\n";
  // A grid over two parameters is drawn as a heat map too, below the chart.
  if (map) out += "<g transform=\"translate(0," + number(chart_height) + ")\">\n" + map->svg + "</g>\n";
  out += "</svg>\n";
  return out;
}

}  // namespace bv::evaluate
