#!/usr/bin/env bash
# The evaluator's full accuracy check in simulation: three logs of 50,000
# decisions, fourteen candidates, truth from 200 live runs each. Writes the
# table into docs/evaluation.md (between its accuracy-table markers) and
# the picture into docs/evaluation.svg; fails when a bar is missed (the bars
# are stated in evaluate/check/evaluation_check.cpp).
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
trap 'rm -f "$table"' EXIT
status=0
"$build/evaluate/check/bv_evaluation_check" --markdown "$table" --svg "$root/docs/evaluation.svg" "$@" || status=$?

doc="$root/docs/evaluation.md"
begin='<!-- accuracy table: written by scripts/evaluation_check.sh -->'
end='<!-- end of accuracy table -->'
awk -v begin="$begin" -v end="$end" -v table="$table" '
  $0 == begin { print; while ((getline line < table) > 0) print line; skipping = 1; next }
  $0 == end { skipping = 0 }
  !skipping { print }
' "$doc" > "$doc.new"
mv "$doc.new" "$doc"
exit "$status"
