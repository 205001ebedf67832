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

test('the decision scanner reads every choose response as JSON.parse does', () => {
  let texts = 0;
  for (const config of CONFIGS) {
    const engine = new Engine(config);
    for (let round = 0; round < 40; round += 1) {
      for (let size = 1; size <= ACTIONS.length; size += 1) {
        const allowed = ACTIONS.slice(0, size).reverse();
        const request = { op: 'choose', role: 'r', context: 'c', allowed, baseline: round % 7 === 0 };
        const text = engine.request(request);
        assert.deepEqual(read.decision(text), JSON.parse(text).data, text);
        const { decision_id: id, action } = JSON.parse(text).data;
        engine.feedback(id, ACTIONS.indexOf(action) % 2 === 0 ? 1 : -1);
        texts += 1;
      }
      engine.commit();
    }
    engine.close();
  }
  assert.equal(texts, CONFIGS.length * 40 * ACTIONS.length);
});

test('texts of another shape go to JSON.parse, refusals throw EngineError', () => {
  const decision = { action: 'a', baseline: false, decision_id: 3, probabilities: [{ action: 'a', probability: 1 }] };
  const cases = [
    // Whitespace, another key order, an escape, a fraction in the id: not the library's shape.
    '{"data": {"action":"a","baseline":false,"decision_id":3,"probabilities":[{"action":"a","probability":1.0}]},"ok":true}',
    '{"data":{"baseline":false,"action":"a","decision_id":3,"probabilities":[{"action":"a","probability":1.0}]},"ok":true}',
    '{"data":{"action":"\\u0061","baseline":false,"decision_id":3,"probabilities":[{"action":"a","probability":1.0}]},"ok":true}',
    '{"data":{"action":"a","baseline":false,"decision_id":3,"probabilities":[{"action":"a","probability":1.0}]},"ok":true} ',
    '{"data":{"action":"a","baseline":false,"decision_id":3,"probabilities":[{"action":"a","probability":1e0}]},"ok":true}',
  ];
  for (const text of cases) assert.deepEqual(read.decision(text), decision, text);
  assert.throws(() => read.decision('{"data":{"action":"a","baseline":false'), SyntaxError);
  assert.throws(() => read.decision('{"error":"unknown role or context","ok":false}'), {
    name: 'EngineError',
    message: 'unknown role or context',
  });
  assert.deepEqual(read.feedback('{"data":{"accepted":false},"ok":true}'), { accepted: false });
  assert.throws(() => read.feedback('{"error":"a \\"quoted\\" word","ok":false}'), (error) => {
    return error instanceof EngineError && error.message === 'a "quoted" word';
  });
});

test('decimals are read to the same double as Number reads them', () => {
  const texts = ['0.0', '1.0', '0.5', '0.3333333333333333', '0.37754066879814546', '0.1', '0.30000000000000004',
    '1e-7', '2.5e-7', '-0.0', '0.00001', '9007199254740991.0', '0.9999999999999999', '123456789012345.6'];
  for (const text of texts) {
    assert.ok(Object.is(read.decimal(`[${text}]`, 1, text.length + 1), Number(text)), text);
  }
});
