// The double writer side by side with Dragonbox's to_decimal alone, on the
// same doubles and in the same iteration: each iteration times a pass of
// to_decimal over the set, then a pass of write_double over it, so that a
// load on the machine falls on both alike. Reported per double:
//   to_decimal_ns    to_decimal with its default policies (trailing zeros removed)
//   write_double_ns  bv::write_double, text written one double after another
//   ratio            write_double_ns / to_decimal_ns
// and two whole writers of shortest doubles for reference, in the same
// iteration: Dragonbox's own to_chars (its d.dddE-X form) and std::to_chars.
//   dragonbox_to_chars_ratio, std_to_chars_ratio   each / to_decimal_ns
// digits/inspection_rows writes the doubles as an inspection's rows do, a
// probability and a score to a row with write_double_pair, the gap between
// them as wide as a row's role and samples; its to_decimal pass runs over
// the same probabilities and scores.
#include <benchmark/benchmark.h>
#include <dragonbox/dragonbox.h>
#include <dragonbox/dragonbox_to_chars.h>

#include <bit>
#include <charconv>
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

// The role, samples and keys between a row's probability and its score.
constexpr std::size_t kRowGap = sizeof(",\"role\":\"role12\",\"samples\":3,\"score\":") - 1;

// One pass of the writer over the set: a double after another, or as rows.
char* write_set(char* at, const std::vector<double>& values, bool rows) {
  if (!rows) {
    for (double v : values) at = bv::write_double(at, v);
    return at;
  }
  for (std::size_t i = 0; i + 1 < values.size(); i += 2) at = bv::write_double_pair(at, values[i], kRowGap, values[i + 1]).second;
  return at;
}

void digits_side_by_side(benchmark::State& state, std::vector<double> values, bool rows) {
  std::vector<char> text(values.size() * (bv::kMaxDoubleText + kRowGap));
  double decimal_ns = 0.0;
  double writer_ns = 0.0;
  double dragonbox_chars_ns = 0.0;
  double std_chars_ns = 0.0;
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
    char* at = write_set(text.data(), values, rows);
    benchmark::DoNotOptimize(at);
    benchmark::ClobberMemory();
    writer_ns += elapsed_ns(start);

    start = Clock::now();
    at = text.data();
    for (double v : values) at = jkj::dragonbox::to_chars_n(v, at);
    benchmark::DoNotOptimize(at);
    benchmark::ClobberMemory();
    dragonbox_chars_ns += elapsed_ns(start);

    start = Clock::now();
    at = text.data();
    for (double v : values) at = std::to_chars(at, at + bv::kMaxDoubleText, v).ptr;
    benchmark::DoNotOptimize(at);
    benchmark::ClobberMemory();
    std_chars_ns += elapsed_ns(start);
  }
  const double doubles = static_cast<double>(state.iterations()) * static_cast<double>(values.size());
  state.counters["to_decimal_ns"] = decimal_ns / doubles;
  state.counters["write_double_ns"] = writer_ns / doubles;
  state.counters["ratio"] = writer_ns / decimal_ns;
  state.counters["dragonbox_to_chars_ratio"] = dragonbox_chars_ns / decimal_ns;
  state.counters["std_to_chars_ratio"] = std_chars_ns / decimal_ns;
}

// Each row's probability, then its score.
std::vector<double> inspection_rows() {
  const std::vector<double> probabilities = double_set(DoubleSet::probabilities);
  const std::vector<double> scores = double_set(DoubleSet::scores);
  std::vector<double> rows;
  for (std::size_t i = 0; i < scores.size(); ++i) {
    rows.push_back(probabilities[i]);
    rows.push_back(scores[i]);
  }
  return rows;
}

}  // namespace

void register_digits_benchmarks() {
  benchmark::RegisterBenchmark("digits/scores", digits_side_by_side, double_set(DoubleSet::scores), false)
      ->Unit(benchmark::kMicrosecond);
  benchmark::RegisterBenchmark("digits/probabilities", digits_side_by_side, double_set(DoubleSet::probabilities),
                               false)
      ->Unit(benchmark::kMicrosecond);
  benchmark::RegisterBenchmark("digits/random_bits", digits_side_by_side, double_set(DoubleSet::random_bits), false)
      ->Unit(benchmark::kMicrosecond);
  benchmark::RegisterBenchmark("digits/inspection_rows", digits_side_by_side, inspection_rows(), true)
      ->Unit(benchmark::kMicrosecond);
}

}  // namespace bv_bench
