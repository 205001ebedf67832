'use strict';

const assert = require('node:assert/strict');
const { test } = require('node:test');
const { Engine, EngineError } = require('bv');
const { SMALL } = require('./fixtures');

// Checks that `run` throws an EngineError carrying exactly `message`.
function assertRefused(run, message) {
  assert.throws(run, (error) => {
    assert.ok(error instanceof EngineError, `not an EngineError: ${error}`);
    assert.ok(error instanceof Error);
    assert.equal(error.name, 'EngineError');
    assert.equal(error.message, message);
    return true;
  });
}

test('a refused configuration throws EngineError with the last error text', () => {
  const cases = [
    ['{"seed":7}', 'invalid config JSON: missing field `roles` at line 1 column 10'],
    ['', 'invalid config JSON: EOF while parsing a value at line 1 column 0'],
    [{ ...SMALL, learning_rate: 0 }, 'learning_rate must be positive'],
    [{ ...SMALL, seed: 2 ** 53 }, 'seed must be a JavaScript-safe nonnegative integer'],
  ];
  for (const [config, message] of cases) {
    assertRefused(() => new Engine(config), message);
  }
});

test('a refused request throws EngineError with the response error unchanged', () => {
  const cases = [
    [(e) => e.choose('nobody', 'c', ['a']), 'unknown role or context'],
    [(e) => e.choose('r', 'c', ['x']), 'allowed mask contains an unknown action'],
    [(e) => e.feedback(99, 1), 'unknown, stale or already consumed decision'],
    [(e) => e.feedback(undefined, 1), 'invalid request: invalid type: null, expected u64'],
    [(e) => e.feedback(1.5, 1), 'invalid request: invalid type: floating point `1.5`, expected u64'],
    [(e) => e.age(0), 'age steps must be in 1..100'],
    [(e) => e.restore('{}'), 'invalid request: missing field `version`'],
    [
      (e) => {
        e.choose('r', 'c', ['a']);
        return e.snapshot();
      },
      'snapshot requires a clean encounter boundary; commit first',
    ],
  ];
  for (const [run, message] of cases) {
    const engine = new Engine(SMALL);
    assertRefused(() => run(engine), message);
    engine.close();
  }
});

test('request() returns an error response as text instead of throwing', () => {
  const engine = new Engine(SMALL);
  assert.equal(engine.request('{"op" 1}'), '{"error":"invalid request: expected `:` at line 1 column 7","ok":false}');
  engine.close();
});

test('values that cannot reach the library throw before it is called', () => {
  const cases = [
    [() => new Engine(7), TypeError],
    [() => new Engine(null), TypeError],
    [() => new Engine('{"seed":0}\0'), TypeError],
    [(e) => e.request(5), TypeError],
    [(e) => e.request('{"op":"inspect"}\0trailing'), TypeError],
    [(e) => e.restore(42), TypeError],
    [(e) => e.feedback(1, Number.NaN), RangeError],
    [(e) => e.age(Infinity), RangeError],
  ];
  const engine = new Engine(SMALL);
  for (const [run, kind] of cases) {
    assert.throws(() => run(engine), kind, run.toString());
  }
  // Nothing reached the engine: it is still at its first decision.
  assert.equal(engine.choose('r', 'c', ['a']).decision_id, 1);
  engine.close();
});
