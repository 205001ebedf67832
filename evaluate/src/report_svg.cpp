// The picture: every candidate's estimates with their intervals, in rank
// order, and the log's reference levels as lines across.
#include <algorithm>
#include <cstdio>

#include "bv_evaluate/report.h"
#include "report_heatmap.h"

namespace bv::evaluate {

namespace {

constexpr double kWidthPerCandidate = 36.0;
constexpr double kLeft = 70.0, kTop = 46.0, kPlotHeight = 300.0, kBottom = 190.0, kRight = 170.0;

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
  const double chart_height = kTop + kPlotHeight + kBottom;
  const double width = std::max(kLeft + kWidthPerCandidate * static_cast<double>(report.ranked.size()) + kRight,
                                map ? map->width : 0.0);
  const double height = chart_height + (map ? map->height : 0.0);
  auto y = [&](double v) { return kTop + (high - v) / (high - low) * kPlotHeight; };
  const double plot_right = kLeft + kWidthPerCandidate * static_cast<double>(report.ranked.size());

  std::string out = "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + number(width) + "\" height=\"" +
                    number(height) + "\" font-family=\"sans-serif\" font-size=\"11\">\n";
  out += "<rect width=\"100%\" height=\"100%\" fill=\"white\"/>\n";
  out += "<text x=\"" + number(kLeft) + "\" y=\"18\" font-size=\"13\">Estimated mean reward per decision, 95 % intervals</text>\n";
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
  auto level = [&](const std::optional<Estimate>& e, const char* colour, const char* name) {
    if (!e) return;
    out += "<line x1=\"" + number(kLeft) + "\" y1=\"" + number(y(e->value)) + "\" x2=\"" + number(plot_right) +
           "\" y2=\"" + number(y(e->value)) + "\" stroke=\"" + colour + "\" stroke-dasharray=\"6,4\"/>\n";
    out += "<text x=\"" + number(plot_right + 6) + "\" y=\"" + number(y(e->value) + 4) + "\" fill=\"" + colour +
           "\">" + name + "</text>\n";
  };
  level(report.levels.baseline, "#888888", "baseline");
  level(report.levels.logged, "#2a9d3a", "logged policy");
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
    const double label_y = kTop + kPlotHeight + 10;
    out += "<text transform=\"translate(" + number(x + 3) + "," + number(label_y) +
           ") rotate(60)\">" + escaped(report.ranked[i].candidate.label) + "</text>\n";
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
