'use strict';
// Time per request of choose + feedback through the Node binding, without a
// log and with a decision log to a file (written by libbv_tools, which the
// addon loads), beside its floor: the host's own JSON encode and decode of
// the same documents plus an empty call into the addon, and the same
// requests sent as ready texts.
//
//   node bench/node_binding.js [--quick]
//
// The addon is found as the package finds it (BV_NODE_ADDON, or a build
// folder of this tree). Each figure is the best of several rounds, halved
// per request as the C benchmarks report it (bench/requests_bench.cpp,
// choose_feedback/2: one role of two actions, one context, a commit every
// 4000 decisions, inside the timing).

const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { Engine } = require(path.join(__dirname, '..', 'bindings', 'node'));
const { addon } = require(path.join(__dirname, '..', 'bindings', 'node', 'lib', 'addon'));

const quick = process.argv.includes('--quick');
const ROUNDS = quick ? 1 : 7;
const PAIRS = quick ? 20000 : 300000;
const COMMIT_EVERY = 4000;

const CONFIG = {
  seed: 1,
  roles: [{ id: 'keeper', actions: ['left', 'right'] }],
  contexts: ['calm'],
  learning_rate: 0.3,
  exploration: 0.1,
  temperature: 0.5,
  decay: 0.01,
  max_update: 0.5,
};
const ALLOWED = ['left', 'right'];

// The best nanoseconds per pair of `run(pairs)` over the rounds.
function best(run) {
  run(Math.min(PAIRS, 20000)); // warm up the compiler
  let fastest = Infinity;
  for (let round = 0; round < ROUNDS; round += 1) {
    const start = process.hrtime.bigint();
    run(PAIRS);
    fastest = Math.min(fastest, Number(process.hrtime.bigint() - start) / PAIRS);
  }
  return fastest;
}

// choose + feedback pairs on an engine; without a log and with one, in
// alternate rounds, so that the machine's load weighs on both alike.
function bindings(logFile) {
  const plain = new Engine(CONFIG);
  const logged = new Engine(CONFIG, { log: logFile });
  let accepted = 0;
  const pairsOf = (engine) => (count) => {
    for (let i = 1; i <= count; i += 1) {
      const decision = engine.choose('keeper', 'calm', ALLOWED);
      if (engine.feedback(decision.decision_id, 0.5).accepted) accepted += 1;
      if (i % COMMIT_EVERY === 0) engine.commit();
    }
  };
  const runs = [pairsOf(plain), pairsOf(logged)];
  const fastest = [Infinity, Infinity];
  for (const run of runs) run(Math.min(PAIRS, 20000)); // warm up the compiler
  for (let round = 0; round < ROUNDS; round += 1) {
    runs.forEach((run, which) => {
      const start = process.hrtime.bigint();
      run(PAIRS);
      fastest[which] = Math.min(fastest[which], Number(process.hrtime.bigint() - start) / PAIRS);
    });
  }
  plain.close();
  logged.close();
  if (accepted === 0) throw new Error('no feedback was accepted');
  return fastest;
}

// The texts the binding sends and receives, through the host's own JSON.
function floor() {
  const engine = new Engine(CONFIG);
  const decisionText = engine.request('{"op":"choose","role":"keeper","context":"calm","allowed":["left","right"]}');
  const feedbackText = engine.request(
    `{"op":"feedback","decision_id":${JSON.parse(decisionText).data.decision_id},"reward":0.5,"observed":true}`,
  );
  engine.close();
  const native = addon();
  let sink = 0;
  const pairs = best((count) => {
    for (let i = 1; i <= count; i += 1) {
      sink += JSON.stringify({ op: 'choose', role: 'keeper', context: 'calm', allowed: ALLOWED }).length;
      native.ping();
      const decision = JSON.parse(decisionText).data;
      sink += JSON.stringify({ op: 'feedback', decision_id: decision.decision_id, reward: 0.5, observed: true }).length;
      native.ping();
      if (JSON.parse(feedbackText).data.accepted) sink += 1;
    }
  });
  if (sink === 0) throw new Error('unreachable');
  return pairs;
}

// Ready texts straight into the addon: the engine and the crossing alone.
function texts() {
  const native = addon();
  const handle = native.open(JSON.stringify(CONFIG));
  const choose = '{"op":"choose","role":"keeper","context":"calm","allowed":["left","right"]}';
  const first = JSON.parse(native.request(handle, choose)).data.decision_id;
  native.request(handle, '{"op":"commit"}');
  let next = first + 1;
  const pairs = best((count) => {
    for (let i = 1; i <= count; i += 1) {
      native.request(handle, choose);
      native.request(handle, `{"op":"feedback","decision_id":${next},"reward":0.5,"observed":true}`);
      next += 1;
      if (i % COMMIT_EVERY === 0) native.request(handle, '{"op":"commit"}');
    }
  });
  native.close(handle);
  return pairs;
}

function report(name, pairs) {
  console.log(`${name.padEnd(58)} ${(pairs / 2).toFixed(0).padStart(6)} ns a request`);
}

console.log(`node ${process.version}, ${PAIRS} choose + feedback pairs, best of ${ROUNDS}`);
const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'bv-bench-'));
const [plain, logged] = bindings(path.join(dir, 'bench.jsonl'));
fs.rmSync(dir, { recursive: true });
report('binding: engine.choose + engine.feedback', plain);
report('binding, with a log', logged);
console.log(`${'the log costs'.padEnd(58)} ${((logged / plain - 1) * 100).toFixed(1).padStart(6)} %`);
report('floor: JSON.stringify + JSON.parse + an empty addon call', floor());
report('ready texts through addon.request (engine + crossing)', texts());
