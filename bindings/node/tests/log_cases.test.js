'use strict';
// The shared table of decision-log cases (tests/log_cases), and what a log
// keeps when a worker that writes it is terminated.

const assert = require('node:assert/strict');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { test } = require('node:test');
const { Worker } = require('node:worker_threads');
const { Engine } = require('@bv-engine/bv');
const { MOST_WAITING, SMALL, sameBuild } = require('./fixtures');

const CASES = process.env.BV_LOG_CASES || path.resolve(__dirname, '..', '..', '..', 'tests', 'log_cases');

function scratch() {
  return fs.mkdtempSync(path.join(os.tmpdir(), 'bv-node-log-cases-'));
}

test('the shared cases give the expected logs in both forms', (t) => {
  if (!fs.existsSync(path.join(CASES, 'requests.jsonl'))) return t.skip(`no table of cases at ${CASES}`);
  const config = fs.readFileSync(path.join(CASES, 'config.json'), 'utf8');
  // A text that is not UTF-8 reaches the engine as U+FFFD: refused by the
  // reader, it is left out as the original is.
  const requests = fs.readFileSync(path.join(CASES, 'requests.jsonl')).toString('utf8').split('\n').slice(0, -1);
  const dir = scratch();
  for (const [logCells, expected] of [[false, 'expected.jsonl'], [true, 'expected_cells.jsonl']]) {
    const file = path.join(dir, expected);
    const engine = new Engine(config, { log: file, logCells });
    for (const request of requests) engine.request(request);
    engine.close();
    assert.equal(sameBuild(fs.readFileSync(file, 'utf8')), fs.readFileSync(path.join(CASES, expected), 'utf8'), expected);
  }
});

test('a terminated worker loses at most the lines the flush rule lets wait', async () => {
  const file = path.join(scratch(), 'worker.jsonl');
  const script = `
    const { parentPort } = require('node:worker_threads');
    const { Engine } = require(${JSON.stringify(require.resolve('@bv-engine/bv'))});
    const engine = new Engine(${JSON.stringify(SMALL)}, { log: ${JSON.stringify(file)} });
    for (let calls = 1; calls <= 10000000; calls += 1) {
      engine.inspect();
      if (calls % 1000 === 0) parentPort.postMessage(calls);
    }
  `;
  const worker = new Worker(script, { eval: true });
  const answered = await new Promise((resolve, reject) => {
    worker.on('error', reject);
    worker.on('message', (calls) => {
      if (calls === 5000) worker.terminate().then(() => resolve(calls), reject);
    });
  });
  const lines = fs.readFileSync(file, 'utf8').split('\n');
  assert.equal(lines.pop(), '', 'the file ends with a whole line');
  for (const line of lines) JSON.parse(line);
  // The header and at least every answered inspection but those that may wait.
  assert.ok(lines.length >= 1 + answered - MOST_WAITING, `${lines.length} lines for ${answered} answered inspections`);
});
