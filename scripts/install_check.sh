#!/bin/sh
# Installs bv into a temporary prefix and builds and runs the learning demo
# against the installed copy, once through find_package(bv) and once through
# pkg-config, checks the commands' manual pages, and runs the installed
# bv-migrate and a C host of libbv_tools.
# Then installs the Python package with pip into two virtual
# environments and runs its tests there, outside the source tree: one
# environment over the install prefix itself (the package finds libbv in the
# environment's lib folder), one elsewhere (the package finds libbv through
# the system's library search, here LD_LIBRARY_PATH).
#
#   scripts/install_check.sh [BUILD_DIR]
#
# BV_PYTHON names the interpreter for the Python check; by default Debian's
# /usr/bin/python3 on Debian (its setuptools and wheel packages build the
# package without network access), python3 elsewhere.
#
# With BUILD_DIR, that configured build tree is built and installed;
# without it, a fresh build tree is made in a temporary directory. Exits
# non-zero on the first failure. Set BV_KEEP_TEMP=1 to keep the temporary
# files for inspection.
set -eu

root=$(cd "$(dirname "$0")/.." && pwd)
jobs=$(nproc 2>/dev/null || echo 2)
cc=${CC:-cc}

# The project's version, written once in project() of CMakeLists.txt.
version=$(sed -n 's/^project(bv VERSION \([0-9.]*\).*/\1/p' "$root/CMakeLists.txt")
[ -n "$version" ] || { echo "install_check: no version in $root/CMakeLists.txt" >&2; exit 1; }
major=${version%%.*}

say() { printf 'install_check: %s\n' "$*"; }
die() { printf 'install_check: FAILED: %s\n' "$*" >&2; exit 1; }

# shellcheck source=scripts/deps.sh
. "$root/scripts/deps.sh"
# shellcheck disable=SC2086 # each group is a list of words
ensure_packages $BV_PACKAGES_BUILD $BV_PACKAGES_TOOLS $BV_PACKAGES_TESTS || die "the build tools or pkg-config are missing"

# shellcheck source=scripts/scratch.sh
. "$root/scripts/scratch.sh"
make_scratch bv-install-check

