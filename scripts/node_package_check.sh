#!/bin/sh
# Proves the Node package installs as a user installs it: builds bv in a
# throwaway build folder, installs it into a temporary prefix, deletes the
# build folder, packs bindings/node with npm pack, installs the packed file
# offline into a fresh project, and runs a script there that chooses, gives
# feedback and commits. The project names the prefix in its package.json,
# as the package's README says; no environment variable points the package
# anywhere. Then the same packed file is installed globally into the prefix
# itself (npm install -g --prefix), where the package finds its own prefix.
#
#   scripts/node_package_check.sh [BUILD_DIR]
#
# With BUILD_DIR, that configured build tree (with BV_NODE=ON) is built and
# installed, and moved aside while the package is checked, then put back.
#
# Set BV_KEEP_TEMP=1 to keep the temporary files for inspection.
set -eu

root=$(cd "$(dirname "$0")/.." && pwd)
jobs=$(nproc 2>/dev/null || echo 2)
[ "$jobs" -le 6 ] || jobs=6

say() { printf 'node_package_check: %s\n' "$*"; }
die() { printf 'node_package_check: FAILED: %s\n' "$*" >&2; exit 1; }

# shellcheck source=scripts/deps.sh
. "$root/scripts/deps.sh"
# shellcheck source=scripts/node.sh
. "$root/scripts/node.sh"
# shellcheck disable=SC2086 # each group is a list of words
ensure_packages $BV_PACKAGES_BUILD $BV_PACKAGES_TOOLS || die "the build tools are missing"
ensure_node || die "node or its Node-API headers are missing"
# shellcheck disable=SC2086 # each group is a list of words
command -v npm >/dev/null 2>&1 || ensure_packages $BV_PACKAGES_NPM || die "npm is missing"

# shellcheck source=scripts/scratch.sh
. "$root/scripts/scratch.sh"
make_scratch bv-node-package

