import assert from 'node:assert/strict';
import { createRequire } from 'node:module';
import { test } from 'node:test';
import { Client, Engine, EngineError, ServiceError, evaluate, migrate } from '@bv-engine/bv';

const require = createRequire(import.meta.url);

test('the ES module entry exports the same classes and functions as require()', () => {
  const commonjs = require('@bv-engine/bv');
  assert.equal(Engine, commonjs.Engine);
  assert.equal(EngineError, commonjs.EngineError);
  assert.equal(migrate, commonjs.migrate);
  assert.equal(evaluate, commonjs.evaluate);
  assert.equal(Client, commonjs.Client);
  assert.equal(ServiceError, commonjs.ServiceError);
  assert.throws(() => new Engine('{"seed":7}'), EngineError);
});
