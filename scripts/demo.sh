#!/bin/sh
# Builds libbv and the learning demo, then runs the demo.
#
#   scripts/demo.sh [SEED]
#
# On a fresh Debian machine the missing build tools (cmake, g++, make) are
# installed first with apt-get, which needs root. The build directory is
# "build-demo" at the top of the source tree unless BV_BUILD_DIR names another.
set -eu

root=$(cd "$(dirname "$0")/.." && pwd)
build=${BV_BUILD_DIR:-$root/build-demo}

missing=""
command -v cmake >/dev/null 2>&1 || missing="$missing cmake"
command -v g++ >/dev/null 2>&1 || missing="$missing g++"
command -v make >/dev/null 2>&1 || command -v ninja >/dev/null 2>&1 || missing="$missing make"
if [ -n "$missing" ]; then
  echo "demo: installing$missing" >&2
  if [ "$(id -u)" -eq 0 ]; then
    apt-get update
    # shellcheck disable=SC2086
    DEBIAN_FRONTEND=noninteractive apt-get install -y $missing
  elif command -v sudo >/dev/null 2>&1; then
    sudo apt-get update
    # shellcheck disable=SC2086
    sudo DEBIAN_FRONTEND=noninteractive apt-get install -y $missing
  else
    echo "demo: missing$missing; run this script as root or install them first" >&2
    exit 1
  fi
fi

jobs=$(nproc 2>/dev/null || echo 2)
cmake -S "$root" -B "$build" -DBV_TESTS=OFF -DBV_EXAMPLES=ON
cmake --build "$build" --target learning_demo -j "$jobs"
exec "$build/examples/learning_demo" "$@"
