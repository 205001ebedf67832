// The evaluator: one candidate's replay on one core, and a grid on every
// core, in logged decisions per second; the parsed log's bytes per decision.
#include <benchmark/benchmark.h>

#include <bv_evaluate/evaluate.h>
#include <bv_evaluate/seeds.h>

#include <vector>

#include "simulation.h"

namespace ev = bv::evaluate;
namespace check = bv::evaluate::check;

namespace {

// Logs of 50,000 decisions in encounters of four, one per logging policy
// (0 uniform, 1 learned, 2 mixed), each made once.
const ev::DecisionLog& bench_log(std::int64_t policy = 2) {
  static const std::vector<ev::DecisionLog> logs = [] {
    std::vector<ev::DecisionLog> out;
    for (auto kind : {check::LoggingPolicy::uniform, check::LoggingPolicy::learned, check::LoggingPolicy::mixed}) {
      check::LogPlan plan;
      plan.policy = kind;
      plan.logger = check::ParameterValues{0.5, 0.2, 0.3, 0.0, 1.0};
      plan.decisions = 50000;
      out.push_back(ev::read_log(check::simulate_log(check::shop_world(), plan)).value());
    }
    return out;
  }();
  return logs[static_cast<std::size_t>(policy)];
}

ev::Candidate candidate(const ev::DecisionLog& log) {
  ev::Selection selection;
  selection.base = {{"temperature", 0.1}};
  return ev::build_candidates(log, selection).value().front();
}

void BM_ReplayOneCandidate(benchmark::State& state) {
  const ev::DecisionLog& log = bench_log(state.range(0));
  const ev::Candidate chosen = candidate(log);
  const ev::ReplaySeeds seeds = ev::derive_seeds(ev::log_digest(log), log.config.seed, 1).front();
  for (auto _ : state) benchmark::DoNotOptimize(ev::replay(log, chosen, seeds));
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(log.decisions));
  state.counters["log_bytes_per_decision"] =
      static_cast<double>(log.steps.capacity() * sizeof(ev::Step)) / static_cast<double>(log.decisions);
}
BENCHMARK(BM_ReplayOneCandidate)->ArgName("log")->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->UseRealTime();

// A grid of 4 x 3 candidates, two replays each, on the mixed log, on `jobs` threads.
void BM_Grid(benchmark::State& state) {
  const ev::DecisionLog& log = bench_log();
  ev::Selection selection;
  selection.grid = {{"temperature", {0.1, 0.3, 1.0, 3.0}}, {"exploration", {0.05, 0.2, 0.5}}};
  const auto candidates = ev::build_candidates(log, selection).value();
  ev::RunOptions options;
  options.seeds = 2;
  options.jobs = static_cast<std::size_t>(state.range(0));
  // The log's own configuration is replayed beside the grid when it is not in it.
  const std::size_t replayed = ev::run_evaluation(log, candidates, options).value().ranked.size();
  for (auto _ : state) benchmark::DoNotOptimize(ev::run_evaluation(log, candidates, options));
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(log.decisions * replayed * 2));
}
BENCHMARK(BM_Grid)->Arg(1)->Arg(2)->Arg(4)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
