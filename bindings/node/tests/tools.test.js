'use strict';

const assert = require('node:assert/strict');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { test } = require('node:test');
const { execFileSync, spawnSync } = require('node:child_process');
const { Engine, EngineError, evaluate, evaluateSync, migrate } = require('@bv-engine/bv');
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

test('bad arguments of migrate and evaluate throw before the tools are called', async () => {
  const config = JSON.stringify(LEARNING);
  const cases = [
    [() => migrate(5, config), TypeError, /^snapshot must be/],
    [() => migrate('{}', 7), TypeError, /^config must be/],
    [() => migrate('{}', null), TypeError, /^migrate takes exactly one of config and options\.configPath/],
    [() => migrate('{}', config, { snapshotPath: 's.json' }), TypeError, /^migrate takes exactly one of snapshot and options\.snapshotPath/],
    [() => migrate(null, config, { snapshotPath: 5 }), TypeError, /^options\.snapshotPath must be a string/],
    [() => migrate('{}', config, { reseed: 'yes' }), TypeError, /^options\.reseed must be a boolean/],
    [() => migrate('{}', config, true), TypeError, /^options must be an object/],
    [() => migrate({ score: Number.NaN }, config), RangeError, /^snapshot holds NaN at "score"/],
    [() => migrate('{}', config, { renames: 'context:a=b' }), TypeError, /^options\.renames must be an object/],
    [() => migrate('{}', config, { renames: { context: {} } }), TypeError, /^options\.renames has an unknown key "context"/],
    [() => migrate('{}', config, { renames: { roles: { a: 1 } } }), TypeError, /^options\.renames\.roles\.a must be a string/],
    [() => migrate('{}', config, { renames: { actions: { r: 'a' } } }), TypeError, /^options\.renames\.actions\.r must be an object/],
    [() => migrate('{}', config, { initialScore: true }), TypeError, /^options\.initialScore must be a number or 'mean'/],
    [() => migrate('{}', config, { initialScore: 'median' }), TypeError, /^options\.initialScore must be a number or 'mean'/],
    [() => migrate('{}', config, { initialScore: Number.NaN }), RangeError, /^options\.initialScore must be a finite number/],
  ];
  const evaluateCases = [
    [[5], TypeError, /^log must be a string/],
    [['log.jsonl', { candidates: {} }], TypeError, /^options\.candidates must be an array/],
    [['log.jsonl', { grid: { temperature: [0.1, Infinity] } }], RangeError, /^options\.grid holds Infinity/],
    [['log.jsonl', { seeds: 0 }], RangeError, /^options\.seeds must be an integer from 1/],
    [['log.jsonl', { seeds: 2.5 }], RangeError, /^options\.seeds/],
    [['log.jsonl', { jobs: -1 }], RangeError, /^options\.jobs must be an integer from 0/],
    [['log.jsonl', { jobs: '2' }], TypeError, /^options\.jobs/],
  ];
  for (const [run, kind, message] of cases) {
    assert.throws(run, (error) => error instanceof kind && message.test(error.message), run.toString());
  }
  // evaluateSync throws; evaluate rejects its Promise with the same error.
  for (const [args, kind, message] of evaluateCases) {
    const expected = (error) => error instanceof kind && message.test(error.message);
    assert.throws(() => evaluateSync(...args), expected, JSON.stringify(args));
    await assert.rejects(evaluate(...args), expected, JSON.stringify(args));
  }
});

test('a refusal of the tools throws EngineError with their message', { skip: !toolsBuilt && 'no libbv_tools' }, async () => {
  // Neither text is a document the tools take, whether or not they are built.
  const refused = (error) => error instanceof EngineError && error.message.length > 0 && error.kind === null;
  const missing = path.join(os.tmpdir(), 'no-such-bv-log');
  for (const run of [() => migrate('not a snapshot', '{}'), () => evaluateSync(missing)]) {
    assert.throws(run, refused, run.toString());
  }
  await assert.rejects(evaluate(missing), refused);
});

