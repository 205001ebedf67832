#!/usr/bin/env bash
# Builds the library, its tools and bindings, and runs every test.
#
#   scripts/test.sh
#
# Missing build tools are installed first on Debian. The build directory is
# "build-test" unless BV_BUILD_DIR names another.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=${BV_BUILD_DIR:-$root/build-test}
# shellcheck source=scripts/deps.sh
. "$root/scripts/deps.sh"
ensure_packages cmake ninja-build g++ binutils libgtest-dev libdragonbox-dev python3 pkg-config

cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBV_TESTS=ON -DBV_EXAMPLES=ON
cmake --build "$build" -j "$(nproc 2>/dev/null || echo 2)"
ctest --test-dir "$build" --output-on-failure -j "$(nproc 2>/dev/null || echo 2)"
