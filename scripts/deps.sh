# shellcheck shell=sh disable=SC2034 # the groups are read by the scripts that source this file
# Sourced by the scripts: the Debian packages of each step, grouped by
# purpose, and ensure_packages, which installs those that are missing (as
# root, or through sudo). A script names the groups it needs:
#   ensure_packages $BV_PACKAGES_BUILD $BV_PACKAGES_TOOLS
# (each group is a list of words, for the scripts written for sh as well).

# The library itself: libbv, its C interface and the engine.
BV_PACKAGES_BUILD="cmake ninja-build g++ libdragonbox-dev"
# bv-run, bv-migrate, bv-evaluate and the accuracy check's command, and the
# commands' manual pages.
BV_PACKAGES_TOOLS="libcli11-dev help2man"
# bv-serve: Boost.Beast and Asio (headers), SQLite, OpenSSL's libcrypto
# for the tokens' hashes; curl for its end-to-end tests.
BV_PACKAGES_SERVE="libboost-dev libsqlite3-dev libssl-dev curl"
# The service's benchmark: h2load.
BV_PACKAGES_SERVE_BENCH="nghttp2-client"
# The test suite: GoogleTest, the exported-symbol checks (binutils) and the
# pkg-config consumer of the install check.
BV_PACKAGES_TESTS="libgtest-dev binutils pkg-config"
# The Python binding's native module and its tests.
BV_PACKAGES_PYTHON="python3 python3-dev"
# Installing the Python package with pip, offline, into virtual environments.
BV_PACKAGES_PYTHON_PACKAGING="python3-venv python3-pip python3-setuptools python3-wheel"
# The sanitizers and libFuzzer, with clang.
BV_PACKAGES_CLANG="clang libclang-rt-14-dev"
# The benchmarks (Google Benchmark) and the instruction counts (callgrind).
BV_PACKAGES_BENCH="libbenchmark-dev"
BV_PACKAGES_INSTRUCTIONS="valgrind"
# The Node binding: node, Debian's Node-API headers, and npm to pack it.
BV_PACKAGES_NODE="nodejs"
BV_PACKAGES_NODE_HEADERS="libnode-dev"
BV_PACKAGES_NPM="npm"

ensure_packages() {
  # Elsewhere than on Debian the tools are taken to be installed already.
  command -v dpkg-query >/dev/null 2>&1 || return 0
  missing=""
  for package in "$@"; do
    dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" ||
      missing="$missing $package"
  done
  [ -z "$missing" ] && return 0
  echo "installing:$missing" >&2
  if [ "$(id -u)" -eq 0 ]; then
    apt-get update -qq
    # shellcheck disable=SC2086
    DEBIAN_FRONTEND=noninteractive apt-get install -y -qq $missing >/dev/null
  elif command -v sudo >/dev/null 2>&1; then
    sudo apt-get update -qq
    # shellcheck disable=SC2086
    sudo DEBIAN_FRONTEND=noninteractive apt-get install -y -qq $missing >/dev/null
  else
    echo "missing packages:$missing; install them or run as root" >&2
    return 1
  fi
}
