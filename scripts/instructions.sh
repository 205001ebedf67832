#!/usr/bin/env bash
# Instructions per request, counted by callgrind inside the library's calls
# only (bv_engine_request + bv_string_free; bv_engine_new + bv_engine_free for
# creation), one line per scenario.
#
#   scripts/instructions.sh                  this tree's Release build
#   scripts/instructions.sh LIB.so           that library
#   scripts/instructions.sh LIB.so OTHER.so  both, side by side, with OTHER/LIB
#
# The harness (bench/instructions.c) is built in BUILD_DIR (default
# build-bench) along with the library; it loads the library it is given at
# run time. Instruction counts, unlike times, repeat from run to run within a
# fraction of a percent, so small differences between two builds show.
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${BUILD_DIR:-$root/build-bench}"
# shellcheck source=scripts/deps.sh
. "$root/scripts/deps.sh"
# shellcheck disable=SC2086 # each group is a list of words
ensure_packages $BV_PACKAGES_BUILD $BV_PACKAGES_TOOLS $BV_PACKAGES_BENCH $BV_PACKAGES_INSTRUCTIONS

if [[ $# -gt 2 ]]; then
  echo "usage: scripts/instructions.sh [LIB.so [OTHER.so]]" >&2
  exit 2
fi

cmake -S "$root" --preset bench -B "$build" >/dev/null
cmake --build "$build" --target bv bv_instructions >/dev/null
harness="$build/bench/bv_instructions"

libraries=()
if [[ $# -eq 0 ]]; then
  libraries=("$build/ffi/libbv.so")
else
  for library in "$@"; do
    [[ -f "$library" ]] || { echo "no such library: $library" >&2; exit 2; }
    libraries+=("$(realpath "$library")")
  done
fi

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

# Runs scenario $1 on library number $2 under callgrind; leaves the number of
# calls and the instruction total in $work/$1.$2.{calls,out}.
measure() {
  valgrind --tool=callgrind --collect-atstart=no --callgrind-out-file="$work/$1.$2.out" \
    "$harness" "${libraries[$2]}" "$1" >"$work/$1.$2.calls" 2>"$work/$1.$2.log" ||
    { printf 'scenario %s failed on %s:\n%s\n' "$1" "${libraries[$2]}" "$(grep -v '^==' "$work/$1.$2.log")" >&2; return 1; }
}

# Instructions per call of scenario $1 on library number $2.
per_call() {
  local total calls
  total="$(sed -n 's/^summary: *//p' "$work/$1.$2.out")"
  calls="$(cat "$work/$1.$2.calls")"
  echo $(( (total + calls / 2) / calls ))
}

mapfile -t scenarios < <("$harness" --list)

# Every run is a process of its own: as many at once as there are cores.
parallel="$(nproc 2>/dev/null || echo 2)"
pids=()
for line in "${scenarios[@]}"; do
  for index in "${!libraries[@]}"; do
    while [[ $(jobs -rp | wc -l) -ge $parallel ]]; do wait -n || true; done
    measure "${line%%$'\t'*}" "$index" &
    pids+=($!)
  done
done
failed=0
for pid in "${pids[@]}"; do wait "$pid" || failed=1; done
[[ $failed -eq 0 ]] || exit 1

echo "A: ${libraries[0]}"
[[ ${#libraries[@]} -eq 2 ]] && echo "B: ${libraries[1]}"
echo
if [[ ${#libraries[@]} -eq 2 ]]; then
  printf '%-30s %26s %16s %8s\n' scenario "instructions/request (A)" "(B)" "B/A"
else
  printf '%-30s %26s\n' scenario "instructions/request"
fi
for line in "${scenarios[@]}"; do
  name="${line%%$'\t'*}"
  label="${line#*$'\t'}"
  a="$(per_call "$name" 0)"
  if [[ ${#libraries[@]} -eq 2 ]]; then
    b="$(per_call "$name" 1)"
    printf '%-30s %26s %16s %8s\n' "$label" "$a" "$b" "$(awk -v a="$a" -v b="$b" 'BEGIN { printf "%.3f", b / a }')"
  else
    printf '%-30s %26s\n' "$label" "$a"
  fi
done
