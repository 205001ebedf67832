'use strict';
// The decision log of the same configuration text and request texts is the
// same, byte for byte, from every host: bv-run, the Python binding and this one.

const assert = require('node:assert/strict');
const { spawnSync } = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { test } = require('node:test');
const { Engine } = require('@bv-engine/bv');
const { LEARNING } = require('./fixtures');

// Line breaks inside the configuration; requests of every kind, refused and
// unread ones among them, each on one line as bv-run reads them.
const CONFIG = `${JSON.stringify(LEARNING, null, 2)}\n`;
const REQUESTS = [
  '{"op":"choose","role":"pick","context":"morning","allowed":["x","y","z"]}',
  '["choose","pick","evening",["y","z"],true]',
  '{"op":"feedback","decision_id":1,"reward":0.5,"observed":true}',
  '{"op":"feedback","decision_id":2,"reward":-1,"observed":true}',
  '{"op":"feedback","decision_id":1,"reward":0.5,"observed":true}',
  '{"op":"choose","role":"pick","context":"noon","allowed":["x"]}',
  '{"op" "commit"}',
  '{"op":"commit"}',
  '{"op":"age","steps":2}',
  '{"op":"snapshot"}',
  '{ "op" : "inspect" }\r',
  '["commit"]',
];

function scratch() {
  return fs.mkdtempSync(path.join(os.tmpdir(), 'bv-node-same-log-'));
}

function nodeLog(dir) {
  const file = path.join(dir, 'node.jsonl');
  const engine = new Engine(CONFIG, { log: file });
  for (const request of REQUESTS) engine.request(request);
  engine.close();
  return fs.readFileSync(file);
}

// Runs another host; null when it has no log option yet.
function otherLog(dir, name, command, args, noLogOption, env = process.env) {
  const file = path.join(dir, `${name}.jsonl`);
  fs.writeFileSync(path.join(dir, 'config.json'), CONFIG);
  fs.writeFileSync(path.join(dir, 'requests.jsonl'), `${REQUESTS.join('\n')}\n`);
  const child = spawnSync(command, args(file), { cwd: dir, encoding: 'utf8', env });
  if (child.error) return null;
  if (child.status !== 0 && noLogOption.test(child.stderr)) return null;
  assert.equal(child.status, 0, child.stderr);
  return fs.readFileSync(file);
}

const BV_RUN = process.env.BV_RUN || path.resolve(__dirname, '..', '..', '..', 'build-test', 'tools', 'bv-run');
// The package as the build assembles it, its native module beside its sources.
const PYTHON_PACKAGE = process.env.BV_PYTHON_PACKAGE;
const PYTHON_SCRIPT = `
import sys, bv
with open("config.json", newline="") as config, open("requests.jsonl", newline="") as requests:
    engine = bv.Engine(config.read(), log=sys.argv[1])
    for line in requests.read().split("\\n")[:-1]:
        try:
            engine.request(line)
        except bv.EngineError:
            pass  # a refusal is logged all the same
    engine.close()
`;

test('bv-run writes the same log', (t) => {
  const dir = scratch();
  const log = otherLog(dir, 'bv-run', BV_RUN, (file) => ['--log', file, 'config.json', 'requests.jsonl'], /--log/);
  if (log === null) return t.skip('this bv-run writes no log');
  assert.equal(log.toString(), nodeLog(dir).toString());
});

test('the Python binding writes the same log', (t) => {
  const dir = scratch();
  // BV_LIBRARY, which the Python tests set too, names the libbv it loads.
  if (!PYTHON_PACKAGE) return t.skip('no Python binding built here');
  const env = { ...process.env, PYTHONPATH: PYTHON_PACKAGE, PYTHONDONTWRITEBYTECODE: '1' };
  const python = process.env.BV_PYTHON || 'python3';
  const noLog = /unexpected keyword argument 'log'|No module named/;
  const log = otherLog(dir, 'python', python, (file) => ['-c', PYTHON_SCRIPT, file], noLog, env);
  if (log === null) return t.skip('no Python binding with logs here');
  assert.equal(log.toString(), nodeLog(dir).toString());
});
