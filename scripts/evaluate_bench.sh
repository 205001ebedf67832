#!/usr/bin/env bash
# Builds the evaluator's benchmark in Release and runs it: one candidate's
# replay on one core for each logging policy, and a grid on 1 to 8 threads.
#
#   scripts/evaluate_bench.sh            5 repetitions, medians reported
#   scripts/evaluate_bench.sh --quick    once and briefly (checks that it runs)
#
# BUILD_DIR overrides the build directory (default: build-evaluate-bench).
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${BUILD_DIR:-$root/build-evaluate-bench}"
# shellcheck source=scripts/deps.sh
. "$root/scripts/deps.sh"
# shellcheck disable=SC2086 # each group is a list of words
ensure_packages $BV_PACKAGES_BUILD $BV_PACKAGES_TOOLS $BV_PACKAGES_BENCH

cmake -S "$root" --preset evaluate-bench -B "$build" >/dev/null
cmake --build "$build" --target bv_evaluate_bench

if [ "${1:-}" = "--quick" ]; then
  "$build/bench/bv_evaluate_bench" --benchmark_min_time=0.01
else
  "$build/bench/bv_evaluate_bench" --benchmark_repetitions=5 --benchmark_report_aggregates_only=true
fi
