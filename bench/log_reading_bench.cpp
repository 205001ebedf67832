// The decision log reader: bytes of log text read a second on one core, in
// both versions, from memory and from a file; the world of one role of six
// actions in eight contexts, a commit every ten decisions.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <bv/tools_api.h>
#include <bv_evaluate/decision_log.h>

#include <array>
#include <fstream>
#include <random>
#include <string>

#include "simulation.h"

namespace ev = bv::evaluate;
namespace check = bv::evaluate::check;

namespace {

check::World wide_world() {
  check::World world;
  world.config.roles = {bv::Role{"r", {"a0", "a1", "a2", "a3", "a4", "a5"}}};
  for (int c = 0; c < 8; ++c) world.config.contexts.push_back("c" + std::to_string(c));
  std::mt19937_64 random(3);
  world.rates.assign(1, std::vector<std::vector<double>>(8, std::vector<double>(6)));
  for (auto& context : world.rates[0])
    for (double& rate : context) rate = static_cast<double>(random() % 1000) / 1000.0;
  return world;
}

// The log of 100,000 decisions in version 1 (0) or 2 (1), made once.
const std::string& log_text(std::int64_t version) {
  static const std::array<std::string, 2> texts = [] {
    check::LogPlan plan;
    plan.policy = check::LoggingPolicy::mixed;
    plan.logger = check::ParameterValues{0.5, 0.2, 0.3, 0.0, 1.0};
    plan.decisions = 100000;
    plan.per_encounter = 10;
    plan.form = check::LogForm::version_1;
    std::string v1 = check::simulate_log(wide_world(), plan);
    plan.form = check::LogForm::brief;
    std::string v2 = check::simulate_log(wide_world(), plan);
    return std::array<std::string, 2>{std::move(v1), std::move(v2)};
  }();
  return texts[static_cast<std::size_t>(version)];
}

void BM_ReadLogText(benchmark::State& state) {
  const std::string& text = log_text(state.range(0));
  for (auto _ : state) benchmark::DoNotOptimize(ev::read_log(text).ok());
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(text.size()));
  state.counters["log_bytes"] = static_cast<double>(text.size());
}
BENCHMARK(BM_ReadLogText)->ArgName("version_2")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ReadLogFile(benchmark::State& state) {
  const std::string& text = log_text(state.range(0));
  const std::string path = "/tmp/bv_log_reading_bench_" + std::to_string(::getpid()) + ".jsonl";
  std::ofstream(path, std::ios::binary) << text;
  for (auto _ : state) benchmark::DoNotOptimize(ev::read_log_file(path).ok());
  ::unlink(path.c_str());
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(text.size()));
}
BENCHMARK(BM_ReadLogFile)->ArgName("version_2")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
