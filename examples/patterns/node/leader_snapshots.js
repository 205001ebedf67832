'use strict';
// Several workers sharing a leader's snapshots, with the Node binding
// (docs/patterns.md, pattern 3; engine_per_worker.c is the same pattern in C).
//
// Each worker thread owns an engine: no lock, no call waits on another. The
// main thread's engine is the leader and learns from its own share of the
// traffic; at every round its snapshot is posted to every worker, which
// restores it. Engines restored from one snapshot carry one generator state
// and would choose alike, so each worker is given an "rng_state" of its own
// (16 hexadecimal digits, any value is valid). Decision ids continue from the
// snapshot in every engine, so they repeat across workers: feedback is routed
// by (worker, id), here by answering in the worker that decided.
//
// Claims checked: after each restore a worker's cells are the leader's; a
// worker's own learning since is replaced at the next restore; two engines
// restored with the same state choose alike, with their own states they do
// not; every worker answered each of its own decisions.
// Prints one line per claim and exits with status 1 when one does not hold.

const { Worker, isMainThread, parentPort } = require('node:worker_threads');
const { Engine } = require('@bv-engine/bv');

const WORKERS = 3;
const ROUNDS = 4;
const ENCOUNTERS = 100;
const ACTIONS = ['a', 'b', 'c'];
const REWARD = { a: 0.2, b: 1, c: -0.5 };
const CONFIG = {
  seed: 8,
  roles: [{ id: 'ranker', actions: ACTIONS }],
  contexts: ['any'],
  learning_rate: 0.2,
  exploration: 0.1,
  temperature: 0.1,
  decay: 0,
  max_update: 0.2,
};

// Two decisions per encounter, each answered by the engine that made it.
function serve(engine, encounters) {
  let answered = 0;
  for (let e = 0; e < encounters; e += 1) {
    for (let k = 0; k < 2; k += 1) {
      const decision = engine.choose('ranker', 'any', ACTIONS);
      engine.feedback(decision.decision_id, REWARD[decision.action] * ((e % 7) / 7));
      answered += 1;
    }
    engine.commit();
  }
  return answered;
}

const cells = (engine) => JSON.stringify(engine.inspect().cells.map((c) => [c.action, c.score, c.samples]));

// A worker: restores each snapshot it is sent, tells its cells, serves a
// round and tells its cells again.
function workerMain() {
  const engine = new Engine(CONFIG);
  let answered = 0;
  parentPort.on('message', ({ snapshot, done }) => {
    if (done) {
      engine.close();
      parentPort.postMessage({ answered });
      parentPort.close();
      return;
    }
    engine.restore(snapshot);
    const restored = cells(engine);
    answered += serve(engine, ENCOUNTERS);
    parentPort.postMessage({ restored, served: cells(engine) });
  });
}

function ask(worker, message) {
  return new Promise((resolve) => {
    worker.once('message', resolve);
    worker.postMessage(message);
  });
}

async function main() {
  const claims = {
    "after each restore every worker's cells are the leader's": true,
    "a worker's own learning is replaced at the next restore": true,
  };
  const leader = new Engine(CONFIG);
  const workers = Array.from({ length: WORKERS }, () => new Worker(__filename));
  for (let round = 0; round < ROUNDS; round += 1) {
    serve(leader, ENCOUNTERS);
    const snapshot = leader.snapshot();
    const learned = cells(leader);
    const answers = await Promise.all(
      workers.map((worker, i) =>
        ask(worker, { snapshot: { ...snapshot, rng_state: (round * WORKERS + i + 1).toString(16).padStart(16, '0') } }),
      ),
    );
    for (const { restored, served } of answers) {
      if (restored !== learned) claims["after each restore every worker's cells are the leader's"] = false;
      if (served === learned) claims["a worker's own learning is replaced at the next restore"] = false;
    }
  }
  const totals = await Promise.all(workers.map((worker) => ask(worker, { done: true })));
  claims['every worker answered each of its own decisions'] = totals.every(({ answered }) => answered === ROUNDS * ENCOUNTERS * 2);

  // One snapshot and one generator state: the same choices. Own states: others.
  const snapshot = leader.snapshot();
  leader.close();
  const engines = [snapshot, snapshot, { ...snapshot, rng_state: '00000000000000ff' }].map((s) => {
    const engine = new Engine(CONFIG);
    engine.restore(s);
    return engine;
  });
  const draws = engines.map((engine) => {
    const actions = Array.from({ length: 50 }, () => engine.choose('ranker', 'any', ACTIONS).action).join();
    engine.close();
    return actions;
  });
  claims['engines restored with one state choose alike; with their own, they do not'] = draws[0] === draws[1] && draws[0] !== draws[2];
  for (const [claim, holds] of Object.entries(claims)) console.log(`${holds ? 'yes' : 'NO '} ${claim}`);
  process.exitCode = Object.values(claims).every(Boolean) ? 0 : 1;
}

if (isMainThread) {
  main();
} else {
  workerMain();
}