if [ $# -ge 1 ]; then
  build=$(cd "$1" && pwd) || die "no build directory $1"
  [ -f "$build/CMakeCache.txt" ] || die "$build is not a configured build directory"
else
  build=$scratch/build
  say "configuring $build"
  cmake -S "$root" --preset install-check -B "$build" >/dev/null
fi
say "building $build"
cmake --build "$build" -j "$jobs" >/dev/null || die "the build failed"

prefix=$scratch/prefix
say "installing into $prefix"
cmake --install "$build" --prefix "$prefix" >/dev/null || die "cmake --install failed"

pc=$(find "$prefix" -name bv.pc -path '*/pkgconfig/*' | head -n 1)
[ -n "$pc" ] || die "no bv.pc installed"
libdir=$(dirname "$(dirname "$pc")")
for file in "$prefix/include/bv.h" "$libdir/libbv.so.$version" "$libdir/libbv_tools.so.$version" "$libdir/cmake/bv/bvConfig.cmake" \
  "$libdir/cmake/bv/bvConfigVersion.cmake" "$libdir/cmake/bv/bvTargets.cmake"; do
  [ -f "$file" ] || die "$file was not installed"
done
[ "$(readlink "$libdir/libbv.so.$major")" = "libbv.so.$version" ] || die "libbv.so.$major does not link to libbv.so.$version"
[ "$(readlink "$libdir/libbv.so")" = "libbv.so.$major" ] || die "libbv.so does not link to libbv.so.$major"
soname=$(objdump -p "$libdir/libbv.so.$version" 2>/dev/null | awk '$1 == "SONAME" { print $2 }') || soname=""
[ -z "$soname" ] || [ "$soname" = "libbv.so.$major" ] || die "soname is $soname, expected libbv.so.$major"
if grep -rq -e "$root" -e "$build" "$libdir/cmake/bv" "$pc"; then
  die "installed package files refer to the source or build tree"
fi

run_demo() {
  name=$1
  binary=$2
  LD_LIBRARY_PATH=$libdir "$binary" >"$scratch/$name.out" || die "the $name demo failed"
  LD_LIBRARY_PATH=$libdir ldd "$binary" | grep -q "$libdir/libbv.so.$major" ||
    die "the $name demo does not load libbv from $libdir"
}

say "building the demo with find_package(bv)"
cmake -S "$root/examples/consumer" -B "$scratch/consumer" -DCMAKE_PREFIX_PATH="$prefix" -DBV_WERROR=ON \
  -DCMAKE_C_COMPILER="$cc" >/dev/null || die "configuring the find_package consumer failed"
cmake --build "$scratch/consumer" >/dev/null || die "building the find_package consumer failed"
run_demo find_package "$scratch/consumer/learning_demo"

say "building the demo with pkg-config"
flags=$(PKG_CONFIG_PATH=$(dirname "$pc") pkg-config --cflags --libs bv) || die "pkg-config does not know bv"
pc_version=$(PKG_CONFIG_PATH=$(dirname "$pc") pkg-config --modversion bv)
[ "$pc_version" = "$version" ] || die "pkg-config reports version $pc_version, not $version"
# shellcheck disable=SC2086
"$cc" -std=c99 -Wall -Wextra -Wpedantic -Werror "$root"/examples/*.c $flags -lm -o "$scratch/learning_demo-pc" || die "building the pkg-config consumer failed"
run_demo pkg_config "$scratch/learning_demo-pc"

cmp -s "$scratch/find_package.out" "$scratch/pkg_config.out" || die "the two demos printed different results"
tail -n 1 "$scratch/pkg_config.out"

say "checking the installed manual pages"
for program in bv-run bv-evaluate bv-migrate; do
  [ -s "$prefix/share/man/man1/$program.1" ] || die "the manual page of $program was not installed"
done
# bv-serve, where it was built, finds libbv by its run path as well.
if [ -f "$prefix/bin/bv-serve" ]; then
  say "running the installed bv-serve"
  env -u LD_LIBRARY_PATH "$prefix/bin/bv-serve" --help >/dev/null || die "the installed bv-serve does not start"
  grep -q "^ExecStart=$prefix/bin/bv-serve " "$prefix/lib/systemd/system/bv-serve.service" ||
    die "the systemd unit of bv-serve was not installed, or names another program"
fi

say "running the installed bv-migrate and libbv_tools"
for file in "$prefix/include/bv_tools.h" "$libdir/libbv_tools.so.$version" "$prefix/bin/bv-migrate"; do
  [ -f "$file" ] || die "$file was not installed"
done
[ "$(readlink "$libdir/libbv_tools.so.$major")" = "libbv_tools.so.$version" ] ||
  die "libbv_tools.so.$major does not link to libbv_tools.so.$version"
[ "$(readlink "$libdir/libbv_tools.so")" = "libbv_tools.so.$major" ] || die "libbv_tools.so does not link to libbv_tools.so.$major"
# bv-run finds libbv by its own run path (no library path is set);
# bv-migrate carries its own copy of the engine.
config=$root/tools/tests/data/worked.json
printf '%s\n' '{"op":"choose","role":"r","context":"c","allowed":["a","b"]}' \
  '{"op":"feedback","decision_id":1,"reward":0.5,"observed":true}' '{"op":"commit"}' >"$scratch/train.jsonl"
env -u LD_LIBRARY_PATH "$prefix/bin/bv-run" --save "$scratch/old.snapshot" "$config" "$scratch/train.jsonl" \
  >/dev/null || die "the installed bv-run failed"
# bv-run's log is written by the installed libbv_tools, found by the same run path.
env -u LD_LIBRARY_PATH "$prefix/bin/bv-run" --log "$scratch/run.log" "$config" "$scratch/train.jsonl" >/dev/null ||
  die "the installed bv-run failed to log"
case $(head -n 1 "$scratch/run.log") in
  '{"seq":1,"bv_log":2,"run":1,'*) ;;
  *) die "the installed bv-run wrote no log header" ;;
esac
[ "$(wc -l <"$scratch/run.log")" -eq 4 ] || die "the installed bv-run's log does not hold its three requests"
env -u LD_LIBRARY_PATH "$prefix/bin/bv-migrate" -q "$scratch/old.snapshot" "$config" >"$scratch/new.snapshot" ||
  die "the installed bv-migrate failed"
cmp -s "$scratch/old.snapshot" "$scratch/new.snapshot" ||
  die "the installed bv-migrate changed a snapshot migrated to its own configuration"
if env -u LD_LIBRARY_PATH ldd "$prefix/bin/bv-migrate" | grep -q 'libbv\.so'; then
  die "the installed bv-migrate loads libbv: it is meant to carry its own engine"
fi
# A C host of libbv_tools, built against the installed header and library.
cat >"$scratch/tools_host.c" <<'EOF'
#include <bv_tools.h>
#include <stdio.h>
#include <string.h>

int main(void) {
  char *answer = bv_tools_call("migrate", "{}");
  int ok = answer != NULL && strstr(answer, "\"ok\":false") != NULL;
  printf("%s\n", answer != NULL ? answer : "(null)");
  bv_tools_free(answer);
  return ok ? 0 : 1;
}
EOF
"$cc" -std=c99 -Wall -Wextra -Wpedantic -Werror -I"$prefix/include" "$scratch/tools_host.c" -L"$libdir" -lbv_tools \
  -Wl,-rpath,"$libdir" -o "$scratch/tools_host" || die "building a host of libbv_tools failed"
env -u LD_LIBRARY_PATH "$scratch/tools_host" >"$scratch/tools_host.out" ||
  die "the host of libbv_tools failed: $(cat "$scratch/tools_host.out")"
# libbv_tools carries its own copy of the engine, as bv-migrate does.
if env -u LD_LIBRARY_PATH ldd "$scratch/tools_host" | grep -q 'libbv\.so'; then
  die "the installed libbv_tools loads libbv: it is meant to carry its own engine"
fi

python=${BV_PYTHON:-}
if [ -z "$python" ]; then
  if command -v dpkg-query >/dev/null 2>&1; then
    # shellcheck disable=SC2086 # each group is a list of words
    ensure_packages $BV_PACKAGES_PYTHON $BV_PACKAGES_PYTHON_PACKAGING ||
      die "the Python packaging tools are missing"
    python=/usr/bin/python3
  else
    python=python3
  fi
fi
# pip builds in the folder it is given (the package's C module too): a copy
# keeps the source tree clean.
cp -R "$root/bindings/python" "$scratch/python-source"
rm -rf "$scratch/python-source/build" "$scratch/python-source"/*.egg-info
# The table of error kinds beside it, where the package's build takes it from.
cp "$root/bindings/error_kinds.json" "$scratch/error_kinds.json"

# Makes virtual environment $1, installs the package into it and runs the
# tests there with the environment assignments $3...; the package must load
# the library $2 (a path, or the name the dynamic linker resolves).
check_python() {
  venv=$1
  expected=$2
  shift 2
  "$python" -m venv --system-site-packages "$venv" >/dev/null || die "cannot make the virtual environment $venv"
  "$venv/bin/python" -m pip install --quiet --no-index --no-build-isolation "$scratch/python-source" \
    >"$scratch/pip.log" 2>&1 || { cat "$scratch/pip.log" >&2; die "pip install of the Python package failed"; }
  # From the scratch folder, so that nothing of the source tree is imported.
  (cd "$scratch" && env -u BV_LIBRARY -u PYTHONPATH "$@" "$venv/bin/python" -c '
import sys
import bv
from bv import _library
package, found = bv.__file__, _library.locate()
if not package.startswith(sys.prefix):
    sys.exit(f"bv was imported from {package}, not from the environment {sys.prefix}")
if found != sys.argv[1]:
    sys.exit(f"the package found {found}, expected {sys.argv[1]}")
bv.library()
if not bv._native.__file__.startswith(sys.prefix):
    sys.exit(f"the native module was imported from {bv._native.__file__}")
bv._library.tools_library()
' "$expected") || die "the Python package in $venv did not find the installed libbv"
  (cd "$scratch" && env -u BV_LIBRARY -u PYTHONPATH BV_LOG_CASES="$root/tests/log_cases" BV_SOURCE_DIR="$root" "$@" \
    "$venv/bin/python" -m unittest discover \
    -s "$scratch/python-source/tests" >"$scratch/python-tests.log" 2>&1) ||
    { cat "$scratch/python-tests.log" >&2; die "the Python tests failed in $venv"; }
  tail -n 3 "$scratch/python-tests.log"
}

say "installing the Python package into a virtual environment over $prefix"
check_python "$prefix" "$libdir/libbv.so"

say "installing the Python package into a separate virtual environment"
check_python "$scratch/venv" "libbv.so.$major" LD_LIBRARY_PATH="$libdir"

say "passed: the installed bv $version works through find_package, pkg-config, bv-migrate, libbv_tools and Python"
