#!/usr/bin/env bash
# Builds libbv and the Python binding's native module in Release and runs the
# Python binding benchmark (bench/python_binding.py) with Debian's python3.
#
#   scripts/bench_python.sh            the full measurement
#   scripts/bench_python.sh --quick    one short run (checks that it still runs)
#
# BUILD_DIR overrides the build directory (default: build-bench); BV_PYTHON
# the interpreter (default: /usr/bin/python3 where it exists).
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${BUILD_DIR:-$root/build-bench}"
# shellcheck source=scripts/deps.sh
. "$root/scripts/deps.sh"
ensure_packages cmake ninja-build g++ libbenchmark-dev libdragonbox-dev libcli11-dev python3 python3-dev

python="${BV_PYTHON:-}"
if [[ -z "$python" ]]; then
  if [[ -x /usr/bin/python3 ]]; then python=/usr/bin/python3; else python=python3; fi
fi

cmake -S "$root" -B "$build" -G Ninja -DPython3_EXECUTABLE="$python" \
  -DCMAKE_BUILD_TYPE=Release -DBV_BENCH=ON -DBV_TESTS=OFF -DBV_EXAMPLES=ON >/dev/null
cmake --build "$build" --target bv bv_tools bv_python_native

# libbv_tools writes the decision log of the logged case.
BV_LIBRARY="$build/ffi/libbv.so" BV_TOOLS_LIBRARY="$build/toolkit/libbv_tools.so" \
  PYTHONPATH="$build/bindings/python/package" \
  PYTHONDONTWRITEBYTECODE=1 "$python" "$root/bench/python_binding.py" "$@"
