'use strict';
// Client: one engine of a bv-serve service, with the methods of Engine.
// Every method returns a Promise; the request texts are the Engine's own.

const check = require('./arguments');
const { EngineError } = require('./engine_error');
const { documentText } = require('./json_text');
const requests = require('./request_text');
const { Transport } = require('./http_transport');

/**
 * The service refused a request on its own: an unknown engine (404), a
 * missing or insufficient token (401, 403), a body too large (413), a full
 * database or a draining service (503), and the like. `status` is the HTTP
 * status, `message` the service's message.
 */
class ServiceError extends Error {
  constructor(status, message) {
    super(message);
    this.name = 'ServiceError';
    this.status = status;
  }
}

// The statuses whose body is the library's own envelope when it has "ok".
const ENVELOPE_STATUSES = new Set([200, 422, 503]);

function parse(text) {
  try {
    return JSON.parse(text);
  } catch {
    return undefined;
  }
}

function isEnvelope(answer, document) {
  return ENVELOPE_STATUSES.has(answer.status) && document !== null && typeof document === 'object'
    && typeof document.ok === 'boolean' && (document.ok || typeof document.error === 'string');
}

function serviceError(answer, document) {
  const message = typeof document?.error === 'string' ? document.error : answer.text || `HTTP status ${answer.status}`;
  return new ServiceError(answer.status, message);
}

/** The envelope text of an answer; the service's own errors throw ServiceError. */
function envelopeText(answer) {
  const document = parse(answer.text);
  if (isEnvelope(answer, document)) return answer.text;
  throw serviceError(answer, document);
}

/** The "data" of an answer's envelope; a refusal of the library throws EngineError. */
function data(answer) {
  const document = parse(answer.text);
  if (!isEnvelope(answer, document)) throw serviceError(answer, document);
  if (document.ok) return document.data;
  throw new EngineError(document.error);
}

/**
 * One engine of a bv-serve service, called over HTTP with keep-alive.
 * `url` is the service's address, `engine` the engine's name in the service
 * file; options: `token` (a bearer token), `timeout` (ms an answer may take,
 * 30000) and `retries` (3). Every POST carries a fresh Idempotency-Key; a
 * dropped connection, or a 503 with Retry-After, is retried with the same
 * key, so that the service answers a retry with its first answer.
 */
class Client {
  #transport;
  #path;

  constructor(url, engine, options) {
    const { token, timeout = 30000, retries = 3 } = check.options(options, 'options', ['token', 'timeout', 'retries']);
    if (typeof engine !== 'string' || engine === '') {
      throw new TypeError('engine must be the nonempty name of an engine of the service');
    }
    this.#transport = new Transport(url, { token, timeout, retries });
    this.#path = `/v1/engines/${encodeURIComponent(engine)}`;
  }

  #post(route, body) {
    return this.#transport.send('POST', this.#path + route, body);
  }

  async #get(route) {
    return data(await this.#transport.send('GET', this.#path + route));
  }

  /** Sends one request document; resolves with the library's response text, also for a refusal. */
  async request(document) {
    return envelopeText(await this.#post('/requests', documentText(document, 'request')));
  }

  async choose(role, context, allowed, options) {
    const baseline = options === undefined ? undefined : check.options(options, 'options').baseline;
    return data(await this.#post('/requests', requests.chooseText(role, context, allowed, baseline)));
  }

  async feedback(decisionId, reward, observed = true) {
    return data(await this.#post('/requests', requests.feedbackText(decisionId, reward, observed)));
  }

  async commit() {
    return data(await this.#post('/commit', ''));
  }

  async age(steps) {
    return data(await this.#post('/requests', requests.ageText(steps)));
  }

  inspect() {
    return this.#get('/inspect');
  }

  snapshot() {
    return this.#get('/snapshot');
  }

  /** @param snapshot a snapshot document, as an object or as JSON text (sent as it is); needs an admin token */
  async restore(snapshot) {
    return data(await this.#post('/restore', documentText(snapshot, 'snapshot')));
  }

  /**
   * Runs up to 1,000 choose and feedback requests in one round trip; resolves
   * with their envelopes in order, each telling its own outcome.
   */
  async batch(documents) {
    if (!Array.isArray(documents)) throw new TypeError('requests must be an array of request documents');
    const body = `[${documents.map((item, at) => documentText(item, `requests[${at}]`)).join(',')}]`;
    const answer = await this.#post('/batch', body);
    const document = parse(answer.text);
    if (answer.status === 200 && Array.isArray(document)) return document;
    throw serviceError(answer, document);
  }

  /** Closes the kept connections; calls after it open new ones. */
  close() {
    this.#transport.close();
  }
}

module.exports = { Client, ServiceError };
