#!/bin/sh
# Installs bv into a temporary prefix and builds and runs the learning demo
# against the installed copy, once through find_package(bv) and once through
# pkg-config.
#
#   scripts/install_check.sh [BUILD_DIR]
#
# With BUILD_DIR, that configured build tree is built and installed;
# without it, a fresh build tree is made in a temporary directory. Exits
# non-zero on the first failure. Set BV_KEEP_TEMP=1 to keep the temporary
# files for inspection.
set -eu

root=$(cd "$(dirname "$0")/.." && pwd)
jobs=$(nproc 2>/dev/null || echo 2)
cc=${CC:-cc}

say() { printf 'install_check: %s\n' "$*"; }
die() { printf 'install_check: FAILED: %s\n' "$*" >&2; exit 1; }

# shellcheck source=scripts/deps.sh
. "$root/scripts/deps.sh"
ensure_packages pkg-config libdragonbox-dev || die "pkg-config or the Dragonbox headers are missing"

scratch=$(mktemp -d "${TMPDIR:-/tmp}/bv-install-check.XXXXXX")
cleanup() {
  if [ "${BV_KEEP_TEMP:-0}" = 1 ]; then
    say "temporary files kept in $scratch"
  else
    rm -rf "$scratch"
  fi
}
trap cleanup EXIT
trap 'exit 1' HUP INT TERM

if [ $# -ge 1 ]; then
  build=$(cd "$1" && pwd) || die "no build directory $1"
  [ -f "$build/CMakeCache.txt" ] || die "$build is not a configured build directory"
else
  build=$scratch/build
  say "configuring $build"
  cmake -S "$root" -B "$build" -DBV_TESTS=OFF >/dev/null
fi
say "building $build"
cmake --build "$build" -j "$jobs" >/dev/null || die "the build failed"

prefix=$scratch/prefix
say "installing into $prefix"
cmake --install "$build" --prefix "$prefix" >/dev/null || die "cmake --install failed"

pc=$(find "$prefix" -name bv.pc -path '*/pkgconfig/*' | head -n 1)
[ -n "$pc" ] || die "no bv.pc installed"
libdir=$(dirname "$(dirname "$pc")")
for file in "$prefix/include/bv.h" "$libdir/libbv.so.1.0.0" "$libdir/cmake/bv/bvConfig.cmake" \
  "$libdir/cmake/bv/bvConfigVersion.cmake" "$libdir/cmake/bv/bvTargets.cmake"; do
  [ -f "$file" ] || die "$file was not installed"
done
[ "$(readlink "$libdir/libbv.so.1")" = libbv.so.1.0.0 ] || die "libbv.so.1 does not link to libbv.so.1.0.0"
[ "$(readlink "$libdir/libbv.so")" = libbv.so.1 ] || die "libbv.so does not link to libbv.so.1"
soname=$(objdump -p "$libdir/libbv.so.1.0.0" 2>/dev/null | awk '$1 == "SONAME" { print $2 }') || soname=""
[ -z "$soname" ] || [ "$soname" = libbv.so.1 ] || die "soname is $soname, expected libbv.so.1"
if grep -rq -e "$root" -e "$build" "$libdir/cmake/bv" "$pc"; then
  die "installed package files refer to the source or build tree"
fi

run_demo() {
  name=$1
  binary=$2
  LD_LIBRARY_PATH=$libdir "$binary" >"$scratch/$name.out" || die "the $name demo failed"
  LD_LIBRARY_PATH=$libdir ldd "$binary" | grep -q "$libdir/libbv.so.1" ||
    die "the $name demo does not load libbv from $libdir"
}

say "building the demo with find_package(bv)"
cmake -S "$root/examples/consumer" -B "$scratch/consumer" -DCMAKE_PREFIX_PATH="$prefix" \
  -DCMAKE_C_COMPILER="$cc" >/dev/null || die "configuring the find_package consumer failed"
cmake --build "$scratch/consumer" >/dev/null || die "building the find_package consumer failed"
run_demo find_package "$scratch/consumer/learning_demo"

say "building the demo with pkg-config"
flags=$(PKG_CONFIG_PATH=$(dirname "$pc") pkg-config --cflags --libs bv) || die "pkg-config does not know bv"
version=$(PKG_CONFIG_PATH=$(dirname "$pc") pkg-config --modversion bv)
[ "$version" = 1.0.0 ] || die "pkg-config reports version $version"
# shellcheck disable=SC2086
"$cc" -std=c99 -Wall -Wextra -Wpedantic -Werror "$root/examples/learning_demo.c" $flags \
  -o "$scratch/learning_demo-pc" || die "building the pkg-config consumer failed"
run_demo pkg_config "$scratch/learning_demo-pc"

cmp -s "$scratch/find_package.out" "$scratch/pkg_config.out" || die "the two demos printed different results"
tail -n 1 "$scratch/pkg_config.out"
say "passed: the installed bv $version works through find_package and pkg-config"
