// The double writer side by side with Dragonbox's to_decimal alone, on the
// same doubles and in the same iteration: each iteration times a pass of
// to_decimal over the set, then a pass of write_double over it, so that a
// load on the machine falls on both alike. Reported per double:
//   to_decimal_ns    to_decimal with its default policies (trailing zeros removed)
//   write_double_ns  bv::write_double, text written one double after another
//   ratio            write_double_ns / to_decimal_ns
#include <benchmark/benchmark.h>
#include <dragonbox/dragonbox.h>

#include <bit>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <vector>

#include "bv/engine/rng.h"
#include "bv/json/digits.h"

namespace bv_bench {

namespace {

constexpr int kSetSize = 4096;

// The doubles the engine writes, and a set with every kind of exponent.
enum class DoubleSet { scores, probabilities, random_bits };

std::vector<double> double_set(DoubleSet set) {
  std::uint64_t state = 0x5eedd161 + static_cast<std::uint64_t>(set);
  std::vector<double> out;
  while (out.size() < kSetSize) {
    double value = 0.0;
    switch (set) {
      case DoubleSet::scores:  // learned scores in [-1, 1]
        value = 2.0 * bv::next_unit(state) - 1.0;
        break;
      case DoubleSet::probabilities:  // a logistic of a score difference, in (0, 1]
        value = 1.0 / (1.0 + std::exp(8.0 * (bv::next_unit(state) - 0.5)));
        break;
      case DoubleSet::random_bits:
        value = std::bit_cast<double>(bv::next_u64(state));
        break;
    }
    // to_decimal takes finite nonzero doubles only.
    if (std::isfinite(value) && value != 0.0) out.push_back(value);
  }
  return out;
}

using Clock = std::chrono::steady_clock;

double elapsed_ns(Clock::time_point from) {
  return std::chrono::duration<double, std::nano>(Clock::now() - from).count();
}

void digits_side_by_side(benchmark::State& state, DoubleSet set) {
  const std::vector<double> values = double_set(set);
  std::vector<char> text(values.size() * bv::kMaxDoubleText);
  double decimal_ns = 0.0;
  double writer_ns = 0.0;
  for (auto _ : state) {
    Clock::time_point start = Clock::now();
    std::uint64_t sink = 0;
    for (double v : values) {
      const auto decimal = jkj::dragonbox::to_decimal(v, jkj::dragonbox::policy::sign::ignore);
      sink += decimal.significand + static_cast<std::uint64_t>(decimal.exponent);
    }
    benchmark::DoNotOptimize(sink);
    decimal_ns += elapsed_ns(start);

    start = Clock::now();
    char* at = text.data();
    for (double v : values) at = bv::write_double(at, v);
    benchmark::DoNotOptimize(at);
    benchmark::ClobberMemory();
    writer_ns += elapsed_ns(start);
  }
  const double doubles = static_cast<double>(state.iterations()) * static_cast<double>(values.size());
  state.counters["to_decimal_ns"] = decimal_ns / doubles;
  state.counters["write_double_ns"] = writer_ns / doubles;
  state.counters["ratio"] = writer_ns / decimal_ns;
}

}  // namespace

void register_digits_benchmarks() {
  benchmark::RegisterBenchmark("digits/scores", digits_side_by_side, DoubleSet::scores)
      ->Unit(benchmark::kMicrosecond);
  benchmark::RegisterBenchmark("digits/probabilities", digits_side_by_side, DoubleSet::probabilities)
      ->Unit(benchmark::kMicrosecond);
  benchmark::RegisterBenchmark("digits/random_bits", digits_side_by_side, DoubleSet::random_bits)
      ->Unit(benchmark::kMicrosecond);
}

}  // namespace bv_bench
