'use strict';
// The kinds of EngineError, from the table the bindings share, and the hint
// after a snapshot of another configuration.

const assert = require('node:assert/strict');
const { test } = require('node:test');
const { Engine, EngineError } = require('@bv-engine/bv');
const { kindOf, table } = require('../lib/error_kinds');
const { LEARNING, SMALL, train } = require('./fixtures');

const toolsBuilt = process.env.BV_NODE_TESTS_WITHOUT_TOOLS !== '1';

test('every pattern of the table gives its own kind, filled-in parts matched by pattern', () => {
  for (const [kind, patterns] of Object.entries(table())) {
    for (const text of patterns) assert.equal(kindOf(text.replaceAll('{}', 'x y`z`')), kind, text);
  }
  assert.equal(kindOf('invalid request: trailing characters at line 1 column 17'), 'invalid_request');
  for (const message of ['', 'unknown role', 'unknown role or context!', 'invalid request: ']) {
    assert.equal(kindOf(message), null, message);
  }
});

test('refusals carry the kind of their message', () => {
  const engine = new Engine(SMALL);
  const decision = engine.choose('r', 'c', ['a', 'b']);
  engine.commit();
  const cases = [
    [() => engine.feedback(decision.decision_id, 1), 'decision_not_pending'],
    [() => engine.choose('x', 'c', ['a']), 'unknown_role_or_context'],
    [() => engine.age(0), 'invalid_steps'],
    [() => engine.restore('{"version":1}'), 'invalid_request'],
    [() => new Engine({ ...SMALL, contexts: [] }), 'invalid_config'],
    [() => engine.choose('r', 'c', ['a']) && engine.snapshot(), 'not_at_boundary'],
  ];
  for (const [run, kind] of cases) {
    assert.throws(run, (error) => error instanceof EngineError && error.kind === kind && error.hint === null, kind);
  }
  engine.close();
});

test('a snapshot of another configuration gets a hint after the library message', { skip: !toolsBuilt && 'no libbv_tools' }, () => {
  const trained = new Engine(LEARNING);
  train(trained, 2);
  const snapshot = trained.snapshot();
  trained.close();
  const other = new Engine({ ...LEARNING, seed: 7, learning_rate: 0.2, roles: [...LEARNING.roles, { id: 'extra', actions: ['e'] }] });
  const hint =
    "the snapshot's configuration differs in its roles (added: extra) and parameters (seed, learning_rate); " +
    'bv-migrate carries what it learned over to this configuration';
  for (const form of [snapshot, JSON.stringify(snapshot)]) {
    assert.throws(() => other.restore(form), {
      name: 'EngineError',
      kind: 'snapshot_config_mismatch',
      hint,
      message: `snapshot configuration does not match engine; ${hint}`,
    });
  }
  other.close();
});
