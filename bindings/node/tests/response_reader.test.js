'use strict';

const assert = require('node:assert/strict');
const { test } = require('node:test');
const { Engine, EngineError } = require('@bv-engine/bv');
const read = require('../lib/response_reader');

// Engines whose probabilities take every form the library writes: tiny ones
// in exponent notation (a temperature of 0.01), exact ones (1.0, 0.5), long
// ones of 17 digits, and masks of one action.
const ACTIONS = ['a', 'B-2', 'c_3', 'd', 'e', 'f', 'g', 'h'];
const CONFIGS = [0.01, 0.05, 1, 10].map((temperature, seed) => ({
  seed,
  roles: [{ id: 'r', actions: ACTIONS }],
  contexts: ['c'],
  learning_rate: 1,
  exploration: seed === 0 ? 0 : 0.01,
  temperature,
  decay: 0,
  max_update: 2,
}));

test('choose returns what JSON.parse reads from the same answer, for every form of probability', () => {
  let decisions = 0;
  for (const config of CONFIGS) {
    // Twins: one answers the methods, the other the same requests as text.
    const methods = new Engine(config);
    const texts = new Engine(config);
    for (let round = 0; round < 40; round += 1) {
      for (let size = 1; size <= ACTIONS.length; size += 1) {
        const allowed = ACTIONS.slice(0, size).reverse();
        const baseline = round % 7 === 0;
        const decision = methods.choose('r', 'c', allowed, { baseline });
        const expected = JSON.parse(texts.request({ op: 'choose', role: 'r', context: 'c', allowed, baseline })).data;
        assert.deepEqual(decision, expected);
        const reward = ACTIONS.indexOf(decision.action) % 2 === 0 ? 1 : -1;
        assert.deepEqual(methods.feedback(decision.decision_id, reward), texts.feedback(decision.decision_id, reward));
        decisions += 1;
      }
      assert.deepEqual(methods.commit(), texts.commit());
    }
    // An error answer in between leaves nothing of the last decision behind.
    assert.throws(() => methods.choose('r', 'nowhere', ['a']), { name: 'EngineError', message: 'unknown role or context' });
    assert.deepEqual(methods.choose('r', 'c', ['a']), JSON.parse(texts.request('["choose","r","c",["a"]]')).data);
    methods.close();
    texts.close();
  }
  assert.equal(decisions, CONFIGS.length * 40 * ACTIONS.length);
});

test('feedback answers are read, refusals throw EngineError with the message unescaped', () => {
  assert.deepEqual(read.feedback(false), { accepted: false });
  assert.deepEqual(read.feedback(true), { accepted: true });
  assert.deepEqual(read.feedback('{"data":{"accepted":true},"ok":true}'), { accepted: true });
  assert.throws(() => read.feedback('{"error":"a \\"quoted\\" word","ok":false}'), (error) => {
    return error instanceof EngineError && error.message === 'a "quoted" word';
  });
});
