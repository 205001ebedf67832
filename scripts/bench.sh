#!/usr/bin/env bash
# Builds the benchmarks in Release and runs them.
#
#   scripts/bench.sh            every scenario, 5 repetitions, medians reported
#   scripts/bench.sh --quick    every scenario once and briefly (checks that
#                               they still run; the numbers mean little), and
#                               the Python binding's benchmark likewise
#                               (scripts/bench_python.sh runs it in full)
#
# Where node and its Node-API headers are, bench/node_binding.js runs first:
# choose + feedback through the Node binding beside its floor.
#
# Further arguments go to bv_bench, e.g. --benchmark_filter='choose_feedback'.
# BUILD_DIR overrides the build directory (default: build-bench); a tree that
# is already configured is built as it is.
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
# shellcheck source=scripts/deps.sh
. "$root/scripts/deps.sh"
# shellcheck source=scripts/node.sh
. "$root/scripts/node.sh"
# shellcheck source=scripts/build_tree.sh
. "$root/scripts/build_tree.sh"
# shellcheck disable=SC2086 # each group is a list of words
ensure_packages $BV_PACKAGES_BUILD $BV_PACKAGES_TOOLS $BV_PACKAGES_BENCH

quick=0
args=()
for arg in "$@"; do
  case "$arg" in
    --quick) quick=1 ;;
    *) args+=("$arg") ;;
  esac
done

node_options=(-DBV_NODE=OFF)
if node_api_headers >/dev/null; then
  node_options=(-DBV_NODE=ON "-DBV_NODE_INCLUDE_DIR=$(node_api_headers)")
fi
use_tree bench "$root/build-bench" "${BUILD_DIR:-}" "${node_options[@]}"
cmake --build "$build" --target bv_bench

if grep -q '^BV_NODE:BOOL=ON$' "$build/CMakeCache.txt"; then
  # The logged case loads libbv_tools through the addon's run path.
  cmake --build "$build" --target bv_node bv_tools
  node_args=()
  [[ $quick -eq 1 ]] && node_args=(--quick)
  BV_NODE_ADDON="$build/bindings/node/bv.node" node "$root/bench/node_binding.js" "${node_args[@]+"${node_args[@]}"}"
fi

bench="$build/bench/bv_bench"
if [[ $quick -eq 1 ]]; then
  "$bench" --benchmark_min_time=0.01 "${args[@]+"${args[@]}"}"
  # The Python binding beside its floor, once and briefly.
  BUILD_DIR="$build" "$root/scripts/bench_python.sh" --quick
else
  exec "$bench" --benchmark_repetitions=5 --benchmark_report_aggregates_only=true \
    "${args[@]+"${args[@]}"}"
fi
