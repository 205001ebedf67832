#!/usr/bin/env bash
# Answers this tree's library against an earlier build, byte for byte, with
# the differential tester (tests/tools/differential):
#
#   scripts/differential.sh [STREAMS] [REFERENCE_COMMIT]
#
# STREAMS defaults to 100000; REFERENCE_COMMIT to the last commit before the
# request path was rewritten around documents of nodes. The reference is
# built in Release from a worktree under build-reference/, this tree in
# build-release/ (or the configured tree BV_BUILD_DIR names). A clone without
# that commit (a shallow one) skips the run and says so.
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
streams="${1:-100000}"
reference="${2:-6675bd8}"
jobs="$(nproc 2>/dev/null || echo 2)"
# shellcheck source=scripts/deps.sh
. "$root/scripts/deps.sh"
# shellcheck disable=SC2086 # each group is a list of words
ensure_packages $BV_PACKAGES_BUILD $BV_PACKAGES_TOOLS

if ! git -C "$root" cat-file -e "$reference^{commit}" 2>/dev/null; then
  echo "differential: commit $reference is not in this clone; nothing compared" >&2
  exit 0
fi

source_dir="$root/build-reference/source"
if [[ ! -d "$source_dir" ]]; then
  git -C "$root" worktree add --detach --quiet "$source_dir" "$reference"
fi
# The earlier sources may predate the presets: they get this tree's, whose
# reference preset builds into build-reference/build beside them.
cp "$root/CMakePresets.json" "$source_dir/CMakePresets.json"
# Options the earlier sources do not know yet are no cause for a warning.
cmake -S "$source_dir" --preset reference --no-warn-unused-cli >/dev/null
cmake --build "$root/build-reference/build" --target bv >/dev/null

# shellcheck source=scripts/build_tree.sh
. "$root/scripts/build_tree.sh"
use_tree release "$root/build-release" "${BV_BUILD_DIR:-}"
cmake --build "$build" --target bv bv_differential >/dev/null

"$build/tests/tools/differential/bv_differential" \
  "$root/build-reference/build/ffi/libbv.so" "$build/ffi/libbv.so" \
  --streams "$streams" --jobs "$jobs"
