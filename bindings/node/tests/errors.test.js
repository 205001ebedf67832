'use strict';

const assert = require('node:assert/strict');
const { test } = require('node:test');
const { Engine, EngineError } = require('@bv-engine/bv');
const { chooseText, feedbackText } = require('../lib/request_text');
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
    [(e) => e.feedback(2 ** 53 - 1, 1), 'unknown, stale or already consumed decision'],
    [(e) => e.feedback(1, 1.5), 'reward must be finite and in [-1,1]'],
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

test('bad values throw in the binding, naming the argument, before reaching the library', () => {
  const cases = [
    [() => new Engine(7), TypeError, /^config must be/],
    [() => new Engine(null), TypeError, /^config must be/],
    [() => new Engine('{"seed":0}\0'), TypeError, /^config contains a NUL/],
    [() => new Engine({ ...SMALL, learning_rate: Number.NaN }), RangeError, /^config holds NaN at "learning_rate"/],
    [() => new Engine(SMALL, 'log.jsonl'), TypeError, /^options must be an object/],
    [() => new Engine(SMALL, { log: 3 }), TypeError, /^options\.log must be a path/],
    [(e) => e.request(5), TypeError, /^request must be/],
    [(e) => e.request('{"op":"inspect"}\0trailing'), TypeError, /^request contains a NUL/],
    [(e) => e.restore(42), TypeError, /^snapshot must be/],
    [(e) => e.choose(1, 'c', ['a']), TypeError, /^role must be a string/],
    [(e) => e.choose('r', null, ['a']), TypeError, /^context must be a string/],
    [(e) => e.choose('r', 'c', 'a'), TypeError, /^allowed must be an array of strings/],
    [(e) => e.choose('r', 'c', ['a', 2]), TypeError, /^allowed must be an array of strings; allowed\[1\]/],
    [(e) => e.choose('r', 'c', ['a'], { baseline: 1 }), TypeError, /^baseline must be a boolean/],
    [(e) => e.choose('r', 'c', ['a'], true), TypeError, /^options must be an object/],
    [(e) => e.feedback(1, Number.NaN), RangeError, /^reward must be a finite number/],
    [(e) => e.feedback(1, -Infinity), RangeError, /^reward must be a finite number/],
    [(e) => e.feedback(1, '0.5'), TypeError, /^reward must be a number/],
    [(e) => e.feedback(1, 0.5, 'yes'), TypeError, /^observed must be a boolean/],
    [(e) => e.feedback(undefined, 1), TypeError, /^decisionId must be an integer/],
    [(e) => e.feedback('1', 1), TypeError, /^decisionId must be an integer/],
    [(e) => e.feedback(1.5, 1), RangeError, /^decisionId must be an integer/],
    [(e) => e.feedback(-1, 1), RangeError, /^decisionId must be an integer/],
    [(e) => e.feedback(2 ** 53, 1), RangeError, /^decisionId must be an integer/],
    [(e) => e.feedback(-1n, 1), RangeError, /^decisionId must be an integer/],
    [(e) => e.feedback(2n ** 53n, 1), RangeError, /^decisionId must be an integer/],
    [(e) => e.age(Infinity), RangeError, /^steps must be an integer/],
    [(e) => e.age(2.5), RangeError, /^steps must be an integer/],
    [(e) => e.age('3'), TypeError, /^steps must be an integer/],
  ];
  const engine = new Engine(SMALL);
  for (const [run, kind, message] of cases) {
    assert.throws(() => run(engine), (error) => error instanceof kind && message.test(error.message), run.toString());
  }
  // Nothing reached the engine: it is still at its first decision.
  assert.equal(engine.choose('r', 'c', ['a']).decision_id, 1);
  engine.close();
});

test('request texts are JSON that reads back to the values given, escapes included', () => {
  const texts = ['plain', '', 'a"b', 'back\\slash', 'line\nfeed\r', 'tab\t', '\u0000\u0001\u001f', '\u007f', 'é€😀', '/'];
  for (const text of texts) {
    const written = chooseText(text, text, [text, 'x', text], text.length > 3);
    const read = JSON.parse(written);
    assert.deepEqual(read, { op: 'choose', role: text, context: text, allowed: [text, 'x', text], baseline: text.length > 3 });
  }
  assert.deepEqual(JSON.parse(chooseText('r', 'c', [])), { op: 'choose', role: 'r', context: 'c', allowed: [] });
  for (const [id, reward] of [[0, 0], [2 ** 53 - 1, -1], [12n, 1e-7], [7, 0.1 + 0.2], [1, -0.75]]) {
    assert.deepEqual(JSON.parse(feedbackText(id, reward, false)), {
      op: 'feedback', decision_id: Number(id), reward, observed: false,
    });
  }
});

test('texts of any length and script cross into the library and back intact', () => {
  const engine = new Engine(SMALL);
  // The library quotes a string it cannot take as steps; lengths around the
  // addon's first buffer (1024 bytes), with characters of one to four bytes.
  for (const unit of ['a', 'é', '€', '😀']) {
    for (let bytes = 1000; bytes <= 1040; bytes += 3) {
      const text = unit.repeat(Math.ceil(bytes / Buffer.byteLength(unit)));
      assert.equal(
        engine.request(`{"op":"age","steps":"${text}"}`),
        `{"error":"invalid request: invalid type: string \\"${text}\\", expected u32","ok":false}`,
      );
    }
  }
  engine.close();
});
