#!/usr/bin/env bash
# Builds one of the evaluator's benchmarks in Release and runs it: by default
# the replay (one candidate on one core for each logging policy, and a grid
# on 1 to 8 threads); with --target bv_log_reading_bench the log reader
# (scripts/log_reading_bench.sh).
#
#   scripts/evaluate_bench.sh [--target NAME]            5 repetitions, medians reported
#   scripts/evaluate_bench.sh [--target NAME] --quick    once and briefly (checks that it runs)
#
# BUILD_DIR overrides the build directory (default: build-evaluate-bench); a
# tree that is already configured is built as it is.
set -euo pipefail

target=bv_evaluate_bench
if [ "${1:-}" = "--target" ]; then
  target=$2
  shift 2
fi

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
# shellcheck source=scripts/deps.sh
. "$root/scripts/deps.sh"
# shellcheck disable=SC2086 # each group is a list of words
ensure_packages $BV_PACKAGES_BUILD $BV_PACKAGES_TOOLS $BV_PACKAGES_BENCH

# shellcheck source=scripts/build_tree.sh
. "$root/scripts/build_tree.sh"
use_tree evaluate-bench "$root/build-evaluate-bench" "${BUILD_DIR:-}"
cmake --build "$build" --target "$target"

if [ "${1:-}" = "--quick" ]; then
  "$build/bench/$target" --benchmark_min_time=0.01
else
  "$build/bench/$target" --benchmark_repetitions=5 --benchmark_report_aggregates_only=true
fi
