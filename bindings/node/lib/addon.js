'use strict';
// Finds and loads the compiled addon, bv.node, on first use.

const fs = require('node:fs');
const path = require('node:path');

/** Environment variable naming the addon file to load. */
const ADDON_VARIABLE = 'BV_NODE_ADDON';

const packageDir = path.resolve(__dirname, '..');
const sourceRoot = path.resolve(packageDir, '..', '..');

/** Where the addon is looked for when BV_NODE_ADDON is not set, in order. */
const SEARCHED = [
  path.join(packageDir, 'bv.node'),
  // The build directories of the project's own commands.
  path.join(sourceRoot, 'build', 'bindings', 'node', 'bv.node'),
  path.join(sourceRoot, 'build-test', 'bindings', 'node', 'bv.node'),
];

function locate(environment = process.env) {
  const configured = environment[ADDON_VARIABLE];
  if (configured) return path.resolve(configured);
  const found = SEARCHED.find((file) => fs.existsSync(file));
  if (found) return found;
  throw new Error(
    `cannot find the bv Node addon: set ${ADDON_VARIABLE} to the path of bv.node, ` +
      `or build it with cmake -DBV_NODE=ON (searched ${SEARCHED.join(', ')})`,
  );
}

let loaded = null;

/** The addon's functions: open, request and close. */
function addon() {
  if (loaded === null) loaded = require(locate());
  return loaded;
}

module.exports = { ADDON_VARIABLE, SEARCHED, addon, locate };