test('migrate reads files through the path options and never takes text for a path', { skip: !toolsBuilt && 'no libbv_tools' }, () => {
  const engine = new Engine(LEARNING);
  train(engine, 2);
  const before = snapshotText(engine);
  engine.close();
  const folder = fs.mkdtempSync(path.join(os.tmpdir(), 'bv-node-migrate-'));
  const snapshotFile = path.join(folder, 'old.json');
  const configFile = path.join(folder, 'config.json');
  fs.writeFileSync(snapshotFile, before);
  fs.writeFileSync(configFile, JSON.stringify(LEARNING));
  for (const [snapshot, config, options] of [
    [undefined, undefined, { snapshotPath: snapshotFile, configPath: new URL(`file://${configFile}`) }],
    [null, LEARNING, { snapshotPath: snapshotFile }],
    [before, undefined, { configPath: configFile }],
  ]) {
    assert.equal(migrate(snapshot, config, options).snapshot, before, JSON.stringify(options));
  }
  // A path given as the snapshot is text: the tool refuses it as not JSON.
  assert.throws(() => migrate(snapshotFile, LEARNING), EngineError);
  assert.throws(() => migrate(undefined, LEARNING, { snapshotPath: path.join(folder, 'none.json') }), { code: 'ENOENT' });
  assert.throws(() => migrate(before, undefined, { configPath: folder }), { code: 'EISDIR' });
  fs.writeFileSync(configFile, Buffer.from([0x7b, 0xff, 0x7d]));
  assert.throws(() => migrate(before, undefined, { configPath: configFile }), /options\.configPath .* is not UTF-8 text/);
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

test('renames carry the learning of each kind, and refusals come back with the tool\'s message', { skip: !toolsBuilt && 'no libbv_tools' }, (t) => {
  const engine = new Engine(LEARNING);
  train(engine, 3);
  const learned = engine.inspect().cells;
  const before = snapshotText(engine);
  engine.close();
  const renamed = { ...LEARNING, roles: [{ id: 'pick', actions: ['xx', 'y', 'z'] }, { ...LEARNING.roles[1], id: 'side' }] };
  const renames = { roles: { other: 'side' }, contexts: { morning: 'evening', evening: 'morning' }, actions: { pick: { x: 'xx' } } };
  const result = unlessUnbuilt(t, () => migrate(before, renamed, { renames }));
  if (result === null) return;
  const oldNames = { side: 'other', morning: 'evening', evening: 'morning', xx: 'x' };
  const target = new Engine(renamed);
  const cells = target.restore(result.snapshot).cells;
  target.close();
  for (const cell of cells) {
    const [role, context, action] = [cell.role, cell.context, cell.action].map((name) => oldNames[name] ?? name);
    const old = learned.find((c) => c.role === role && c.context === context && c.action === action);
    assert.deepEqual({ score: cell.score, samples: cell.samples }, { score: old.score, samples: old.samples }, JSON.stringify(cell));
  }
  assert.deepEqual(result.report.cells, { added: 0, dropped: 0, kept: 10, renamed: 10 });

  assert.throws(() => migrate(before, LEARNING, { renames: { contexts: { noon: 'evening' } } }), {
    name: 'EngineError',
    message: 'rename `context:noon=evening`: the old snapshot has no context `noon`',
  });
  const fresh = new Engine(LEARNING);
  const freshText = snapshotText(fresh);
  fresh.close();
  const wider = { ...LEARNING, roles: [{ id: 'pick', actions: ['x', 'y', 'z', 'w'] }, LEARNING.roles[1]] };
  assert.throws(() => migrate(freshText, wider, { initialScore: 0.5 }), {
    name: 'EngineError',
    message: /^the initial score needs 2 pseudo-samples .* a snapshot at encounter 0 may hold at most 0 x 4096 = 0 samples/,
  });
});

test('the catalogue change gives what the command gives, the new action among its peers', { skip: !toolsBuilt && 'no libbv_tools' }, (t) => {
  const data = path.join(__dirname, '..', '..', '..', 'tools', 'tests', 'data');
  const old = fs.readFileSync(path.join(data, 'catalogue.snapshot'), 'utf8');
  const config = fs.readFileSync(path.join(data, 'catalogue_new.json'), 'utf8');
  const result = unlessUnbuilt(t, () => migrate(old, config, { renames: { contexts: { night: 'late_night' } }, initialScore: 'mean' }));
  if (result === null) return;
  assert.equal(`${result.snapshot}\n`, fs.readFileSync(path.join(data, 'catalogue_migrated.expected'), 'utf8'));
  assert.deepEqual(result.report, JSON.parse(fs.readFileSync(path.join(data, 'catalogue_report.expected'), 'utf8')));
  const engine = new Engine(config);
  const cells = engine.restore(result.snapshot).cells;
  engine.close();
  for (const context of ['morning', 'afternoon', 'evening', 'late_night']) {
    const pair = cells.filter((c) => c.role === 'headline' && c.context === context);
    const peers = pair.filter((c) => c.action !== 'science').map((c) => c.probability);
    const science = pair.find((c) => c.action === 'science');
    assert.ok(Math.min(...peers) <= science.probability && science.probability <= Math.max(...peers), context);
  }
});

test('evaluate reads a log the binding wrote and answers alike for any number of threads', { skip: !toolsBuilt && 'no libbv_tools' }, async (t) => {
  const file = path.join(fs.mkdtempSync(path.join(os.tmpdir(), 'bv-node-evaluate-')), 'log.jsonl');
  const engine = new Engine(LEARNING, { log: file });
  train(engine, 20);
  engine.close();
  const one = unlessUnbuilt(t, () => evaluateSync(file, { seeds: 2, jobs: 1 }));
  if (one === null) return;
  assert.equal(typeof one, 'object');
  assert.deepEqual(await evaluate(new URL(`file://${file}`), { seeds: 2, jobs: 3 }), one);
  const grid = await evaluate(file, { grid: { temperature: [0.3, 1] }, seeds: 2, jobs: 2 });
  assert.equal(typeof grid, 'object');
  assert.ok(['pick', 'indistinguishable', 'no_candidate'].includes(grid.verdict.kind));
  assert.equal(grid.verdict.pick !== null, grid.verdict.kind === 'pick');
  assert.equal(grid.candidates.filter((candidate) => candidate.reference).length, 1);
  // The system would read the path only up to the NUL: another file.
  assert.throws(() => evaluateSync(`${file}\u0000/other`, { seeds: 1 }), {
    message: 'invalid evaluate request: "log" must be a path without a NUL byte',
  });
});

test('evaluate runs off the event loop', { skip: !toolsBuilt && 'no libbv_tools' }, () => {
  const folder = fs.mkdtempSync(path.join(os.tmpdir(), 'bv-node-evaluate-'));
  const file = path.join(folder, 'log.jsonl');
  const engine = new Engine(LEARNING, { log: file });
  train(engine, 5);
  engine.close();
  // The log reaches the evaluation through a pipe that the same thread fills
  // only when its event loop turns: an evaluation that held the loop would
  // wait for it forever. In a process of its own, so that such a wait ends
  // as a failure, not as a runner that never finishes.
  const pipe = path.join(folder, 'log.fifo');
  execFileSync('mkfifo', [pipe]);
  const script = `
    const fs = require('node:fs');
    const { evaluate } = require(${JSON.stringify(require.resolve('@bv-engine/bv'))});
    const report = evaluate(${JSON.stringify(pipe)}, { seeds: 1, jobs: 1 });
    fs.promises.writeFile(${JSON.stringify(pipe)}, fs.readFileSync(${JSON.stringify(file)}))
      .then(() => report)
      .then((data) => process.stdout.write(JSON.stringify(data)));
  `;
  const child = spawnSync(process.execPath, ['-e', script], { encoding: 'utf8', timeout: 120000 });
  assert.equal(child.signal, null, 'the evaluation held the event loop');
  assert.equal(child.status, 0, child.stderr);
  const expected = evaluateSync(file, { seeds: 1, jobs: 1 });
  assert.equal(child.stdout.replaceAll(pipe, file), JSON.stringify(expected));
});
