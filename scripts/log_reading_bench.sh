#!/usr/bin/env bash
# Builds the decision log reader's benchmark in Release and runs it: bytes of
# log text read a second, versions 1 and 2, from memory and from a file.
#
#   scripts/log_reading_bench.sh            5 repetitions, medians reported
#   scripts/log_reading_bench.sh --quick    once and briefly (checks that it runs)
#
# BUILD_DIR overrides the build directory (default: build-evaluate-bench).
exec bash "$(dirname "${BASH_SOURCE[0]}")/evaluate_bench.sh" --target bv_log_reading_bench "$@"
