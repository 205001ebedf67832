'use strict';
// A bv-serve process for the client's tests, on 127.0.0.1 and a port it
// picks, and a proxy in front of it that can drop a connection after the
// service has answered.

const { spawn } = require('node:child_process');
const crypto = require('node:crypto');
const fs = require('node:fs');
const net = require('node:net');
const os = require('node:os');
const path = require('node:path');

// The bv-serve the build made; the client's tests skip without it.
const SERVE = process.env.BV_SERVE;
const SKIP_MESSAGE = 'bv-serve is not built (BV_SERVE is not set): the client\'s tests are skipped';

/** Starts bv-serve with `engines` (name: configuration) and, when given, `tokens` (token: grants). */
async function startService(engines, tokens) {
  const folder = fs.mkdtempSync(path.join(os.tmpdir(), 'bv-client-'));
  const service = { engines: Object.fromEntries(Object.entries(engines).map(([name, config]) => [name, { config }])) };
  fs.writeFileSync(path.join(folder, 'service.json'), JSON.stringify(service));
  const args = ['--service', path.join(folder, 'service.json'), '--db', path.join(folder, 'engines.db'), '--port', '0'];
  if (tokens !== undefined) {
    const entries = Object.entries(tokens).map(([token, grants]) => ({
      sha256: crypto.createHash('sha256').update(token).digest('hex'), engines: grants,
    }));
    fs.writeFileSync(path.join(folder, 'tokens.json'), JSON.stringify({ tokens: entries }));
    args.push('--token-file', path.join(folder, 'tokens.json'));
  }
  const child = spawn(SERVE, args, { stdio: ['ignore', 'pipe', 'inherit'] });
  const exited = new Promise((resolve) => { child.once('exit', resolve); });
  const line = await new Promise((resolve) => {
    let text = '';
    child.stdout.on('data', (chunk) => {
      text += chunk;
      if (text.includes('\n')) resolve(text.split('\n')[0]);
    });
    exited.then(() => resolve(text));
  });
  const match = /^bv-serve: listening on 127\.0\.0\.1:(\d+)$/.exec(line);
  const stop = async () => {
    if (child.exitCode === null) child.kill('SIGTERM');
    await exited;
    fs.rmSync(folder, { recursive: true, force: true });
  };
  if (match === null) {
    await stop();
    throw new Error(`bv-serve did not start: ${JSON.stringify(line)}`);
  }
  const port = Number(match[1]);
  return { port, url: `http://127.0.0.1:${port}`, stop };
}

// One whole HTTP request (headers and Content-Length body) from `data`, or null while incomplete.
function wholeRequest(data) {
  const end = data.indexOf('\r\n\r\n');
  if (end < 0) return null;
  const length = Number(/\r\ncontent-length:\s*(\d+)/i.exec(data.subarray(0, end).toString())?.[1] ?? 0);
  return data.length >= end + 4 + length ? data : null;
}

// What the proxy answers in place of the service on a refused connection.
const BODY = '{"error":"pending decision limit reached","ok":false}';
const BUSY = 'HTTP/1.1 503 Service Unavailable\r\nRetry-After: 0\r\nConnection: close\r\n'
  + `Content-Type: application/json\r\nContent-Length: ${BODY.length}\r\n\r\n${BODY}`;

/**
 * Forwards connections to 127.0.0.1:`port`. The first `drops` connections
 * carry one request to the service, wait for its whole answer (kept in
 * `swallowed`) and are closed without a byte to the client; the next `busy`
 * are answered BUSY by the proxy. `heads` holds the head of each
 * connection's first request.
 */
async function startProxy(port, { drops = 0, busy = 0 } = {}) {
  const proxy = { connections: 0, swallowed: [], heads: [] };
  const sockets = new Set();
  const server = net.createServer((client) => {
    proxy.connections += 1;
    const upstream = net.connect(port, '127.0.0.1');
    for (const socket of [client, upstream]) {
      sockets.add(socket);
      socket.on('error', () => {});
      socket.on('close', () => sockets.delete(socket));
    }
    const head = (request) => proxy.heads.push(request.subarray(0, request.indexOf('\r\n\r\n')).toString());
    if (proxy.connections > drops + busy) {
      client.once('data', head);
      client.pipe(upstream).pipe(client);
      return;
    }
    const refused = proxy.connections > drops;
    let request = Buffer.alloc(0);
    client.on('data', (chunk) => {
      request = Buffer.concat([request, chunk]);
      if (wholeRequest(request) === null) return;
      head(request);
      if (refused) client.end(BUSY);
      else upstream.write(request);
    });
    let answer = Buffer.alloc(0);
    upstream.on('data', (chunk) => {
      answer = Buffer.concat([answer, chunk]);
      const whole = wholeRequest(answer);
      if (whole === null) return;
      proxy.swallowed.push(whole.subarray(whole.indexOf('\r\n\r\n') + 4).toString());
      client.destroy();
      upstream.destroy();
    });
  });
  await new Promise((resolve) => { server.listen(0, '127.0.0.1', resolve); });
  proxy.url = `http://127.0.0.1:${server.address().port}`;
  proxy.close = () => new Promise((resolve) => {
    for (const socket of sockets) socket.destroy();
    server.close(resolve);
  });
  return proxy;
}

module.exports = { SERVE, SKIP_MESSAGE, startProxy, startService };
