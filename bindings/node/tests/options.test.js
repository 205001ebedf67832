'use strict';
// Options objects: a key the binding does not take is refused, and the
// declarations in index.d.ts name exactly the keys that are taken.

const assert = require('node:assert/strict');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { test } = require('node:test');
const { Engine, evaluate, evaluateSync, migrate } = require('@bv-engine/bv');
const { CANDIDATE_KEYS, OPTION_KEYS } = require('../lib/option_keys');
const { table } = require('../lib/error_kinds');
const { SMALL } = require('./fixtures');

const toolsBuilt = process.env.BV_NODE_TESTS_WITHOUT_TOOLS !== '1';

test('a misspelt option key throws TypeError naming it', async () => {
  const log = path.join(fs.mkdtempSync(path.join(os.tmpdir(), 'bv-node-options-')), 'log.jsonl');
  const cases = [
    ['logg', () => new Engine(SMALL, { logg: log })],
    ['logcells', () => new Engine(SMALL, { log, logcells: true })],
    ['baseLine', () => new Engine(SMALL).choose('r', 'c', ['a'], { baseLine: true })],
    ['reseeed', () => migrate('{}', SMALL, { reseeed: true })],
    ['grids', () => evaluateSync('log.jsonl', { grids: { decay: [0.1] } })],
    ['sets', () => evaluateSync('log.jsonl', { candidates: [{ sets: { decay: 0.1 } }] })],
  ];
  for (const [key, run] of cases) {
    assert.throws(run, (error) => error instanceof TypeError && error.message.includes(`unknown key "${key}"`), key);
  }
  await assert.rejects(evaluate('log.jsonl', { seed: 3 }), { name: 'TypeError', message: /unknown key "seed"/ });
  // Nothing was opened for the refused log option.
  assert.equal(fs.existsSync(log), false);
});

// The declarations, comments left out.
const declarations = fs.readFileSync(path.join(__dirname, '..', 'index.d.ts'), 'utf8').replace(/\/\*[^]*?\*\/|\/\/.*$/gm, '');

function interfaceKeys(name) {
  const body = new RegExp(`export interface ${name} \\{([^}]*)\\}`).exec(declarations);
  assert.ok(body, `index.d.ts declares ${name}`);
  return [...body[1].matchAll(/^\s*(\w+)\??:/gm)].map((match) => match[1]);
}

function unionStrings(name) {
  const body = new RegExp(`export type ${name} =([^;]*);`).exec(declarations);
  assert.ok(body, `index.d.ts declares ${name}`);
  return [...body[1].matchAll(/'(\w+)'/g)].map((match) => match[1]);
}

test('index.d.ts declares exactly the option keys the binding takes', () => {
  for (const [name, keys] of Object.entries(OPTION_KEYS)) {
    assert.deepEqual(interfaceKeys(name).sort(), [...keys].sort(), name);
  }
  const candidate = /export type Candidate =([^;]*);/.exec(declarations)[1];
  assert.deepEqual([...candidate.matchAll(/\{\s*(\w+):/g)].map((m) => m[1]).sort(), [...CANDIDATE_KEYS].sort());
  assert.deepEqual(unionStrings('ErrorKind').sort(), Object.keys(table()).sort());
});

test('index.d.ts declares exactly the parameters a candidate or a grid may change', { skip: !toolsBuilt && 'no libbv_tools' }, () => {
  // The tool's refusal of an unknown parameter lists those it takes.
  let listed;
  try {
    evaluateSync(path.join(os.tmpdir(), 'no-such-bv-log'), { grid: { seed: [1] } });
  } catch (error) {
    listed = /expected one of (.*)$/.exec(error.message);
  }
  assert.ok(listed, 'the tool refuses a grid on the seed, naming the parameters');
  const taken = [...listed[1].matchAll(/`(\w+)`/g)].map((match) => match[1]);
  assert.deepEqual(unionStrings('Parameter'), taken);
  assert.match(declarations, /set: Partial<Record<Parameter, number>>/);
  assert.match(declarations, /grid\?: Partial<Record<Parameter, number\[\]>>/);
});
