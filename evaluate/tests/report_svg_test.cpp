// The picture's geometry at the extremes: long candidate labels stay inside
// the picture, and the two level labels never share a line.
#include <bv_evaluate/report.h>
#include <gtest/gtest.h>

#include <cmath>
#include <regex>
#include <string>
#include <vector>

namespace ev = bv::evaluate;

namespace {

// A report of candidates with the given labels and the two levels.
ev::Report report_of(const std::vector<std::string>& labels, double logged, double baseline) {
  ev::Report report;
  for (std::size_t i = 0; i < labels.size(); ++i) {
    ev::CandidateReport entry;
    entry.index = i;
    entry.candidate.label = labels[i];
    entry.estimates.snips = ev::Estimate{0.2 + 0.01 * static_cast<double>(i), 0.02};
    entry.estimates.replay = ev::Estimate{0.25, 0.03};
    report.ranked.push_back(entry);
  }
  report.levels.logged = ev::Estimate{logged, 0.01};
  report.levels.baseline = ev::Estimate{baseline, 0.01};
  return report;
}

double attribute(const std::string& svg, const std::string& name) {
  std::smatch match;
  EXPECT_TRUE(std::regex_search(svg, match, std::regex("<svg [^>]*" + name + "=\"([0-9.]+)\""))) << name;
  return std::stod(match[1]);
}

// The baseline (y) of the text element that reads `text` exactly.
double text_y(const std::string& svg, const std::string& text) {
  std::smatch match;
  EXPECT_TRUE(
      std::regex_search(svg, match, std::regex("<text x=\"[0-9.]+\" y=\"([0-9.-]+)\"[^>]*>" + text + "</text>")))
      << text;
  return std::stod(match[1]);
}

struct Slanted {
  double x, y, angle;
  std::string text;
};

std::vector<Slanted> axis_labels(const std::string& svg) {
  std::vector<Slanted> out;
  const std::regex label("<text transform=\"translate\\(([0-9.]+),([0-9.]+)\\) rotate\\(([0-9.]+)\\)\">([^<]*)</text>");
  for (auto it = std::sregex_iterator(svg.begin(), svg.end(), label); it != std::sregex_iterator(); ++it)
    out.push_back({std::stod((*it)[1]), std::stod((*it)[2]), std::stod((*it)[3]), (*it)[4]});
  return out;
}

}  // namespace

TEST(ReportPicture, LongCandidateLabelsEndInsideThePicture) {
  const std::string long_label(120, 'w');
  for (const auto& labels : std::vector<std::vector<std::string>>{
           {"temperature=0.3 exploration=0.1", long_label}, {long_label}, {"a", "b", long_label + long_label}}) {
    const std::string svg = ev::report_svg(report_of(labels, 0.3, 0.1));
    const double width = attribute(svg, "width"), height = attribute(svg, "height");
    const auto slanted = axis_labels(svg);
    ASSERT_EQ(slanted.size(), labels.size());
    for (const Slanted& label : slanted) {
      // The far end of the label, at 0.62 of the font size per character
      // (wide for the lower-case and digits of sans-serif faces), and the
      // font size across.
      const double length = 0.62 * 11.0 * static_cast<double>(label.text.size());
      const double angle = label.angle * 3.14159265358979323846 / 180.0;
      EXPECT_LE(label.x + length * std::cos(angle), width) << label.text.size() << " characters";
      EXPECT_LE(label.y + length * std::sin(angle) + 11.0, height) << label.text.size() << " characters";
    }
  }
}

TEST(ReportPicture, TheLevelLabelsNeverOverlap) {
  // Equal, close and apart; either one above.
  for (const auto& [logged, baseline] : std::vector<std::pair<double, double>>{
           {0.2, 0.2}, {0.2, 0.201}, {0.201, 0.2}, {0.2, 0.21}, {0.5, -0.5}, {-0.5, 0.5}}) {
    const std::string svg = ev::report_svg(report_of({"a", "b"}, logged, baseline));
    const double logged_y = text_y(svg, "logged policy"), baseline_y = text_y(svg, "baseline");
    EXPECT_GE(std::abs(logged_y - baseline_y), 11.0) << logged << " against " << baseline;
    // The higher level's label stays the upper one (y grows downwards).
    if (logged > baseline) {
      EXPECT_LT(logged_y, baseline_y);
    } else if (logged < baseline) {
      EXPECT_GT(logged_y, baseline_y);
    }
  }
}
