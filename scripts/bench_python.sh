#!/usr/bin/env bash
# Builds libbv and the Python binding's native module in Release and runs the
# Python binding benchmark (bench/python_binding.py) with Debian's python3.
#
#   scripts/bench_python.sh            the full measurement
#   scripts/bench_python.sh --quick    one short run (checks that it still runs)
#
# BUILD_DIR overrides the build directory (default: build-bench; a tree that
# is already configured is built as it is, with the interpreter it found);
# BV_PYTHON the interpreter (default: /usr/bin/python3 where it exists).
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
# shellcheck source=scripts/deps.sh
. "$root/scripts/deps.sh"
# shellcheck disable=SC2086 # each group is a list of words
ensure_packages $BV_PACKAGES_BUILD $BV_PACKAGES_TOOLS $BV_PACKAGES_BENCH $BV_PACKAGES_PYTHON
# shellcheck source=scripts/build_tree.sh
. "$root/scripts/build_tree.sh"

python="${BV_PYTHON:-}"
# A configured tree's native module is built for the interpreter it found.
if [[ -z "$python" && -n "${BUILD_DIR:-}" && -f "$BUILD_DIR/CMakeCache.txt" ]]; then
  python=$(sed -n 's/^Python3_EXECUTABLE:[A-Z]*=//p' "$BUILD_DIR/CMakeCache.txt")
fi
if [[ -z "$python" ]]; then
  if [[ -x /usr/bin/python3 ]]; then python=/usr/bin/python3; else python=python3; fi
fi

use_tree bench "$root/build-bench" "${BUILD_DIR:-}" -DPython3_EXECUTABLE="$python"
cmake --build "$build" --target bv bv_tools bv_python_native

# libbv_tools writes the decision log of the logged case.
BV_LIBRARY="$build/ffi/libbv.so" BV_TOOLS_LIBRARY="$build/libbv_tools/libbv_tools.so" \
  PYTHONPATH="$build/bindings/python/package" \
  PYTHONDONTWRITEBYTECODE=1 "$python" "$root/bench/python_binding.py" "$@"
