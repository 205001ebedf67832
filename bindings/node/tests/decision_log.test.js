'use strict';

const assert = require('node:assert/strict');
const { spawnSync } = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { test } = require('node:test');
const { Engine, evaluateSync, migrate } = require('@bv-engine/bv');
const { LEARNING, MOST_WAITING, SMALL, WORKED_EXAMPLE, sameBuild, train } = require('./fixtures');

function scratchFile(name) {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'bv-node-log-'));
  return path.join(dir, name);
}

const read = (file) => fs.readFileSync(file, 'utf8');

test('the log holds the header and each request that reached the engine, as the format says', () => {
  const file = scratchFile('log.jsonl');
  // Line breaks between tokens, in the configuration and in a request.
  const config = JSON.stringify(SMALL, null, 1).replace(/\n/g, '\r\n');
  const engine = new Engine(config, { log: file });
  const header = `{"seq":1,"bv_log":2,"run":1,"library":{"build":"0000000000000000","version":"1.0.0"},"config":${config.replace(/[\r\n]/g, ' ')}}\n`;
  assert.equal(sameBuild(read(file)), header, 'the header at creation');

  // Each request with its response and its line in the log, if any.
  const [choose, feedback, snapshot, commit] = WORKED_EXAMPLE;
  const sent = [
    [...choose, '"decision":{"action":"b","baseline":false,"id":1,"probabilities":[0.5,0.5]}'],
    [...feedback, '"ok":true'],
    [...snapshot, '"error":"snapshot requires a clean encounter boundary; commit first"'],
    [...commit, '"ok":true'],
    ['{"op" 1}', '{"error":"invalid request: expected `:` at line 1 column 7","ok":false}', null],
    [`{"op":"inspect"}${' '.repeat(2 * 1024 * 1024)}`, '{"error":"request exceeds 2 MiB","ok":false}', null],
    ['{"op":"choose","role":"nobody",\n"context":"c","allowed":["a"]}', '{"error":"unknown role or context","ok":false}', '"error":"unknown role or context"'],
  ];
  let expected = header;
  let seq = 1;
  for (const [request, response, line] of sent) {
    assert.equal(engine.request(request), response, 'the log never changes a response');
    if (line !== null) expected += `{"seq":${++seq},"request":${request.replace(/\n/g, ' ')},${line}}\n`;
  }
  assert.throws(() => engine.request('{"op":"inspect"}\0'), TypeError); // never reached the engine
  engine.close();
  assert.equal(sameBuild(read(file)), expected);
});

test('lines are written at each successful commit, at close, and without a commit once 256 wait', () => {
  const file = scratchFile('log.jsonl');
  const engine = new Engine(SMALL, { log: file });
  const lines = () => read(file).split('\n').length - 1;
  const decision = engine.choose('r', 'c', ['a', 'b']);
  engine.feedback(decision.decision_id, 1);
  engine.commit();
  assert.equal(lines(), 4);
  engine.choose('r', 'c', ['a']);
  engine.request('["commit"]'); // the array form is a commit too
  assert.equal(lines(), 6);
  // No commit: the file holds all but at most 255 lines at any time, each whole.
  for (let i = 1; i <= 1000; i += 1) {
    engine.inspect();
    const text = read(file);
    assert.ok(text.endsWith('\n'), 'only whole lines reach the file');
    assert.ok(lines() >= 6 + i - MOST_WAITING, `after ${i} inspections the file has ${lines()} lines`);
  }
  engine.close();
  assert.equal(lines(), 1006);
  engine.close();
  assert.equal(lines(), 1006, 'a second close writes nothing');
});

test('methods and request() of the same texts write the same log; a log is appended to', () => {
  const file = scratchFile('methods.jsonl');
  fs.writeFileSync(file, 'kept\n');
  const methods = new Engine(LEARNING, { log: file, logCells: true });
  train(methods, 3);
  methods.age(2);
  methods.restore(methods.snapshot());
  methods.close();

  // The requests of the methods, read back from the log and sent as text.
  const requests = read(file).split('\n').slice(2, -1).map((line) => {
    const end = line.lastIndexOf(',"response":');
    return line.slice(line.indexOf('"request":') + '"request":'.length, end);
  });
  const rawFile = scratchFile('raw.jsonl');
  const raw = new Engine(JSON.stringify(LEARNING), { log: rawFile, logCells: true });
  for (const request of requests) raw.request(request);
  raw.close();
  assert.equal(`kept\n${read(rawFile)}`, read(file));
});

