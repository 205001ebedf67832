'use strict';

const assert = require('node:assert/strict');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { test } = require('node:test');
const { ADDON_VARIABLE, locate, prefixes, searched } = require('../lib/addon');

// A package installed in a project that names its prefix, relative to itself.
function project(settings) {
  const root = fs.mkdtempSync(path.join(os.tmpdir(), 'bv-node-search-'));
  const packageDir = path.join(root, 'app', 'node_modules', '@bv-engine', 'bv');
  fs.mkdirSync(packageDir, { recursive: true });
  fs.writeFileSync(path.join(root, 'app', 'package.json'), JSON.stringify({ name: 'app', ...settings }));
  return { root, packageDir };
}

test('install prefixes are searched in their documented order', () => {
  const { root, packageDir } = project({ '@bv-engine/bv': { prefix: '../opt' } });
  assert.deepEqual(prefixes(packageDir, '/nodes/v20/bin/node'), [
    path.join(root, 'opt'), // named by the project, relative to its folder
    '/usr/local',
    '/nodes/v20', // the prefix of the running node
    '/usr',
  ]);
  // A global install under <prefix>/lib/node_modules finds its own prefix.
  assert.deepEqual(prefixes('/home/u/.local/lib/node_modules/@bv-engine/bv', '/usr/bin/node'), [
    '/home/u/.local',
    '/usr/local',
    '/usr',
  ]);
  // Settings that are not a prefix are passed over.
  for (const settings of [{}, { '@bv-engine/bv': 'opt' }, { '@bv-engine/bv': { prefix: 7 } }]) {
    assert.deepEqual(prefixes(project(settings).packageDir, '/usr/bin/node'), ['/usr/local', '/usr']);
  }
});

test('the addon is looked for beside the package first, then in each prefix library folder', () => {
  const { packageDir } = project({});
  const files = searched(packageDir, '/usr/bin/node');
  assert.equal(files[0], path.join(packageDir, 'bv.node'));
  assert.ok(files.indexOf('/usr/lib/bv/node/bv.node') > 0);
  assert.ok(files.indexOf('/usr/local/lib/bv/node/bv.node') < files.indexOf('/usr/lib/bv/node/bv.node'));
  if (process.arch === 'x64') assert.ok(files.includes('/usr/lib/x86_64-linux-gnu/bv/node/bv.node'));
  assert.ok(!files.some((file) => file.includes('build')), 'an installed package searches no build folder');
  // In a source tree, its build folders come last.
  const tree = searched('/src/bv/bindings/node', '/usr/bin/node');
  assert.deepEqual(tree.slice(-2), ['/src/bv/build/bindings/node/bv.node', '/src/bv/build-test/bindings/node/bv.node']);
});

test(`${ADDON_VARIABLE} overrides the search`, () => {
  assert.equal(locate({ [ADDON_VARIABLE]: 'some/where/bv.node' }), path.resolve('some/where/bv.node'));
});
