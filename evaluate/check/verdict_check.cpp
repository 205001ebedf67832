/*
 * Runs the evaluator on simulated logs and scores its verdicts against live runs of the same
 * candidates. run_world takes one seed through the whole path: world, log, candidates, report,
 * truth, and the flags that compare them. The truth is kept in the order of report.ranked, so
 * index 0 is the leader throughout. run_verdict_check spreads the seeds over threads and
 * summarise_verdicts adds up the flags; companion_estimates is a separate check on the shop world.
 */
#include "verdict_check.h"

#include <bv_evaluate/report.h>
#include <bv_evaluate/student_t.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <stdexcept>
#include <thread>

#include "parallel_for.h"
#include "simulation.h"

namespace bv::evaluate::check {

namespace {

// Picked by seed / 2, while the policy goes by seed % 2 and the break by seed % 3, so 24
// consecutive seeds meet each combination once. Seed 13 gives the learned policy, 13 / 2 % 4 = 2
// and so 0.5, and 13 % 3 = 1, a restart.
constexpr double kLoggerExplorations[] = {0.1, 0.2, 0.5, 1.0};

// The candidates of every world: a grid over the two parameters that
// matter most, beside the logger's own configuration.
Selection grid_selection() {
  Selection selection;
  selection.grid = {{"temperature", {0.05, 0.3, 3.0}}, {"exploration", {0.05, 0.5}}};
  return selection;
}

// Worlds whose logs hold one run, a restart, or a catalogue change, in turn.
constexpr RunBreak kRunBreaks[] = {RunBreak::none, RunBreak::restart, RunBreak::renamed};

// The exploration must stay the last word: verdict_markdown cuts it off after the last space to
// group its rows. Roles are joined by a plus sign, so two roles of three and four actions read
// "3+4 actions".
std::string describe(const World& world, double exploration, LoggingPolicy policy, RunBreak breaks) {
  std::string actions;
  for (const Role& role : world.config.roles) actions += (actions.empty() ? "" : "+") + std::to_string(role.actions.size());
  return actions + " actions, " + std::to_string(world.config.contexts.size()) + " contexts, " +
         run_break_name(breaks) + ", " + policy_name(policy) + " logger with exploration " + format_double(exploration);
}

WorldResult run_world(std::uint64_t seed, const VerdictScale& scale) {
  const World world = random_world(seed);
  LogPlan plan;
  plan.policy = seed % 2 == 0 ? LoggingPolicy::mixed : LoggingPolicy::learned;
  const double exploration = kLoggerExplorations[seed / 2 % std::size(kLoggerExplorations)];
  plan.logger = {0.3, exploration, 0.3, 0.0, 1.0};
  plan.engine_seed = 1000 + seed;
  plan.world_seed = 2000 + seed;
  plan.decisions = scale.decisions;
  plan.breaks = kRunBreaks[seed % std::size(kRunBreaks)];
  Outcome<DecisionLog> log = read_log(simulate_log(world, plan));
  if (!log.ok()) throw std::runtime_error(log.failure().message);
  const Selection selection = grid_selection();
  Outcome<std::vector<Candidate>> candidates = build_candidates(log.value(), selection);
  if (!candidates.ok()) throw std::runtime_error(candidates.failure().message);
  RunOptions options;
  options.seeds = scale.seeds;
  // The worlds themselves already run in parallel, so each evaluation keeps to one job.
  options.jobs = 1;
  // The truth runs below take their encounter sizes from these horizons.
  options.keep_horizons = true;
  Outcome<Report> evaluated = run_evaluation(log.value(), candidates.value(), options, selection.grid);
  if (!evaluated.ok()) throw std::runtime_error(evaluated.failure().message);
  const Report& report = evaluated.value();

  // Truth: live runs on the horizons of the log configuration's replays,
  // the same runs (world and engine seeds) for every candidate.
  const std::vector<std::vector<std::uint32_t>>& horizons = report.ranked[report.reference].horizons;
  std::vector<double> truth(report.ranked.size(), 0.0);
  for (std::size_t c = 0; c < report.ranked.size(); ++c) {
    for (std::size_t r = 0; r < scale.truth_runs; ++r) {
      // Run r uses the same engine seed, host seed and horizon for each candidate, so their
      // differences hold less chance than separate runs would. The runs cycle through the horizons
      // when there are more runs than horizons. The host seeds of two worlds stay apart up to 1000
      // runs.
      Config config = report.ranked[c].candidate.config;
      config.seed = 1000000 + r;
      truth[c] += live_expected_reward(world, config, horizons[r % horizons.size()], 5000000 + 1000 * seed + r);
    }
    truth[c] /= static_cast<double>(scale.truth_runs);
  }

  WorldResult result;
  result.seed = seed;
  result.description = describe(world, exploration, plan.policy, plan.breaks);
  result.breaks = plan.breaks;
  result.runs = log.value().runs.size();
  result.kind = report.verdict.kind;
  result.candidates = report.ranked.size();
  result.accepted = report.horizon().accepted;
  std::vector<double> sorted = truth;
  // Sorts a copy in falling order, as truth itself must keep the order of the ranking. A single
  // candidate has gap 0 and so is not clear.
  std::sort(sorted.rbegin(), sorted.rend());
  result.truth_gap = sorted.size() > 1 ? sorted[0] - sorted[1] : 0.0;
  result.clear = result.truth_gap >= kClearGap;
  // On a tie this takes the first, which is the higher ranked candidate.
  const std::size_t truth_best = static_cast<std::size_t>(std::max_element(truth.begin(), truth.end()) - truth.begin());
  result.truth_best_is_reference = truth_best == report.reference;
  // A pick names the leader, ranked[0]. If its truth is 0.200, another at 0.204 is within the
  // margin, and one at 0.206 makes the pick wrong.
  if (result.kind == VerdictKind::pick) {
    for (std::size_t c = 1; c < truth.size(); ++c)
      if (truth[c] > truth[0] + kWrongMargin) result.wrong_pick = true;
  }
  // In a clear world the right verdict names the best: a pick of it, or,
  // when it is the log's configuration, that no candidate beats it.
  result.right_pick = result.clear && (result.truth_best_is_reference
                                           ? result.kind == VerdictKind::no_candidate
                                           : result.kind == VerdictKind::pick && truth_best == 0);
  // Holds until one true difference falls outside its interval, ends included; with no comparisons
  // it stays true. The loop runs on after a miss because the picture needs all the differences.
  result.covered = true;
  for (const Comparison& comparison : report.verdict.comparisons) {
    const double true_difference = truth[0] - truth[comparison.other];
    result.differences.push_back(comparison.difference);
    result.true_differences.push_back(true_difference);
    if (true_difference < comparison.difference.low() || true_difference > comparison.difference.high())
      result.covered = false;
  }
  return result;
}

}  // namespace

std::vector<WorldResult> run_verdict_check(const VerdictScale& scale, std::size_t jobs) {
  std::vector<WorldResult> results(scale.worlds);
  // The vector has its full size beforehand and each call writes its own element, so no lock is
  // needed and the order does not depend on the number of threads. World seeds start at 1.
  parallel_for(scale.worlds, jobs, [&](std::size_t i) { results[i] = run_world(i + 1, scale); });
  return results;
}

std::pair<std::string, std::string> companion_estimates(std::size_t decisions) {
  LogPlan plan;
  plan.logger = {0.3, 0.2, 0.3, 0.0, 1.0};
  plan.decisions = decisions;
  const DecisionLog log = read_log(simulate_log(shop_world(), plan)).value();
  auto estimate_among = [&](const std::vector<std::vector<Change>>& others) {
    Selection selection;
    selection.sets = others;
    // The fixed candidate goes in the middle, at index 1 among three companions and index 0 beside
    // one, so its position changes along with its company.
    selection.sets.insert(selection.sets.begin() + static_cast<std::ptrdiff_t>(others.size() / 2),
                          std::vector<Change>{{"temperature", 0.1}});
    const Report report = run_evaluation(log, build_candidates(log, selection).value(), {}).value();
    // Found by label, since its place in the ranking depends on the companions.
    for (const CandidateReport& entry : report.ranked)
      if (entry.candidate.label == "temperature=0.1") {
        std::string text;
        append_double(text, entry.estimates.snips.value);
        text += ' ';
        append_double(text, entry.estimates.snips.standard_error);
        text += ' ';
        append_double(text, entry.estimates.replay->value);
        return text;
      }
    return std::string();
  };
  return {estimate_among({{{"exploration", 0.05}}, {{"learning_rate", 0.9}}, {{"temperature", 1.0}}}),
          estimate_among({{{"temperature", 3.0}}})};
}

double upper_bound_95(std::size_t k, std::size_t n) {
  // With no trials nothing is known, and with k = n no rate below 1 is ruled out, so the bound is
  // 1.
  if (n == 0 || k >= n) return 1.0;
  // The p at which P(X <= k) = 0.05 for X binomial(n, p); P(X <= k) =
  // I_{1-p}(n - k, k + 1) falls as p grows.
  double low = static_cast<double>(k) / static_cast<double>(n), high = 1.0;
  // A hundred halvings go past the precision of a double. While P(X <= k) is above 0.05, p is
  // still too small and low moves up. For k = 0 and n = 60 this solves (1 - p)^60 = 0.05, about
  // 0.049.
  for (int i = 0; i < 100; ++i) {
    const double p = 0.5 * (low + high);
    const double at_most_k = incomplete_beta(static_cast<double>(n - k), static_cast<double>(k + 1), 1.0 - p);
    (at_most_k > 0.05 ? low : high) = p;
  }
  return 0.5 * (low + high);
}

VerdictSummary summarise_verdicts(const std::vector<WorldResult>& results, bool companions_identical) {
  VerdictSummary s;
  s.worlds = results.size();
  s.companions_identical = companions_identical;
  for (const WorldResult& r : results) {
    // A bool adds 0 or 1, here and below.
    s.picks += r.kind == VerdictKind::pick;
    s.indistinguishable += r.kind == VerdictKind::indistinguishable;
    s.no_candidate += r.kind == VerdictKind::no_candidate;
    s.wrong_picks += r.wrong_pick;
    s.clear += r.clear;
    s.right_in_clear += r.right_pick;
    s.covered += r.covered;
  }
  // Taken over the picks, not the worlds, since only a pick can be wrong; without picks it is 1.
  s.wrong_upper = upper_bound_95(s.wrong_picks, s.picks);
  return s;
}

}  // namespace bv::evaluate::check
