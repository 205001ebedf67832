// The verdict check's table and picture.
#include <algorithm>
#include <cstdio>
#include <map>

#include <bv_evaluate/text_format.h>

#include "verdict_check.h"

namespace bv::evaluate::check {

namespace {

// An empty group shows 0 rather than dividing by zero.
double percent(std::size_t k, std::size_t n) { return n == 0 ? 0.0 : 100.0 * static_cast<double>(k) / static_cast<double>(n); }

}  // namespace

// Builds three tables over the same worlds, by verdict, by exploration and by kind of log, and
// closes with the overall rates. `s` must be the summary of these same results, because the "all"
// row is taken from it while the rows above it are counted here.
std::string verdict_markdown(const std::vector<WorldResult>& results, const VerdictSummary& s) {
  std::string out;
  out += "| verdict | worlds | clear worlds | right in clear worlds | wrong picks | all intervals cover |\n";
  out += "|---|---:|---:|---:|---:|---:|\n";
  for (const VerdictKind kind : {VerdictKind::pick, VerdictKind::indistinguishable, VerdictKind::no_candidate}) {
    // Counted afresh for each verdict. "Right" stays 0 in the indistinguishable row, because
    // right_pick asks for a pick or for no candidate.
    std::size_t worlds = 0, clear = 0, right = 0, wrong = 0, covered = 0;
    for (const WorldResult& r : results) {
      if (r.kind != kind) continue;
      ++worlds;
      clear += r.clear;
      right += r.right_pick;
      wrong += r.wrong_pick;
      covered += r.covered;
    }
    out += format("| %s | %zu | %zu | %zu | %zu | %zu |\n", verdict_name(kind), worlds, clear, right, wrong, covered);
  }
  out += format("| all | %zu | %zu | %zu | %zu | %zu |\n\n", s.worlds, s.clear, s.right_in_clear, s.wrong_picks,
                s.covered);
  // By the logger's exploration, which sets the horizon.
  std::map<std::string, std::vector<const WorldResult*>> by_exploration;
  // The key is the last word of the description: "... with exploration 0.5" gives 0.5. The map
  // orders its keys as text, which agrees with the order of the numbers for the explorations used
  // here. The pointers refer to `results`, which stays unchanged meanwhile.
  for (const WorldResult& r : results)
    by_exploration[r.description.substr(r.description.rfind(' ') + 1)].push_back(&r);
  out += "| logger's exploration | worlds | mean horizon (accepted decisions) | picks | right in clear worlds |\n";
  out += "|---:|---:|---:|---:|---:|\n";
  for (const auto& [exploration, group] : by_exploration) {
    double horizon = 0.0;
    std::size_t picks = 0, clear = 0, right = 0;
    for (const WorldResult* r : group) {
      // Summed here and divided by the group's size below; a group exists once a world is put in
      // it, so that size is at least 1.
      horizon += r->accepted;
      picks += r->kind == VerdictKind::pick;
      clear += r->clear;
      right += r->right_pick;
    }
    out += format("| %s | %zu | %.0f | %zu | %zu of %zu |\n", exploration.c_str(), group.size(),
                  horizon / static_cast<double>(group.size()), picks, right, clear);
  }
  out += "\n";
  // By what the log holds beyond one run.
  out += "| log | worlds | runs read | picks | wrong picks | right in clear worlds | all intervals cover |\n";
  out += "|---|---:|---:|---:|---:|---:|---:|\n";
  // The runs are those the evaluator found, added over the worlds, which shows whether the breaks
  // were read: 80 worlds with a restart, each read as two runs, show 160.
  for (const RunBreak breaks : {RunBreak::none, RunBreak::restart, RunBreak::renamed}) {
    std::size_t worlds = 0, runs = 0, picks = 0, wrong = 0, clear = 0, right = 0, covered = 0;
    for (const WorldResult& r : results) {
      if (r.breaks != breaks) continue;
      ++worlds;
      runs += r.runs;
      picks += r.kind == VerdictKind::pick;
      wrong += r.wrong_pick;
      clear += r.clear;
      right += r.right_pick;
      covered += r.covered;
    }
    out += format("| %s | %zu | %zu | %zu | %zu | %zu of %zu | %zu |\n", run_break_name(breaks), worlds, runs, picks,
                  wrong, right, clear, covered);
  }
  out += "\n";
  // The bound is a fraction and is scaled here: 0 wrong of 60 picks prints about 4.9 %. With no
  // picks it prints 100.0 %, as nothing bounds the rate then.
  out += format("Wrong picks: %zu of %zu picks, upper 95 %% bound %.1f %%. ", s.wrong_picks, s.picks,
                100.0 * s.wrong_upper);
  out += format("Right verdicts in clear worlds: %zu of %zu (%.1f %%); always answering \"indistinguishable\" "
                "would give 0 of %zu. ",
                s.right_in_clear, s.clear, percent(s.right_in_clear, s.clear), s.clear);
  // Counts all worlds, clear or not, and a world counts only if all its intervals cover together.
  out += format("Simultaneous intervals cover every true difference in %zu of %zu worlds (%.1f %%). ", s.covered,
                s.worlds, percent(s.covered, s.worlds));
  out += std::string("One configuration's estimate with different companions: ") +
         (s.companions_identical ? "byte-identical" : "DIFFERENT") + ".\n";
  return out;
}

// Draws the true difference across and the estimated one upwards, on one shared scale, so that a
// perfect estimate lies on the diagonal.
std::string verdict_svg(const std::vector<WorldResult>& results) {
  // Starting both at 0 keeps the zero line inside the frame, and with the padding below it leaves
  // a range of 0.02 even without results, so the scaling does not divide by zero.
  double low = 0.0, high = 0.0;
  for (const WorldResult& r : results)
    for (std::size_t i = 0; i < r.differences.size(); ++i) {
      // Takes in the interval's end as well as the truth, so the bars stay within the frame.
      low = std::min({low, r.true_differences[i], r.differences[i].low()});
      high = std::max({high, r.true_differences[i], r.differences[i].high()});
    }
  low -= 0.01;
  high += 0.01;
  const double size = 480, margin = 60;
  // Maps a value to a pixel across, and `up` does the same for the height, reversed because y
  // grows downwards in SVG. With low = -0.1 and high = 0.3, the value 0.1 lands at 300 on both,
  // while 0.3 lands at 540 across and 60 down.
  auto at = [&](double v) { return margin + (v - low) / (high - low) * size; };
  auto up = [&](double v) { return margin + size - (v - low) / (high - low) * size; };
  // The extra 150 on the right is room for the legend, which makes the picture 750 by 600.
  std::string out = format("<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"%.0f\" height=\"%.0f\" "
                           "font-family=\"sans-serif\" font-size=\"11\">\n",
                           size + 2 * margin + 150, size + 2 * margin);
  out += "<rect width=\"100%\" height=\"100%\" fill=\"white\"/>\n";
  out += format("<text x=\"%.0f\" y=\"20\" font-size=\"13\">The leader minus each other candidate: estimate "
                "against truth, simultaneous 95 %% intervals</text>\n",
                margin);
  out += format("<rect x=\"%.0f\" y=\"%.0f\" width=\"%.0f\" height=\"%.0f\" fill=\"none\" stroke=\"black\"/>\n", margin,
                margin, size, size);
  // The dashed diagonal is where estimate equals truth.
  out += format("<line x1=\"%.1f\" y1=\"%.1f\" x2=\"%.1f\" y2=\"%.1f\" stroke=\"#888\" stroke-dasharray=\"5,4\"/>\n",
                at(low), up(low), at(high), up(high));
  // Points below this line are comparisons in which the leader is estimated to be behind.
  out += format("<line x1=\"%.1f\" y1=\"%.1f\" x2=\"%.1f\" y2=\"%.1f\" stroke=\"#bbb\"/>\n", at(low), up(0.0), at(high),
                up(0.0));
  // Five ticks from low to high. One value serves both axes as they share their range; the small
  // offsets move the labels clear of the frame.
  for (int i = 0; i <= 4; ++i) {
    const double v = low + (high - low) * i / 4.0;
    out += format("<text x=\"%.1f\" y=\"%.1f\" text-anchor=\"middle\">%.2f</text>\n", at(v), margin + size + 16, v);
    out += format("<text x=\"%.1f\" y=\"%.1f\" text-anchor=\"end\">%.2f</text>\n", margin - 6, up(v) + 4, v);
  }
  out += format("<text x=\"%.0f\" y=\"%.0f\" text-anchor=\"middle\">true difference (live runs)</text>\n",
                margin + size / 2, margin + size + 36);
  out += format("<text transform=\"translate(16,%.0f) rotate(-90)\" text-anchor=\"middle\">estimated difference</text>\n",
                margin + size / 2);
  // Indexed by the number of the VerdictKind, as the legend's names are, so both lists must follow
  // the order of that enum and grow with it.
  const char* colours[] = {"#1f5fbf", "#e07b00", "#888888"};
  for (const WorldResult& r : results) {
    const char* colour = colours[static_cast<int>(r.kind)];
    for (std::size_t i = 0; i < r.differences.size(); ++i) {
      const double x = at(r.true_differences[i]);
      const Estimate& e = r.differences[i];
      // The bar stands at the true difference and spans the interval, so an interval covers the
      // truth exactly where its bar meets the dashed diagonal.
      out += format("<line x1=\"%.1f\" y1=\"%.1f\" x2=\"%.1f\" y2=\"%.1f\" stroke=\"%s\" stroke-opacity=\"0.35\"/>\n", x,
                    up(e.low()), x, up(e.high()), colour);
      // Drawn after its own bar, so the point lies on top of it.
      out += format("<circle cx=\"%.1f\" cy=\"%.1f\" r=\"2\" fill=\"%s\"/>\n", x, up(e.value), colour);
    }
  }
  const char* names[] = {"pick", "indistinguishable", "no candidate beats the log's"};
  for (int k = 0; k < 3; ++k)
    out += format("<text x=\"%.0f\" y=\"%.0f\" fill=\"%s\">%s</text>\n", margin + size + 10, margin + 10 + 16 * k,
                  colours[k], names[k]);
  out += "</svg>\n";
  return out;
}

}  // namespace bv::evaluate::check
