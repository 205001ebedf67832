'use strict';

const assert = require('node:assert/strict');
const { test } = require('node:test');
const { Engine } = require('@bv-engine/bv');
const { SMALL, WORKED_EXAMPLE } = require('./fixtures');

test('raw requests answer the worked example byte for byte', () => {
  const engine = new Engine(JSON.stringify(SMALL));
  for (const [request, response] of WORKED_EXAMPLE) {
    assert.equal(engine.request(request), response, request);
  }
  engine.close();
});

test('methods return the data of the worked example', () => {
  const [choose, feedback, snapshot, commit] = WORKED_EXAMPLE.map(([, response]) => JSON.parse(response));
  const engine = new Engine(SMALL);
  assert.deepEqual(engine.choose('r', 'c', ['b', 'a']), choose.data);
  assert.deepEqual(engine.feedback(1, 1, true), feedback.data);
  assert.throws(() => engine.snapshot(), { name: 'EngineError', message: snapshot.error });
  assert.deepEqual(engine.commit(), commit.data);
  engine.close();
});

test('each method sends the request it names', () => {
  // Twin engines: one driven by the methods, one by the raw requests.
  const steps = [
    [(e) => e.inspect(), '{"op":"inspect"}'],
    [(e) => e.age(3), '{"op":"age","steps":3}'],
    [
      (e) => e.choose('r', 'c', ['a', 'b'], { baseline: true }),
      '{"op":"choose","role":"r","context":"c","allowed":["a","b"],"baseline":true}',
    ],
    [(e) => e.feedback(1, 0.25, false), '{"op":"feedback","decision_id":1,"reward":0.25,"observed":false}'],
    [(e) => e.choose('r', 'c', ['a']), '{"op":"choose","role":"r","context":"c","allowed":["a"]}'],
    [(e) => e.feedback(2, -0.75), '{"op":"feedback","decision_id":2,"reward":-0.75,"observed":true}'],
    [(e) => e.commit(), '{"op":"commit"}'],
    [(e) => e.snapshot(), '{"op":"snapshot"}'],
  ];
  const driven = new Engine(SMALL);
  const raw = new Engine(SMALL);
  for (const [method, request] of steps) {
    assert.deepEqual(method(driven), JSON.parse(raw.request(request)).data, request);
  }
  driven.close();
  raw.close();
});

test('the configuration may be given in any of its forms', () => {
  const forms = [
    SMALL,
    JSON.stringify(SMALL),
    [0, [['r', ['a', 'b']]], ['c'], 0.5, 0, 1, 0, 1],
  ];
  const inspections = forms.map((config) => {
    const engine = new Engine(config);
    const inspection = engine.request('{"op":"inspect"}');
    engine.close();
    return inspection;
  });
  assert.equal(new Set(inspections).size, 1);
});
