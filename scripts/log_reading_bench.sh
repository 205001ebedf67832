#!/usr/bin/env bash
# Builds the decision log reader's benchmark in Release and runs it: bytes of
# log text read a second, versions 1 and 2, from memory and from a file.
#
#   scripts/log_reading_bench.sh            5 repetitions, medians reported
#   scripts/log_reading_bench.sh --quick    once and briefly (checks that it runs)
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
cmake --build "$build" --target bv_log_reading_bench

if [ "${1:-}" = "--quick" ]; then
  "$build/bench/bv_log_reading_bench" --benchmark_min_time=0.01
else
  "$build/bench/bv_log_reading_bench" --benchmark_repetitions=5 --benchmark_report_aggregates_only=true
fi
