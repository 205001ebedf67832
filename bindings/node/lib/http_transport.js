'use strict';
// Requests to bv-serve over keep-alive connections, and the retries that are
// safe on them: every POST carries an Idempotency-Key, so that a request sent
// again after a dropped connection gets the service's first answer instead
// of running twice.

const http = require('node:http');
const https = require('node:https');
const { randomUUID } = require('node:crypto');

// The longest wait a Retry-After may ask for before a retry, in seconds.
const MAX_RETRY_AFTER = 5;
// The first pause after a failure that gave no Retry-After; it doubles each time.
const FIRST_PAUSE_MS = 50;

const sleep = (ms) => new Promise((resolve) => { setTimeout(resolve, ms); });

// The first retry after a dropped connection goes at once.
const pause = (attempt) => (attempt === 0 ? 0 : Math.min(FIRST_PAUSE_MS * 2 ** (attempt - 1), 1000));

function retryAfter(value) {
  const seconds = Number(value);
  return value === undefined || !Number.isFinite(seconds) ? null : Math.min(Math.max(seconds, 0), MAX_RETRY_AFTER);
}

class Transport {
  #module;
  #agent;
  #base;
  #token;
  #timeout;
  #retries;

  constructor(url, { token, timeout, retries }) {
    let parsed;
    try {
      parsed = new URL(url);
    } catch {
      throw new TypeError('url must be an http:// or https:// address, such as http://127.0.0.1:8080');
    }
    if (parsed.protocol !== 'http:' && parsed.protocol !== 'https:') {
      throw new TypeError('url must be an http:// or https:// address, such as http://127.0.0.1:8080');
    }
    if (parsed.search !== '' || parsed.hash !== '') throw new TypeError('url must not hold a query or a fragment');
    if (token !== undefined && (typeof token !== 'string' || token === '' || /[\r\n]/.test(token))) {
      throw new TypeError('options.token must be a nonempty string on one line');
    }
    if (!Number.isInteger(retries) || retries < 0) throw new RangeError('options.retries must be an integer of at least 0');
    if (!(timeout > 0)) throw new RangeError('options.timeout must be a positive number of milliseconds');
    this.#module = parsed.protocol === 'https:' ? https : http;
    this.#agent = new this.#module.Agent({ keepAlive: true, maxSockets: 8 });
    this.#base = parsed;
    this.#token = token;
    this.#timeout = timeout;
    this.#retries = retries;
  }

  close() {
    this.#agent.destroy();
  }

  #exchange(method, path, body, headers) {
    return new Promise((resolve, reject) => {
      const request = this.#module.request({
        protocol: this.#base.protocol,
        hostname: this.#base.hostname.replace(/^\[|\]$/g, ''),
        port: this.#base.port,
        path: this.#base.pathname.replace(/\/$/, '') + path,
        method,
        headers,
        agent: this.#agent,
        timeout: this.#timeout,
      }, (response) => {
        const chunks = [];
        response.on('data', (chunk) => chunks.push(chunk));
        response.on('end', () => resolve({
          status: response.statusCode,
          text: Buffer.concat(chunks).toString('utf8'),
          retryAfter: retryAfter(response.headers['retry-after']),
        }));
        response.on('error', reject);
      });
      request.on('timeout', () => request.destroy(new Error('the service did not answer in time')));
      request.on('error', reject);
      request.end(body);
    });
  }

  /**
   * Sends one request and resolves with `{ status, text, retryAfter }`. A
   * dropped connection, a 503 with Retry-After and a 409 for a key whose
   * first request is still being answered are retried up to `retries` times
   * with the same Idempotency-Key; the last network error rejects, the last
   * answer resolves whatever its status.
   */
  async send(method, path, body) {
    const headers = { Accept: 'application/json' };
    if (this.#token !== undefined) headers.Authorization = `Bearer ${this.#token}`;
    let payload;
    if (method === 'POST') {
      payload = Buffer.from(body ?? '', 'utf8');
      headers['Content-Type'] = 'application/json';
      headers['Content-Length'] = payload.length;
      headers['Idempotency-Key'] = randomUUID();
    }
    for (let attempt = 0; ; attempt += 1) {
      let answer;
      try {
        answer = await this.#exchange(method, path, payload, headers);
      } catch (error) {
        if (attempt >= this.#retries) throw error;
        await sleep(pause(attempt));
        continue;
      }
      if (attempt < this.#retries && answer.status === 503 && answer.retryAfter !== null) {
        await sleep(answer.retryAfter * 1000);
      } else if (attempt < this.#retries && answer.status === 409 && method === 'POST') {
        await sleep(pause(attempt + 1));
      } else {
        return answer;
      }
    }
  }
}

module.exports = { Transport };
