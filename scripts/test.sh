#!/usr/bin/env bash
# Builds the library, its tools and bindings, and runs every test.
#
#   scripts/test.sh
#
# Missing build tools are installed first on Debian. BV_PRESET names the
# preset (default: test; continuous integration's is ci), and the build
# directory is build-<preset> unless BV_BUILD_DIR names another.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
preset=${BV_PRESET:-test}
build=${BV_BUILD_DIR:-$root/build-$preset}
# shellcheck source=scripts/deps.sh
. "$root/scripts/deps.sh"
# shellcheck source=scripts/node.sh
. "$root/scripts/node.sh"
# shellcheck disable=SC2086 # each group is a list of words
ensure_packages $BV_PACKAGES_BUILD $BV_PACKAGES_TOOLS $BV_PACKAGES_TESTS $BV_PACKAGES_PYTHON $BV_PACKAGES_SERVE

# The Node binding and its tests come along wherever node and its headers are;
# continuous integration insists on them.
node_options=(-DBV_NODE=OFF)
if ensure_node; then
  node_options=(-DBV_NODE=ON "-DBV_NODE_INCLUDE_DIR=$(node_api_headers)")
elif [ -n "${CI:-}" ]; then
  echo "test.sh: node or its Node-API headers (node_api.h) are missing" >&2
  exit 1
else
  echo "test.sh: node or its Node-API headers (node_api.h) are missing: the Node binding is skipped" >&2
fi

cmake -S "$root" --preset "$preset" -B "$build" "${node_options[@]}"
cmake --build "$build" -j "$(nproc 2>/dev/null || echo 2)"
ctest --test-dir "$build" --output-on-failure -j "$(nproc 2>/dev/null || echo 2)"