test('logging changes no response', () => {
  const answers = (options) => {
    const engine = new Engine(LEARNING, options);
    const out = [];
    for (let i = 0; i < 30; i += 1) {
      out.push(engine.request('{"op":"choose","role":"pick","context":"morning","allowed":["x","z"]}'));
      out.push(engine.request(`{"op":"feedback","decision_id":${i + 1},"reward":0.25,"observed":true}`));
      if (i % 5 === 4) out.push(engine.request('{"op":"commit"}'));
    }
    engine.close();
    return out;
  };
  assert.deepEqual(answers({ log: scratchFile('log.jsonl') }), answers(undefined));
});

test('a failed write throws: at creation, and at a commit', () => {
  assert.throws(() => new Engine(SMALL, { log: '/dev/full' }), { code: 'ENOSPC' });
  assert.throws(() => new Engine(SMALL, { log: path.join(scratchFile('x'), 'missing', 'log') }), { code: 'ENOENT' });

  // A file size limit of one kilobyte lets the header through and stops the
  // lines of the first commits; the signal it raises is ignored, so the write fails.
  const file = scratchFile('limited.jsonl');
  const script = `
    const { Engine } = require(${JSON.stringify(require.resolve('@bv-engine/bv'))});
    const { LEARNING, train } = require(${JSON.stringify(require.resolve('./fixtures'))});
    const engine = new Engine(LEARNING, { log: ${JSON.stringify(file)} });
    try { train(engine, 3); } catch (error) { console.log(error.code); }
  `;
  const child = spawnSync('sh', ['-c', 'trap "" XFSZ; ulimit -f 2; exec "$0" -e "$1"', process.execPath, script], {
    encoding: 'utf8',
  });
  assert.equal(child.stdout, 'EFBIG\n', child.stderr);
});

test('lines still waiting when the process exits are written then', () => {
  const file = scratchFile('exit.jsonl');
  const script = `
    const { Engine } = require(${JSON.stringify(require.resolve('@bv-engine/bv'))});
    const engine = new Engine(${JSON.stringify(SMALL)}, { log: ${JSON.stringify(file)} });
    engine.choose('r', 'c', ['a']);
  `;
  const child = spawnSync(process.execPath, ['-e', script], { encoding: 'utf8' });
  assert.equal(child.status, 0, child.stderr);
  assert.equal(read(file).split('\n').length - 1, 2);
});

test('a catalogue change logs its migration: the options given to migrate() and its report', () => {
  const file = scratchFile('changed.jsonl');
  const first = new Engine(LEARNING, { log: file });
  train(first, 10);
  const snapshot = first.snapshot();
  first.close();
  const changed = { ...LEARNING, roles: [{ id: 'pick', actions: ['xx', 'y', 'z', 'w'] }, LEARNING.roles[1]] };
  const options = { renames: { actions: { pick: { x: 'xx' } } }, initialScore: 'mean', reseed: false };
  const migration = migrate(snapshot, changed, options);
  const lines = () => read(file).split('\n').filter((line) => line !== '').length;
  const before = lines();

  // Refused before the file is opened: no header is left behind.
  for (const [logMigration, error] of [
    [{ options: { initialScore: 2 }, report: migration.report }, RangeError],
    [{ options: { renames: { contexts: { '': 'evening' } } }, report: migration.report }, RangeError],
    [{ options: { initialScore: 'median' }, report: migration.report }, TypeError],
    [{ options, report: JSON.stringify(migration.report) }, TypeError],
    [{ options, report: [] }, TypeError],
    [{ options }, TypeError],
    [{ options, report: migration.report, snapshot: migration.snapshot }, TypeError],
    [migration, TypeError],
  ]) {
    assert.throws(() => new Engine(changed, { log: file, logMigration }), error, JSON.stringify(logMigration));
  }
  assert.throws(() => new Engine(changed, { logMigration: { options, report: migration.report } }), /needs options\.log/);
  assert.equal(lines(), before);

  const engine = new Engine(changed, { log: file, logMigration: { options, report: migration.report } });
  engine.restore(migration.snapshot);
  const decision = engine.choose('pick', 'morning', ['xx', 'w']);
  engine.feedback(decision.decision_id, 1);
  engine.commit();
  engine.close();
  const parsed = read(file).trimEnd().split('\n').map((line) => JSON.parse(line));
  assert.ok('bv_log' in parsed[before]);
  // The options as the migrate request carries them.
  assert.equal(read(file).split('\n')[before + 1],
    `{"seq":${before + 2},"migration":{"options":{"reseed":false,"renames":["action:pick/x=xx"],"initial_score":"mean"},` +
    `"report":${JSON.stringify(migration.report)}}}`);
  assert.deepEqual(parsed[before + 1].migration.report, migration.report);

  const run = evaluateSync(file, { seeds: 1, jobs: 1 }).log.runs[1];
  assert.deepEqual([run.line, run.start, run.migration_line, run.restore_line], [before + 1, 'changed', before + 2, before + 3]);
  assert.match(JSON.stringify(run.changes), /renamed `x` -> `xx`/);
});
