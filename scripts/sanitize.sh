#!/bin/sh
# Runs the test suite under the sanitizers, with clang:
#   1. AddressSanitizer (LeakSanitizer included) and UndefinedBehaviorSanitizer
#      over the whole ctest suite, build directory build-asan;
#   2. ThreadSanitizer over the multi-threaded tests, build directory build-tsan
#      (only the programs that hold them, each of the files that hold them:
#      BV_THREADED_TESTS_ONLY).
#
# Both builds pass nothing but the compiler and -DBV_SANITIZE: CMake links the
# sanitizer runtime (cmake/sanitizers.cmake).
#
#   scripts/sanitize.sh
#
# Exits non-zero on any failure or sanitizer report.
set -eu

root=$(cd "$(dirname "$0")/.." && pwd)
jobs=$(nproc 2>/dev/null || echo 2)

# shellcheck source=scripts/deps.sh
. "$root/scripts/deps.sh"
# shellcheck disable=SC2086 # each group is a list of words
ensure_packages $BV_PACKAGES_BUILD $BV_PACKAGES_TOOLS $BV_PACKAGES_TESTS $BV_PACKAGES_PYTHON $BV_PACKAGES_CLANG \
  $BV_PACKAGES_SERVE

# Any report ends the process with an error; leaks are reported at exit.
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1:strict_string_checks=1:detect_stack_use_after_return=1}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"
export TSAN_OPTIONS="${TSAN_OPTIONS:-halt_on_error=1:second_deadlock_stack=1}"

echo "sanitize: address,undefined"
cmake -S "$root" --preset asan
cmake --build "$root/build-asan"
# The runtime's interceptor of dlopen is the caller the loader sees, so the
# run path of bv-run and of the demo does not lead to libbv_tools: the
# library path does.
# The statistical checks (the simulated worlds of the accuracy and verdict
# check, the news site's live runs, the scan's sweep of every log variation)
# run the code of the unit tests many thousands of times over; the suite runs
# them as they are, and here they would take most of the time for no other
# path.
statistical='^(evaluation_accuracy_fast|NewsSite\.|LogScan\.WhatTheScanTakesTheCarefulReadingReadsTheSame)$'
LD_LIBRARY_PATH="$root/build-asan/libbv_tools${LD_LIBRARY_PATH:+:$LD_LIBRARY_PATH}" \
  ctest --test-dir "$root/build-asan" --output-on-failure --no-tests=error -j "$jobs" -E "$statistical"

# The tests that run several threads at once: the stress tests' threads,
# the per-thread last error of the C interface and the two patterns of
# docs/patterns.md that serve from several threads, the evaluator's replays
# on several threads, bv-serve's many connections on two engines and its
# replay's pipeline. The files that hold them are named in the CMake files
# (BV_THREADED_TESTS_ONLY).
threaded='^Threads\.|^StartupReplay\.|^LastError\.EachThreadSeesOnlyItsOwn$|^pattern\.(shared_engine|engine_per_worker)$'

echo "sanitize: thread"
cmake -S "$root" --preset tsan
if ! grep -q bv_stress_tests "$root/build-tsan/build.ninja"; then
  echo "sanitize: the stress tests are not part of the build (tests/CMakeLists.txt lacks add_subdirectory(stress))" >&2
  exit 1
fi
# Only the programs that hold those tests are built.
cmake --build "$root/build-tsan" --target bv_tests bv_stress_tests bv_evaluate_tests \
  pattern_shared_engine pattern_engine_per_worker bv_serve_tests
ctest --test-dir "$root/build-tsan" --output-on-failure --no-tests=error -R "$threaded"
echo "sanitize: all passed"
