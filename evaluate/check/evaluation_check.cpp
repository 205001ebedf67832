// The accuracy check of the evaluator against ground truth in simulation.
//
// For each of three logging policies (uniform baseline only, a learned
// configuration with exploration 0.2, and a mix of 20 % baseline decisions
// with learned ones) it writes a log, evaluates a spread of candidates on
// it, and runs every candidate live in the same world over many seeds, on
// the horizon of its replays (as many encounters, each with as many
// decisions as a replay accepted in it), for its true mean reward.
//
// The bars, fixed before the run:
//   - the 95 % intervals of each estimator cover the truth for at least 90 %
//     of the (candidate, log) pairs (75 % in the fast version, which has few
//     pairs);
//   - the candidate ranked first on each log has a true value within 0.02 of
//     the best candidate's (0.05 in the fast version).
//
// Then the verdict, over 240 simulated worlds (30 in the fast version) that
// vary the number of roles and actions, the contexts, the reward levels and
// the logger's exploration; each world's log is evaluated on a grid of six
// candidates beside the log's own configuration, and every candidate is run
// live for its truth. Its bars, fixed before the run (the fast version's in
// brackets):
//   - wrong picks (another candidate's truth more than 0.005 above the
//     pick's): the upper 95 % bound of their rate among the picks is at most
//     5 % (25 %);
//   - in the clear worlds, where the best candidate's truth exceeds every
//     other's by 0.03 or more, the verdict names the best in at least 80 %
//     (60 %) of them; answering "indistinguishable" always names none;
//   - the simultaneous intervals cover every true difference at once in at
//     least 90 % (80 %) of the worlds;
//   - one configuration's estimate is byte-identical beside different
//     companions.
// The exit status is 1 when a bar is missed.
#include <CLI/CLI.hpp>
#include <bv_evaluate/evaluate.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <thread>

#include "accuracy_output.h"
#include "parallel_for.h"
#include "simulation.h"
#include "verdict_check.h"

namespace ev = bv::evaluate;
namespace check = bv::evaluate::check;

