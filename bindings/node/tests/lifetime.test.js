'use strict';

const assert = require('node:assert/strict');
const { spawnSync } = require('node:child_process');
const { test } = require('node:test');
const { Engine } = require('@bv-engine/bv');
const { addon } = require('../lib/addon');
const { SMALL } = require('./fixtures');

test('close() frees the engine once; a closed engine throws TypeError', () => {
  const engine = new Engine(SMALL);
  engine.choose('r', 'c', ['a']);
  engine.close();
  engine.close(); // a no-op
  const calls = [
    (e) => e.request('{"op":"inspect"}'),
    (e) => e.choose('r', 'c', ['a']),
    (e) => e.feedback(1, 1),
    (e) => e.commit(),
    (e) => e.age(1),
    (e) => e.inspect(),
    (e) => e.snapshot(),
    (e) => e.restore('{}'),
  ];
  for (const call of calls) {
    assert.throws(() => call(engine), { name: 'TypeError', message: 'engine is closed' }, call.toString());
  }
});

test('engines work in worker threads, each with the addon state of its own', async () => {
  const { Worker } = require('node:worker_threads');
  const script = `
    const { parentPort, workerData } = require('node:worker_threads');
    const { Engine } = require(${JSON.stringify(require.resolve('@bv-engine/bv'))});
    const engine = new Engine(workerData.config);
    let accepted = 0;
    for (let i = 0; i < 200; i += 1) {
      const decision = engine.choose('r', 'c', ['a', 'b']);
      if (engine.feedback(decision.decision_id, 1).accepted) accepted += 1;
    }
    parentPort.postMessage({ accepted, cells: engine.commit().cells });
    // Left open: the worker's teardown frees it.
  `;
  const run = () =>
    new Promise((resolve, reject) => {
      const worker = new Worker(script, { eval: true, workerData: { config: SMALL } });
      worker.once('message', resolve);
      worker.once('error', reject);
    });
  const results = await Promise.all([run(), run(), run()]);
  const here = new Engine(SMALL);
  for (let i = 0; i < 200; i += 1) here.feedback(here.choose('r', 'c', ['a', 'b']).decision_id, 1);
  const expected = { accepted: 200, cells: here.commit().cells };
  here.close();
  for (const result of results) assert.deepEqual(result, expected);
});

test('the addon takes no other value for an engine handle', () => {
  const native = addon();
  for (const handle of [{}, 7, null, undefined, 'engine']) {
    assert.throws(() => native.request(handle, '{"op":"inspect"}'), { name: 'TypeError', message: 'not an engine handle' });
    assert.throws(() => native.close(handle), { name: 'TypeError', message: 'not an engine handle' });
  }
});

test('engines are independent of each other and of closed ones', () => {
  const first = new Engine(SMALL);
  const second = new Engine(SMALL);
  first.choose('r', 'c', ['a']);
  first.close();
  assert.equal(second.choose('r', 'c', ['a']).decision_id, 1);
  second.close();
});

test('the garbage collector frees engines left open, and only those', () => {
  // In a process of its own, so that a double free cannot take the runner down.
  const script = `
    const { Engine } = require(${JSON.stringify(require.resolve('@bv-engine/bv'))});
    const config = ${JSON.stringify(SMALL)};
    for (let i = 0; i < 200; i += 1) {
      const engine = new Engine(config);
      engine.choose('r', 'c', ['a']);
      if (i % 2 === 0) engine.close();
    }
    gc();
    setImmediate(() => { gc(); console.log('collected'); });
  `;
  const child = spawnSync(process.execPath, ['--expose-gc', '-e', script], { encoding: 'utf8' });
  assert.equal(child.status, 0, child.stderr);
  assert.equal(child.stdout, 'collected\n');
});

test('engines dropped in a loop that never yields free their memory and logs during collection', () => {
  // A synchronous loop never lets the event loop turn: only a finalizer run
  // by the collection itself frees what the dropped engines hold. Before it
  // did, 200,000 engines took over 1 GB, and logs ran out of descriptors.
  // The child runs with 1024 descriptors at most, far fewer than its logs.
  const folder = require('node:fs').mkdtempSync(require('node:path').join(require('node:os').tmpdir(), 'bv-node-dropped-'));
  const script = `
    const path = require('node:path');
    const { Engine } = require(${JSON.stringify(require.resolve('@bv-engine/bv'))});
    const config = ${JSON.stringify(SMALL)};
    const log = path.join(${JSON.stringify(folder)}, 'dropped.jsonl');
    let peak = 0;
    for (let i = 0; i < 200000; i += 1) {
      const engine = new Engine(config, i < 5000 ? { log } : undefined);
      engine.choose('r', 'c', ['a']);
      if (i % 1000 === 0) peak = Math.max(peak, process.memoryUsage().rss);
    }
    console.log(Math.round(peak / 1e6));
  `;
  const child = spawnSync('sh', ['-c', 'ulimit -n 1024 && exec "$0" -e "$1"', process.execPath, script], { encoding: 'utf8' });
  assert.equal(child.status, 0, child.stderr);
  const peakMegabytes = Number(child.stdout);
  // The bar: a quarter of what the engines took when they waited for the event loop.
  assert.ok(peakMegabytes < 250, `peak resident memory ${peakMegabytes} MB`);
  // Every dropped engine's log was closed with its lines written: a header
  // and the choose of each of the 5000.
  const lines = require('node:fs').readFileSync(require('node:path').join(folder, 'dropped.jsonl'), 'utf8').trim().split('\n');
  assert.equal(lines.length, 10000);
});
