# shellcheck shell=sh
# Sourced by the scripts that build in a tree: the tree of the script's own
# preset, or one that is already configured, named by the caller (continuous
# integration runs the benchmarks and the checks in the tree its tests were
# built in). A named tree is built as it was configured; any other is
# configured with the preset first.
#
#   use_tree PRESET DEFAULT_DIR GIVEN_DIR [CMAKE OPTIONS...]   sets `build`
#
# The caller sets `root`, the source tree.
# shellcheck disable=SC2154 # root is the caller's

use_tree() {
  preset=$1
  build=${3:-$2}
  if [ -n "$3" ] && [ -f "$3/CMakeCache.txt" ]; then
    build=$(cd "$3" && pwd)
    return 0
  fi
  shift 3
  cmake -S "$root" --preset "$preset" -B "$build" "$@" >/dev/null
}
