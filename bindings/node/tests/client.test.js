'use strict';
// Client against a running bv-serve: the same answers as a local Engine, the
// same error kinds, batches, tokens, keep-alive, and a retry after a dropped
// connection that gets the first answer and decides nothing twice.

const assert = require('node:assert/strict');
const { after, before, describe, test } = require('node:test');
const { Client, Engine, EngineError, ServiceError } = require('@bv-engine/bv');
const { LEARNING, SMALL, train } = require('./fixtures');
const { SERVE, SKIP_MESSAGE, startProxy, startService } = require('./serve_fixture');

describe('Client', { skip: SERVE === undefined && SKIP_MESSAGE }, () => {
  let service;
  const clients = [];
  const client = (engine = 'small', options = undefined, url = service.url) => {
    const made = new Client(url, engine, options);
    clients.push(made);
    return made;
  };
  before(async () => {
    service = await startService({ learning: LEARNING, mirror: LEARNING, small: SMALL, crowded: LEARNING });
  });
  after(async () => {
    for (const made of clients) made.close();
    await service.stop();
  });

  test('answers as a local engine does, call for call', async () => {
    const engine = new Engine(LEARNING);
    const calls = [];
    const recorder = new Proxy(engine, {
      get: (target, name) => (...args) => {
        const result = target[name](...args);
        calls.push([name, args, result]);
        return result;
      },
    });
    train(recorder, 3);
    const remote = client('learning');
    for (const [name, args, result] of calls) assert.deepEqual(await remote[name](...args), result, name);
    assert.deepEqual(await remote.age(2), engine.age(2));
    assert.deepEqual(await remote.inspect(), engine.inspect());
    assert.equal(await remote.request('["inspect"]'), engine.request('["inspect"]'));
    assert.equal(await remote.request({ op: 'feedback', decision_id: 1, reward: 0 }),
      engine.request({ op: 'feedback', decision_id: 1, reward: 0 }));
    const snapshot = engine.snapshot();
    assert.deepEqual(await remote.snapshot(), snapshot);
    const mirror = client('mirror');
    assert.deepEqual(await mirror.restore(snapshot), engine.inspect());
    assert.deepEqual(await mirror.restore(JSON.stringify(snapshot)), engine.inspect());
    engine.close();
  });

  test('a refusal of the library keeps its kind and message', async () => {
    const engine = new Engine(SMALL);
    const remote = client();
    const cases = [
      ['feedback', [999999, 0.5], 'decision_not_pending'],
      ['feedback', [1, 2], 'invalid_reward'],
      ['choose', ['r', 'nowhere', ['a']], 'unknown_role_or_context'],
      ['choose', ['r', 'c', ['zz']], 'invalid_allowed'],
      ['age', [0], 'invalid_steps'],
    ];
    for (const [name, args, kind] of cases) {
      let local;
      try {
        engine[name](...args);
      } catch (error) {
        local = error;
      }
      await assert.rejects(remote[name](...args), (error) => {
        assert.ok(error instanceof EngineError, `${name}: ${error}`);
        assert.equal(error.kind, kind);
        assert.equal(error.message, local.message);
        return true;
      });
    }
    engine.close();
  });

  test('the service errors are ServiceError with the status', async () => {
    const cases = [
      [() => client('nope').inspect(), 404, 'unknown engine'],
      [() => client().batch([{ op: 'commit' }]), 400, null],
      [() => client().restore('{'), 400, null],
      // Answered before the body is read, and the connection closed.
      [() => client().request(`[${' '.repeat(2 << 20)}]`), 413, 'request body exceeds 2 MiB'],
    ];
    for (const [call, status, message] of cases) {
      await assert.rejects(call(), (error) => {
        assert.ok(error instanceof ServiceError, String(error));
        assert.equal(error.status, status);
        if (message !== null) assert.equal(error.message, message);
        return true;
      });
    }
  });

  test('a batch answers each request, a refusal among them', async () => {
    const remote = client();
    await remote.commit();
    const envelopes = await remote.batch([
      { op: 'choose', role: 'r', context: 'c', allowed: ['a'] },
      ['feedback', 999999, 1, true],
      '{"op":"choose","role":"r","context":"c","allowed":["b"]}',
    ]);
    assert.deepEqual(envelopes.map((item) => item.ok), [true, false, true]);
    assert.equal(envelopes[1].error, 'unknown, stale or already consumed decision');
    assert.equal(envelopes[2].data.decision_id, envelopes[0].data.decision_id + 1);
  });

  test('the pending limit is the library kind once the retries are spent', async () => {
    const remote = client('crowded', { retries: 0 });
    const choose = { op: 'choose', role: 'pick', context: 'morning', allowed: ['x'] };
    assert.ok((await remote.batch(new Array(1000).fill(choose))).every((item) => item.ok));
    await assert.rejects(async () => {
      for (let i = 0; i < 30; i += 1) await remote.choose('pick', 'morning', ['x']);
    }, (error) => error instanceof EngineError && error.kind === 'pending_limit_reached');
    await remote.commit();
  });

  test('one connection is kept alive', async () => {
    const proxy = await startProxy(service.port);
    const remote = client('small', undefined, proxy.url);
    for (let i = 0; i < 3; i += 1) {
      await remote.inspect();
      await remote.commit();
    }
    assert.equal(proxy.connections, 1);
    remote.close();
    await proxy.close();
  });

  test('a dropped connection is retried and gets the first answer', async () => {
    const direct = client();
    await direct.commit();
    const proxy = await startProxy(service.port, { drops: 1 });
    const remote = client('small', undefined, proxy.url);
    const decision = await remote.choose('r', 'c', ['a', 'b']);
    assert.equal(proxy.connections, 2);
    assert.deepEqual(decision, JSON.parse(proxy.swallowed[0]).data);
    // No second decision was made: the next one follows it.
    assert.equal((await direct.choose('r', 'c', ['a'])).decision_id, decision.decision_id + 1);
    assert.deepEqual(await direct.feedback(decision.decision_id, 1), { accepted: true });
    remote.close();
    await proxy.close();
  });

  test('a busy answer is sent again with the same key, and kept once the retries are spent', async () => {
    const keyOf = (head) => /\r\nidempotency-key:\s*(\S+)/i.exec(head)?.[1];
    const proxy = await startProxy(service.port, { busy: 2 });
    const remote = client('small', undefined, proxy.url);
    await remote.commit();
    assert.equal(proxy.connections, 3);
    const keys = proxy.heads.map(keyOf);
    assert.equal(keys.length, 3);
    assert.match(keys[0], /^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/);
    assert.deepEqual(keys, [keys[0], keys[0], keys[0]]);
    remote.close();
    await proxy.close();
    const spent = await startProxy(service.port, { busy: 2 });
    const once = client('small', { retries: 1 }, spent.url);
    await assert.rejects(once.commit(), (error) => error instanceof EngineError && error.kind === 'pending_limit_reached');
    once.close();
    await spent.close();
  });

  test('without retries a dropped connection rejects, and the next call connects again', async () => {
    const proxy = await startProxy(service.port, { drops: 1 });
    const remote = client('small', { retries: 0 }, proxy.url);
    await assert.rejects(remote.inspect(), (error) => !(error instanceof ServiceError));
    assert.ok('cells' in (await remote.inspect()));
    remote.close();
    await proxy.close();
  });

  test('arguments are checked before anything is sent', async () => {
    // The method's checks are the Engine's; they reject the call's Promise.
    await assert.rejects(client().choose('r', 'c', 'a'), TypeError);
    await assert.rejects(client().feedback(1, Number.NaN), RangeError);
    await assert.rejects(client().age(1.5), RangeError);
    assert.throws(() => new Client('ftp://127.0.0.1', 'small'), TypeError);
    assert.throws(() => new Client(service.url, ''), TypeError);
    assert.throws(() => new Client(service.url, 'small', { token: 'a\nb' }), TypeError);
    assert.throws(() => new Client(service.url, 'small', { retries: -1 }), RangeError);
    assert.throws(() => new Client(service.url, 'small', { retry: 1 }), TypeError);
  });
});

describe('Client with tokens', { skip: SERVE === undefined && SKIP_MESSAGE }, () => {
  test('a missing, unknown or insufficient token is the service error', async () => {
    const service = await startService({ small: SMALL }, { reader: { small: 'read' }, writer: { '*': 'write' } });
    const cases = [
      [undefined, (c) => c.inspect(), 401],
      ['nope', (c) => c.inspect(), 401],
      ['reader', (c) => c.commit(), 403],
      ['writer', (c) => c.restore({}), 403],
    ];
    for (const [token, call, status] of cases) {
      const remote = new Client(service.url, 'small', token === undefined ? {} : { token });
      await assert.rejects(call(remote), (error) => error instanceof ServiceError && error.status === status);
      remote.close();
    }
    const writer = new Client(service.url, 'small', { token: 'writer' });
    assert.deepEqual(await writer.commit(), await writer.inspect());
    writer.close();
    await service.stop();
  });
});