prefix=$scratch/prefix
if [ $# -ge 1 ]; then
  build=$(cd "$1" && pwd) || die "no build directory $1"
  grep -q '^BV_NODE:BOOL=ON$' "$build/CMakeCache.txt" 2>/dev/null || die "$build is not a configured build with BV_NODE=ON"
else
  build=$scratch/build
  cmake -S "$root" --preset node-package -B "$build" "-DBV_NODE_INCLUDE_DIR=$(node_api_headers)" >/dev/null || die "configuring failed"
fi
say "building in $build"
cmake --build "$build" -j "$jobs" >/dev/null || die "the build failed"
say "installing into $prefix"
cmake --install "$build" --prefix "$prefix" >/dev/null || die "cmake --install failed"
# Nothing of the build may be found while the package is used: a throwaway
# build is deleted, a given one moved aside and put back at the end.
if [ $# -ge 1 ]; then
  aside=$build.aside-$$
  mv "$build" "$aside" || die "cannot move $build aside"
  trap 'mv "$aside" "$build"; remove_scratch' EXIT
else
  rm -rf "$build"
fi

addon=$(find "$prefix" -name bv.node -path '*/bv/node/*' | head -n 1)
[ -n "$addon" ] || die "bv.node was not installed under $prefix/<libdir>/bv/node"
if readelf -d "$addon" | grep -E 'R(UN)?PATH' | grep -q -e "$root" -e "$scratch"; then
  die "the installed addon's run path names a build or source folder: $(readelf -d "$addon" | grep -E 'R(UN)?PATH')"
fi
readelf -d "$addon" | grep -q 'RUNPATH.*\$ORIGIN' || die "the installed addon has no run path relative to itself"

say "packing bindings/node"
export npm_config_cache="$scratch/npm-cache" # keeps the user's npm cache as it was
(cd "$root/bindings/node" && npm pack --silent --pack-destination "$scratch" >"$scratch/pack.out") ||
  die "npm pack failed"
tarball=$scratch/$(tail -n 1 "$scratch/pack.out")
[ -f "$tarball" ] || die "npm pack made no $tarball"

# The script run in each installed copy: $1 is what it requires, $2 the
# folder the package must come from, $3 the prefix whose addon and libraries
# must be the ones loaded.
cat >"$scratch/use.js" <<'JS'
'use strict';
const fs = require('node:fs');
const [specifier, packageDir, prefix] = process.argv.slice(2);
const bv = require(specifier);
if (!require.resolve(specifier).startsWith(packageDir)) {
  throw new Error(`the package came from ${require.resolve(specifier)}, not from ${packageDir}`);
}
const engine = new bv.Engine({
  seed: 3, roles: [{ id: 'keeper', actions: ['left', 'right'] }], contexts: ['calm'],
  learning_rate: 0.5, exploration: 0.1, temperature: 1, decay: 0, max_update: 1,
});
const decision = engine.choose('keeper', 'calm', ['left', 'right']);
if (!engine.feedback(decision.decision_id, 1).accepted) throw new Error('the feedback was not accepted');
const learned = engine.commit().cells.find((cell) => cell.action === decision.action);
if (learned.samples !== 1 || learned.score !== 0.5) throw new Error(`the commit learned ${JSON.stringify(learned)}`);
// The table of error kinds travels in the package.
try {
  engine.feedback(decision.decision_id, 1);
  throw new Error('a consumed decision was answered again');
} catch (error) {
  if (!(error instanceof bv.EngineError) || error.kind !== 'decision_not_pending') throw error;
}
engine.close();
// migrate reaches libbv_tools where the prefix holds it: any answer of the tool will do.
const names = [/\/bv\.node$/, /\/libbv\.so\.1(\.|$)/];
if (fs.readdirSync(prefix, { recursive: true }).some((file) => file.endsWith('/libbv_tools.so.1'))) {
  try {
    bv.migrate('{}', '{}');
  } catch (error) {
    if (!(error instanceof bv.EngineError)) throw error;
  }
  names.push(/\/libbv_tools\.so\.1(\.|$)/);
}
// The files the process mapped: the addon and libraries of the prefix, nothing of a build.
const mapped = fs.readFileSync('/proc/self/maps', 'utf8').split('\n').map((line) => line.split(/\s+/)[5]).filter(Boolean);
for (const name of names) {
  const file = mapped.find((mappedFile) => name.test(mappedFile));
  if (!file || !fs.realpathSync(file).startsWith(fs.realpathSync(prefix))) {
    throw new Error(`${name} was loaded from ${file}, not from ${prefix}`);
  }
}
console.log(`chose ${decision.action}, learned score ${learned.score}`);
JS

say "installing $(basename "$tarball") into a fresh project, offline"
app=$scratch/app
mkdir "$app"
cat >"$app/package.json" <<JSON
{ "name": "bv-package-check", "version": "1.0.0", "private": true, "@bv-engine/bv": { "prefix": "$prefix" } }
JSON
(cd "$app" && npm install --offline --no-audit --no-fund --silent "$tarball") || die "npm install of the packed file failed"
cp "$scratch/use.js" "$app/use.js"
(cd "$app" && env -u BV_NODE_ADDON -u NODE_PATH -u LD_LIBRARY_PATH node use.js @bv-engine/bv \
  "$app/node_modules/@bv-engine/bv" "$prefix") || die "the installed package did not work in the project"
(cd "$app" && env -u BV_NODE_ADDON -u NODE_PATH -u LD_LIBRARY_PATH node --input-type=module -e "
import { Engine } from '@bv-engine/bv';
new Engine({ seed: 1, roles: [['r', ['a']]], contexts: ['c'], learning_rate: 1, exploration: 0,
  temperature: 1, decay: 0, max_update: 1 }).close();") || die "the installed package cannot be imported as an ES module"

say "installing $(basename "$tarball") globally into $prefix, offline"
npm install --global --prefix "$prefix" --offline --no-audit --no-fund --silent "$tarball" ||
  die "npm install --global of the packed file failed"
global=$prefix/lib/node_modules/@bv-engine/bv
[ -f "$global/package.json" ] || die "the global install is not in $global"
mkdir "$scratch/elsewhere"
(cd "$scratch/elsewhere" && env -u BV_NODE_ADDON -u NODE_PATH -u LD_LIBRARY_PATH \
  node "$scratch/use.js" "$global" "$global" "$prefix") || die "the globally installed package did not find its prefix"

say "passed: the packed package finds the installed addon and libbv with no environment variable"
