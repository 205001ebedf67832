'use strict';

const assert = require('node:assert/strict');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { test } = require('node:test');
const { Engine, EngineError, evaluate, migrate } = require('@bv-engine/bv');
const { LEARNING, train } = require('./fixtures');

// The tools answer this while their C++ side is missing; the behavioural
// tests below skip on that answer alone.
const UNBUILT = /^(migrate|evaluate) is not built yet$/;

// Runs `call`; on the unbuilt tool's answer skips the test and returns null.
function unlessUnbuilt(t, call) {
  try {
    return call();
  } catch (error) {
    if (error instanceof EngineError && UNBUILT.test(error.message)) {
      t.skip(error.message);
      return null;
    }
    throw error;
  }
}

// The "data" text of a success response, exactly as the library wrote it.
function snapshotText(engine) {
  const response = engine.request('{"op":"snapshot"}');
  return response.slice('{"data":'.length, -',"ok":true}'.length);
}

// A build without libbv_tools (BV_TOOLS and BV_EXAMPLES OFF) has no tools to reach.
const toolsBuilt = process.env.BV_NODE_TESTS_WITHOUT_TOOLS !== '1';

test('bad arguments of migrate and evaluate throw before the tools are called', () => {
  const config = JSON.stringify(LEARNING);
  const cases = [
    [() => migrate(5, config), TypeError, /^snapshot must be/],
    [() => migrate('{}', null), TypeError, /^config must be/],
    [() => migrate('{}', config, { reseed: 'yes' }), TypeError, /^options\.reseed must be a boolean/],
    [() => migrate('{}', config, true), TypeError, /^options must be an object/],
    [() => migrate({ score: Number.NaN }, config), RangeError, /^snapshot holds NaN at "score"/],
    [() => evaluate(5), TypeError, /^log must be a string/],
    [() => evaluate('log.jsonl', { candidates: {} }), TypeError, /^options\.candidates must be an array/],
    [() => evaluate('log.jsonl', { grid: { temperature: [0.1, Infinity] } }), RangeError, /^options\.grid holds Infinity/],
    [() => evaluate('log.jsonl', { seeds: 0 }), RangeError, /^options\.seeds must be an integer from 1/],
    [() => evaluate('log.jsonl', { seeds: 2.5 }), RangeError, /^options\.seeds/],
    [() => evaluate('log.jsonl', { jobs: -1 }), RangeError, /^options\.jobs must be an integer from 0/],
    [() => evaluate('log.jsonl', { jobs: '2' }), TypeError, /^options\.jobs/],
    [() => evaluate(['a.jsonl', 5]), TypeError, /^log\[1\] must be a string/],
    [() => evaluate('log.jsonl', { cold: 1 }), TypeError, /^options\.cold must be a boolean/],
  ];
  for (const [run, kind, message] of cases) {
    assert.throws(run, (error) => error instanceof kind && message.test(error.message), run.toString());
  }
});

test('a refusal of the tools throws EngineError with their message', { skip: !toolsBuilt && 'no libbv_tools' }, () => {
  // Neither text is a document the tools take, whether or not they are built.
  const missing = path.join(os.tmpdir(), 'no-such-bv-log');
  for (const run of [() => migrate('not a snapshot', '{}'), () => evaluate(missing), () => evaluate([missing, missing])]) {
    assert.throws(run, (error) => error instanceof EngineError && error.message.length > 0, run.toString());
  }
});

test('migrating to the same configuration gives back the same snapshot, byte for byte', { skip: !toolsBuilt && 'no libbv_tools' }, (t) => {
  const engine = new Engine(LEARNING);
  train(engine, 3);
  const before = snapshotText(engine);
  engine.close();
  const result = unlessUnbuilt(t, () => migrate(before, JSON.stringify(LEARNING)));
  if (result === null) return;
  assert.equal(result.snapshot, before);
  assert.equal(typeof result.report, 'object');
  assert.deepEqual(migrate(before, LEARNING, { reseed: false }).snapshot, before);
});

test('a migrated snapshot with one more action restores, with the learned scores in place', { skip: !toolsBuilt && 'no libbv_tools' }, (t) => {
  const engine = new Engine(LEARNING);
  train(engine, 3);
  const learned = engine.inspect().cells;
  const before = snapshotText(engine);
  engine.close();
  const wider = { ...LEARNING, roles: [{ id: 'pick', actions: ['x', 'w', 'y', 'z'] }, LEARNING.roles[1]] };
  const result = unlessUnbuilt(t, () => migrate(before, wider));
  if (result === null) return;

  const target = new Engine(wider);
  const cells = target.restore(result.snapshot).cells;
  target.close();
  for (const cell of cells) {
    const old = learned.find((c) => c.role === cell.role && c.context === cell.context && c.action === cell.action);
    const expected = old === undefined ? { score: 0, samples: 0 } : { score: old.score, samples: old.samples };
    assert.deepEqual({ score: cell.score, samples: cell.samples }, expected, JSON.stringify(cell));
  }
});

test('evaluate reads a log the binding wrote and answers alike for any number of threads', { skip: !toolsBuilt && 'no libbv_tools' }, (t) => {
  const file = path.join(fs.mkdtempSync(path.join(os.tmpdir(), 'bv-node-evaluate-')), 'log.jsonl');
  const engine = new Engine(LEARNING, { log: file });
  train(engine, 20);
  engine.close();
  const one = unlessUnbuilt(t, () => evaluate(file, { seeds: 2, jobs: 1 }));
  if (one === null) return;
  assert.equal(typeof one, 'object');
  assert.deepEqual(evaluate(new URL(`file://${file}`), { seeds: 2, jobs: 3 }), one);
  const grid = evaluate(file, { grid: { temperature: [0.3, 1] }, seeds: 2, jobs: 2 });
  assert.equal(typeof grid, 'object');
  // The system would read the path only up to the NUL: another file.
  assert.throws(() => evaluate(`${file}\u0000/other`, { seeds: 1 }), {
    message: 'invalid evaluate request: "log" must be a path without a NUL byte',
  });
});
