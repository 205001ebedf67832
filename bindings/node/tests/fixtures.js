'use strict';
// Configurations and request sequences shared by the tests.

// One role with two actions in one context and no exploration: every step of
// an encounter on it is known exactly.
const SMALL = {
  seed: 0,
  roles: [{ id: 'r', actions: ['a', 'b'] }],
  contexts: ['c'],
  learning_rate: 0.5,
  exploration: 0,
  temperature: 1,
  decay: 0,
  max_update: 1,
};

// The README's worked example: each request with its exact response.
const WORKED_EXAMPLE = [
  [
    '{"op":"choose","role":"r","context":"c","allowed":["b","a"]}',
    '{"data":{"action":"b","baseline":false,"decision_id":1,"probabilities":[{"action":"a","probability":0.5},{"action":"b","probability":0.5}]},"ok":true}',
  ],
  ['{"op":"feedback","decision_id":1,"reward":1,"observed":true}', '{"data":{"accepted":true},"ok":true}'],
  ['{"op":"snapshot"}', '{"error":"snapshot requires a clean encounter boundary; commit first","ok":false}'],
  [
    '{"op":"commit"}',
    '{"data":{"cells":[{"action":"a","context":"c","probability":0.37754066879814546,"role":"r","samples":0,"score":0.0},{"action":"b","context":"c","probability":0.6224593312018546,"role":"r","samples":1,"score":0.5}],"encounter":1,"pending":0,"queued":0,"version":1},"ok":true}',
  ],
];

// Enough cells, exploration and decay for learned state worth carrying over.
const LEARNING = {
  seed: 42,
  roles: [
    { id: 'pick', actions: ['x', 'y', 'z'] },
    { id: 'other', actions: ['p', 'q'] },
  ],
  contexts: ['morning', 'evening'],
  learning_rate: 0.3,
  exploration: 0.1,
  temperature: 0.5,
  decay: 0.05,
  max_update: 0.5,
};

const REWARDS = { x: -0.5, y: 1, z: 0.25, p: 0.75, q: -1 };

/** Runs encounters on a LEARNING engine that reward some actions more than others. */
function train(engine, encounters) {
  for (let i = 0; i < encounters; i += 1) {
    for (const { id, actions } of LEARNING.roles) {
      for (const context of LEARNING.contexts) {
        for (let j = 0; j < 3; j += 1) {
          const decision = engine.choose(id, context, actions);
          engine.feedback(decision.decision_id, REWARDS[decision.action]);
        }
        engine.choose(id, context, actions, { baseline: true }); // never answered
      }
    }
    engine.commit();
  }
}

/** The log text with its headers' build id set to zeros, as the expected logs hold it. */
function sameBuild(log) {
  return log.replace(/^(\{"seq":\d+,"bv_log":2,"run":\d+,"library":\{"build":")[0-9a-f]{16}"/gm, '$10000000000000000"');
}

// The flush rule (docs/decision-log.md): a log's lines wait until 256 of them
// do, so at most 255 wait after any call.
const MOST_WAITING = 255;

module.exports = { LEARNING, MOST_WAITING, SMALL, WORKED_EXAMPLE, sameBuild, train };