namespace {

struct Scale {
  std::size_t decisions, seeds, truth_runs;
  double coverage_bar, ranking_bar;
};

struct VerdictBars {
  check::VerdictScale scale;
  double wrong_upper, right, coverage;
};
const VerdictBars kFullVerdict{{240, 50000, ev::kDefaultSeeds, 40}, 0.05, 0.80, 0.90};
const VerdictBars kFastVerdict{{30, 20000, ev::kDefaultSeeds, 10}, 0.25, 0.60, 0.80};

check::ParameterValues logger_parameters() { return {0.5, 0.2, 0.3, 0.0, 1.0}; }

// Candidates spread over the parameter space.
std::vector<check::ParameterValues> candidate_parameters(bool fast) {
  std::vector<check::ParameterValues> out;
  const double rates[] = {0.2, 0.5, 1.0};
  std::size_t i = 0;
  for (double temperature : {0.1, 0.3, 1.0, 3.0})
    for (double exploration : {0.05, 0.2, 0.5}) out.push_back({rates[i++ % 3], exploration, temperature, 0.0, 1.0});
  out.push_back({0.5, 1.0, 1.0, 0.0, 1.0});  // uniform: the baseline's level
  out.push_back({0.3, 0.1, 0.2, 0.01, 0.25});
  if (fast) out = {out[0], out[4], out[8], out[10], out[12], out[13]};
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  CLI::App app{"Checks the evaluator's estimates against ground truth in simulation"};
  bool fast = false;
  std::size_t jobs = std::max(1u, std::thread::hardware_concurrency());
  std::string markdown_path, svg_path, logs_dir, verdict_markdown_path, verdict_svg_path;
  app.add_flag("--fast", fast, "smaller logs, fewer candidates and seeds");
  app.add_option("--jobs", jobs, "threads");
  app.add_option("--markdown", markdown_path, "write the table as Markdown");
  app.add_option("--svg", svg_path, "write the picture");
  app.add_option("--logs", logs_dir, "also write the three logs into this directory");
  app.add_option("--verdict-markdown", verdict_markdown_path, "write the verdict's table as Markdown");
  app.add_option("--verdict-svg", verdict_svg_path, "write the verdict's picture");
  CLI11_PARSE(app, argc, argv);
  const Scale scale = fast ? Scale{6000, 3, 40, 0.75, 0.05} : Scale{50000, 4, 200, 0.90, 0.02};

  const check::World world = check::shop_world();
  const std::vector<check::ParameterValues> parameters = candidate_parameters(fast);
  std::vector<check::Row> rows;
  std::vector<double> ranking_gaps;
  const check::LoggingPolicy policies[] = {check::LoggingPolicy::uniform, check::LoggingPolicy::learned,
                                           check::LoggingPolicy::mixed};
  for (std::size_t p = 0; p < 3; ++p) {
    check::LogPlan plan;
    plan.policy = policies[p];
    plan.logger = logger_parameters();
    plan.engine_seed = 11 + p;
    plan.world_seed = 101 + p;
    plan.decisions = scale.decisions;
    const std::string log_text = check::simulate_log(world, plan);
    if (!logs_dir.empty()) std::ofstream(logs_dir + "/" + check::policy_name(policies[p]) + ".jsonl") << log_text;
    ev::Outcome<ev::DecisionLog> log = ev::read_log(log_text);
    if (!log.ok()) {
      std::cerr << log.failure().message << "\n";
      return 2;
    }
    std::vector<ev::Candidate> candidates;
    for (const check::ParameterValues& candidate : parameters) {
      ev::Selection selection;
      for (std::size_t k = 0; k < candidate.size(); ++k)
        selection.base.emplace_back(std::string(bv::kParameterFields[k].name), candidate[k]);
      candidates.push_back(ev::build_candidates(log.value(), selection).value().front());
    }
    ev::RunOptions options;
    options.seeds = scale.seeds;
    options.jobs = jobs;
    options.keep_horizons = true;
    ev::Outcome<ev::Report> report = ev::run_evaluation(log.value(), candidates, options);
    if (!report.ok()) {
      std::cerr << report.failure().message << "\n";
      return 2;
    }
    // Ground truth: live runs on the replays' horizons, in the given order.
    std::vector<ev::CandidateReport> entries = report.value().ranked;
    std::vector<double> runs(entries.size() * scale.truth_runs);
    check::parallel_for(runs.size(), jobs, [&](std::size_t i) {
      const ev::CandidateReport& entry = entries[i / scale.truth_runs];
      const std::size_t run = i % scale.truth_runs;
      bv::Config config = entry.candidate.config;
      config.seed = 1000000 + run;
      runs[i] = check::live_mean_reward(world, config, entry.horizons[run % entry.horizons.size()],
                                        5000000 + 1000 * p + run);
    });
    double best_truth = -2.0;
    for (std::size_t c = 0; c < entries.size(); ++c) {
      double truth = 0.0;
      for (std::size_t r = 0; r < scale.truth_runs; ++r) truth += runs[c * scale.truth_runs + r];
      truth /= static_cast<double>(scale.truth_runs);
      rows.push_back(check::Row{check::policy_name(policies[p]), entries[c], truth});
      best_truth = std::max(best_truth, truth);
    }
    // The ranked report's first entry is the top-ranked candidate.
    ranking_gaps.push_back(best_truth - rows[rows.size() - entries.size()].truth);
  }

  const check::Summary summary = check::summarise(rows, ranking_gaps);
  const std::string table = check::markdown_table(rows, summary);
  std::cout << table;
  if (!markdown_path.empty()) std::ofstream(markdown_path) << table;
  if (!svg_path.empty()) std::ofstream(svg_path) << check::accuracy_svg(rows);
  const bool met = summary.snips_coverage >= scale.coverage_bar && summary.replay_coverage >= scale.coverage_bar &&
                   summary.worst_ranking_gap <= scale.ranking_bar;
  std::printf("bars: coverage >= %.0f %% for each estimator, ranking gap <= %.2f: %s\n", 100 * scale.coverage_bar,
              scale.ranking_bar, met ? "met" : "MISSED");

  const VerdictBars& bars = fast ? kFastVerdict : kFullVerdict;
  const std::vector<check::WorldResult> worlds = check::run_verdict_check(bars.scale, jobs);
  const auto [alone, among] = check::companion_estimates(bars.scale.decisions);
  const check::VerdictSummary verdicts = check::summarise_verdicts(worlds, alone == among);
  const std::string verdict_table = check::verdict_markdown(worlds, verdicts);
  std::cout << "\n" << verdict_table;
  if (!verdict_markdown_path.empty()) std::ofstream(verdict_markdown_path) << verdict_table;
  if (!verdict_svg_path.empty()) std::ofstream(verdict_svg_path) << check::verdict_svg(worlds);
  auto share = [](std::size_t k, std::size_t n) { return n == 0 ? 0.0 : static_cast<double>(k) / static_cast<double>(n); };
  const bool verdict_met = verdicts.wrong_upper <= bars.wrong_upper &&
                           share(verdicts.right_in_clear, verdicts.clear) >= bars.right &&
                           share(verdicts.covered, verdicts.worlds) >= bars.coverage && verdicts.companions_identical;
  // Always answering "indistinguishable" names no best in a clear world.
  const bool indistinguishable_fails = verdicts.clear > 0 && 0.0 < bars.right;
  std::printf("bars: %zu worlds; wrong picks' upper bound <= %.0f %%, right in clear worlds >= %.0f %% (always "
              "\"indistinguishable\": 0 %%, %s), coverage >= %.0f %%, companions identical: %s\n",
              verdicts.worlds, 100 * bars.wrong_upper, 100 * bars.right,
              indistinguishable_fails ? "fails it" : "PASSES IT", 100 * bars.coverage,
              verdict_met && indistinguishable_fails ? "met" : "MISSED");
  return met && verdict_met && indistinguishable_fails ? 0 : 1;
}
