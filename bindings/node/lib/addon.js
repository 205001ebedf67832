'use strict';
// Finds and loads the compiled addon, bv.node, on first use.

const fs = require('node:fs');
const path = require('node:path');

/** Environment variable naming the addon file to load. */
const ADDON_VARIABLE = 'BV_NODE_ADDON';

/** The package's name, and the key of its settings in a project's package.json. */
const PACKAGE_NAME = '@bv-engine/bv';

/** Where `cmake --install` puts the addon, below a prefix's library folder. */
const INSTALLED_ADDON = path.join('bv', 'node', 'bv.node');

/** The local prefix comes before node's own; the system's last. */
const LOCAL_PREFIX = '/usr/local';
const SYSTEM_PREFIX = '/usr';

// Debian's multiarch library folders (GNUInstallDirs picks them for /usr).
const MULTIARCH = { arm: 'arm-linux-gnueabihf', arm64: 'aarch64-linux-gnu', ia32: 'i386-linux-gnu', x64: 'x86_64-linux-gnu' };

const packageDir = path.resolve(__dirname, '..');

/** The library folders of a prefix, in the order they are searched. */
function libraryDirs(prefix, arch = process.arch) {
  const dirs = [path.join(prefix, 'lib')];
  if (MULTIARCH[arch]) dirs.push(path.join(prefix, 'lib', MULTIARCH[arch]));
  dirs.push(path.join(prefix, 'lib64'));
  return dirs;
}

// The folders that hold a node_modules folder on the way up from `dir`,
// nearest first: the projects that installed the package.
function projectDirs(dir) {
  const projects = [];
  const parts = dir.split(path.sep);
  for (let i = parts.length - 1; i > 0; i -= 1) {
    if (parts[i] === 'node_modules') projects.push(parts.slice(0, i).join(path.sep) || path.sep);
  }
  return projects;
}

// The prefix a project names in its package.json: { "@bv-engine/bv": { "prefix": "/opt/bv" } }.
// A relative prefix is taken from the project's folder.
function namedPrefix(project) {
  let manifest;
  try {
    manifest = JSON.parse(fs.readFileSync(path.join(project, 'package.json'), 'utf8'));
  } catch {
    return null; // no package.json, or one that npm itself would refuse
  }
  const settings = manifest !== null && typeof manifest === 'object' ? manifest[PACKAGE_NAME] : undefined;
  const prefix = settings !== null && typeof settings === 'object' ? settings.prefix : undefined;
  return typeof prefix === 'string' && prefix !== '' ? path.resolve(project, prefix) : null;
}

/**
 * The install prefixes searched, in order: the one each project above the
 * package names in its package.json; the prefix of a global install
 * (<prefix>/lib/node_modules/...); /usr/local; the prefix of the running
 * node (<prefix>/bin/node); /usr.
 */
function prefixes(dir = packageDir, execPath = process.execPath) {
  const found = [];
  for (const project of projectDirs(dir)) {
    const named = namedPrefix(project);
    if (named !== null) found.push(named);
  }
  for (const project of projectDirs(dir)) {
    if (path.basename(project) === 'lib') found.push(path.dirname(project));
  }
  found.push(LOCAL_PREFIX, path.dirname(path.dirname(execPath)), SYSTEM_PREFIX);
  return [...new Set(found)];
}

/** Every file tried when BV_NODE_ADDON is not set, in order. */
function searched(dir = packageDir, execPath = process.execPath) {
  const files = [
    path.join(dir, 'bv.node'),
    ...prefixes(dir, execPath).flatMap((prefix) => libraryDirs(prefix).map((lib) => path.join(lib, INSTALLED_ADDON))),
  ];
  // The build folders of the source tree whose bindings/node the package is.
  if (path.basename(dir) === 'node' && path.basename(path.dirname(dir)) === 'bindings') {
    const sourceRoot = path.resolve(dir, '..', '..');
    for (const build of ['build', 'build-test']) files.push(path.join(sourceRoot, build, 'bindings', 'node', 'bv.node'));
  }
  return files;
}

/** The addon file to load. */
function locate(environment = process.env) {
  const configured = environment[ADDON_VARIABLE];
  if (configured) return path.resolve(configured);
  const files = searched();
  const found = files.find((file) => fs.existsSync(file));
  if (found) return found;
  throw new Error(
    `cannot find the bv Node addon: install bv with cmake -DBV_NODE=ON, name its prefix in your ` +
      `package.json as "${PACKAGE_NAME}": { "prefix": ... }, or set ${ADDON_VARIABLE} to the path of bv.node ` +
      `(searched ${files.join(', ')})`,
  );
}

let loaded = null;

/** The addon's functions: open, request, close, tools and ping. */
function addon() {
  if (loaded === null) loaded = require(locate());
  return loaded;
}

module.exports = { ADDON_VARIABLE, PACKAGE_NAME, addon, libraryDirs, locate, prefixes, searched };
