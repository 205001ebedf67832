#!/usr/bin/env bash
# The evaluator's full accuracy check in simulation: three logs of 50,000
# decisions, fourteen candidates, truth from 200 live runs each; then the
# verdict's check over 240 simulated worlds. Writes the tables into
# docs/evaluation.md (between its accuracy-table and verdict-table markers)
# and the pictures into docs/evaluation.svg and docs/verdict.svg; fails when
# a bar is missed (the bars are stated in evaluate/check/evaluation_check.cpp).
#
#   scripts/evaluation_check.sh [--jobs N]
#
# BUILD_DIR overrides the build directory (default: build-evaluation).
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${BUILD_DIR:-$root/build-evaluation}"
# shellcheck source=scripts/deps.sh
. "$root/scripts/deps.sh"
# shellcheck disable=SC2086 # each group is a list of words
ensure_packages $BV_PACKAGES_BUILD $BV_PACKAGES_TOOLS

cmake -S "$root" --preset evaluation -B "$build" >/dev/null
cmake --build "$build" --target bv_evaluation_check

table="$(mktemp)"
verdicts="$(mktemp)"
trap 'rm -f "$table" "$verdicts"' EXIT
status=0
"$build/evaluate/check/bv_evaluation_check" --markdown "$table" --svg "$root/docs/evaluation.svg" \
  --verdict-markdown "$verdicts" --verdict-svg "$root/docs/verdict.svg" "$@" || status=$?

doc="$root/docs/evaluation.md"
# between NAME FILE: the lines between NAME's markers become FILE's.
between() {
  begin="<!-- $1: written by scripts/evaluation_check.sh -->"
  end="<!-- end of $1 -->"
  awk -v begin="$begin" -v end="$end" -v table="$2" '
    $0 == begin { print; while ((getline line < table) > 0) print line; skipping = 1; next }
    $0 == end { skipping = 0 }
    !skipping { print }
  ' "$doc" > "$doc.new"
  mv "$doc.new" "$doc"
}
between "accuracy table" "$table"
between "verdict table" "$verdicts"
exit "$status"
