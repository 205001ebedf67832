#!/bin/sh
# Builds the libFuzzer targets with AddressSanitizer and UndefinedBehaviorSanitizer
# (clang, build directory build-fuzz) and runs each one on a scratch copy of
# its seed corpus: the committed corpus under fuzz/corpus/ is never written to.
# The engine's targets (config, requests, reader) get SECONDS seconds each, 60
# unless given; the tools' and the service's targets (log_reader,
# tools_requests, log_writer, serve_routes) half of that each, which keeps the
# whole stage within 5 times SECONDS.
#
#   scripts/fuzz.sh [SECONDS]
#
# FUZZ_WORKERS=N runs N fuzzing processes per target (libFuzzer's fork mode)
# instead of one; FUZZ_TARGETS="config reader" runs only those targets;
# FUZZ_PARALLEL=N runs N targets at a time (default 1), each for its own
# share of time. BV_BUILD_DIR names another configured build tree with
# BV_FUZZ=ON to build and run the fuzzers in (the asan preset's has them).
# Prints the number of executions of each target. A crashing input is kept as
# <build>/fuzz-run/<target>/crash-* (or leak-*, timeout-*, oom-*) and the
# script exits non-zero; reproduce it with <build>/fuzz/fuzz_<target> FILE.
set -eu

root=$(cd "$(dirname "$0")/.." && pwd)
seconds=${1:-60}
workers=${FUZZ_WORKERS:-1}
parallel=${FUZZ_PARALLEL:-1}
targets=${FUZZ_TARGETS:-config requests reader log_reader tools_requests log_writer serve_routes}

case $seconds in
  '' | *[!0-9]*) echo "usage: $0 [SECONDS]" >&2; exit 2 ;;
esac
case $workers in
  '' | *[!0-9]* | 0) echo "fuzz: FUZZ_WORKERS must be a positive number" >&2; exit 2 ;;
esac
case $parallel in
  '' | *[!0-9]* | 0) echo "fuzz: FUZZ_PARALLEL must be a positive number" >&2; exit 2 ;;
esac

# shellcheck source=scripts/deps.sh
. "$root/scripts/deps.sh"
# shellcheck disable=SC2086 # each group is a list of words
ensure_packages $BV_PACKAGES_BUILD $BV_PACKAGES_TOOLS $BV_PACKAGES_CLANG $BV_PACKAGES_SERVE
# shellcheck source=scripts/build_tree.sh
. "$root/scripts/build_tree.sh"
use_tree fuzz "$root/build-fuzz" "${BV_BUILD_DIR:-}"
if ! grep -q '^BV_FUZZ:BOOL=ON$' "$build/CMakeCache.txt"; then
  echo "fuzz: $build is not configured with BV_FUZZ=ON" >&2
  exit 1
fi
fuzzers=""
for target in $targets; do fuzzers="$fuzzers fuzz_$target"; done
# shellcheck disable=SC2086
cmake --build "$build" --target $fuzzers

# Leaks count as crashes; undefined behaviour already aborts (-fno-sanitize-recover).
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"

# Runs one target for its share of time in $build/fuzz-run/<target>, and
# leaves "<executions> <ok|failed>" in the file result there.
fuzz_target() {
  target=$1
  work=$build/fuzz-run/$target
  share=$seconds
  case $target in
    log_reader | tools_requests | log_writer | serve_routes) share=$(( (seconds + 1) / 2 )) ;;
  esac
  mode=""
  if [ "$workers" -gt 1 ]; then mode="-fork=$workers"; fi
  # The service's writer thread may still hold a finished input's rows when
  # libFuzzer counts the input's allocations; its leaks are looked for once,
  # at exit, where the service has stopped.
  if [ "$target" = serve_routes ]; then mode="$mode -detect_leaks=0"; fi
  echo "fuzz: fuzz_$target for ${share}s ($workers process(es)), log in $work/log"
  result=ok
  # shellcheck disable=SC2086
  (cd "$work" && "$build/fuzz/fuzz_$target" -max_total_time="$share" -timeout=60 \
      -print_final_stats=1 -artifact_prefix="$work/" $mode corpus >log 2>&1) || result=failed
  for artifact in "$work"/crash-* "$work"/leak-* "$work"/timeout-* "$work"/oom-*; do
    if [ -e "$artifact" ]; then
      result=failed
      echo "fuzz: fuzz_$target kept $artifact" >&2
    fi
  done
  # One process prints its total as a final statistic; fork mode as its last status line.
  runs=$(sed -n 's/^stat::number_of_executed_units: *\([0-9]*\).*/\1/p' "$work/log" | tail -n 1)
  if [ -z "$runs" ]; then
    runs=$(sed -n 's/^#\([0-9][0-9]*\)[: ].*/\1/p' "$work/log" | tail -n 1)
  fi
  echo "${runs:-?} $share $result" >"$work/result"
}

# The targets run $parallel at a time.
running=0
for target in $targets; do
  work=$build/fuzz-run/$target
  rm -rf "$work"
  mkdir -p "$work"
  cp -R "$root/fuzz/corpus/$target" "$work/corpus"
  fuzz_target "$target" &
  running=$((running + 1))
  if [ "$running" -ge "$parallel" ]; then
    wait
    running=0
  fi
done
wait

status=0
summary=""
for target in $targets; do
  work=$build/fuzz-run/$target
  read -r runs share result <"$work/result" || { runs="?" share="?" result=failed; }
  if [ "$result" = failed ]; then
    status=1
    echo "fuzz: fuzz_$target FAILED; the end of its log:" >&2
    tail -n 40 "$work/log" >&2
  fi
  summary="$summary
fuzz_$target: $runs executions in ${share}s, $result"
done

echo "fuzz: executions per target:$summary"
exit $status
