'use strict';

const assert = require('node:assert/strict');
const { test } = require('node:test');
const { Engine } = require('@bv-engine/bv');
const { LEARNING, SMALL, train } = require('./fixtures');

// The "data" text of a success response, exactly as the library wrote it.
function dataText(response) {
  const prefix = '{"data":';
  const suffix = ',"ok":true}';
  assert.ok(response.startsWith(prefix) && response.endsWith(suffix), response);
  return response.slice(prefix.length, -suffix.length);
}

test('a snapshot, as an object or as text, carries the learned state to another engine', () => {
  const probe = '{"op":"choose","role":"pick","context":"evening","allowed":["x","y","z"]}';
  for (const form of ['object', 'text']) {
    const source = new Engine(LEARNING);
    train(source, 4);
    const snapshotText = dataText(source.request('{"op":"snapshot"}'));
    const target = new Engine(LEARNING);

    const restored = target.restore(form === 'object' ? source.snapshot() : snapshotText);
    assert.deepEqual(restored, source.inspect());
    assert.equal(dataText(target.request('{"op":"snapshot"}')), snapshotText);
    // The generator's state came along: both engines decide alike from here.
    assert.equal(target.request(probe), source.request(probe));
    source.close();
    target.close();
  }
});

test('decision ids beyond 32 bits stay exact', () => {
  // 2^53 - 2 is the largest id the library issues.
  for (const first of [2 ** 32 + 5, 2 ** 53 - 3]) {
    const engine = new Engine(SMALL);
    const snapshot = engine.snapshot();
    snapshot.next_decision_id = first;
    engine.restore(snapshot);

    const decision = engine.choose('r', 'c', ['a', 'b']);
    assert.equal(decision.decision_id, first);
    assert.deepEqual(engine.feedback(decision.decision_id, 0.5), { accepted: true });
    const next = engine.choose('r', 'c', ['a', 'b']);
    assert.equal(next.decision_id, first + 1);
    assert.deepEqual(engine.feedback(BigInt(first + 1), -0.5), { accepted: true }, 'a bigint id');

    const samples = engine.commit().cells.reduce((sum, cell) => sum + cell.samples, 0);
    assert.equal(samples, 2);
    assert.equal(engine.snapshot().next_decision_id, first + 2);
    engine.close();
  }
});
