#!/bin/sh
# Builds libbv and the learning demo, then runs the demo.
#
#   scripts/demo.sh [SEED]
#
# The demo also draws its learning curves as an SVG picture, by default
# learning.svg in the build directory; BV_DEMO_SVG names another file.
# docs/learning.svg is the picture for the default seed:
#   BV_DEMO_SVG=docs/learning.svg bash scripts/demo.sh
#
# On a fresh Debian machine the missing build tools (cmake, g++, ninja) and
# the Dragonbox headers are installed first with apt-get, which needs root.
# The build directory is "build-demo" at the top of the source tree unless
# BV_BUILD_DIR names another.
set -eu

root=$(cd "$(dirname "$0")/.." && pwd)
build=${BV_BUILD_DIR:-$root/build-demo}

# shellcheck source=scripts/deps.sh
. "$root/scripts/deps.sh"
# shellcheck disable=SC2086 # each group is a list of words
ensure_packages $BV_PACKAGES_BUILD

jobs=$(nproc 2>/dev/null || echo 2)
cmake -S "$root" --preset demo -B "$build"
cmake --build "$build" --target learning_demo -j "$jobs"
picture=${BV_DEMO_SVG:-$build/learning.svg}
"$build/examples/learning_demo" --svg "$picture" "$@"
echo "Learning curves drawn in $picture"
