'use strict';
// The decision log of an engine (docs/decision-log.md): a header line with
// the configuration, then one line per request that reached the engine.
// Lines wait in memory and are written at every successful commit and when
// the engine is closed; a failed write throws and keeps the lines unwritten.

const fs = require('node:fs');

// Answers of requests that never reached the engine; they are not logged.
const NOT_READ_PREFIX = '{"error":"invalid request: ';
const TOO_LARGE = '{"error":"request exceeds 2 MiB","ok":false}';

// In valid JSON, line feeds and carriage returns stand only between tokens.
const LINE_BREAKS = /[\r\n]/g;

function oneLine(text) {
  return text.indexOf('\n') < 0 && text.indexOf('\r') < 0 ? text : text.replace(LINE_BREAKS, ' ');
}

function reachedEngine(response) {
  return !response.startsWith(NOT_READ_PREFIX) && response !== TOO_LARGE;
}

// Logs with lines still in memory, written out when the process exits.
const open = new Set();
let exitHookInstalled = false;

function writeOpenLogsAtExit() {
  for (const log of open) {
    try {
      log.flush();
    } catch (error) {
      process.exitCode = 1;
      process.stderr.write(`bv: the decision log lost lines at exit: ${error.message}\n`);
    }
  }
}

class DecisionLog {
  #fd;
  #waiting = [];
  #unwritten = null; // the part of a buffer that a failed write left

  /** Opens `file` for appending and writes the header line at once. */
  constructor(file, configText) {
    this.#fd = fs.openSync(file, 'a');
    try {
      this.#waiting.push(`{"bv_log":1,"config":${oneLine(configText)}}\n`);
      this.flush();
    } catch (error) {
      fs.closeSync(this.#fd);
      throw error;
    }
    open.add(this);
    if (!exitHookInstalled) {
      process.on('exit', writeOpenLogsAtExit);
      exitHookInstalled = true;
    }
  }

  /** Keeps the line of one request, unless it never reached the engine. */
  record(request, response) {
    if (reachedEngine(response)) this.#waiting.push(`{"request":${oneLine(request)},"response":${response}}\n`);
  }

  /** Writes every waiting line; throws the write's error, keeping what was not written. */
  flush() {
    if (this.#waiting.length > 0) {
      const text = Buffer.from(this.#waiting.join(''), 'utf8');
      this.#waiting = [];
      this.#unwritten = this.#unwritten === null ? text : Buffer.concat([this.#unwritten, text]);
    }
    while (this.#unwritten !== null) {
      const written = fs.writeSync(this.#fd, this.#unwritten);
      this.#unwritten = written >= this.#unwritten.length ? null : this.#unwritten.subarray(written);
    }
  }

  /** Writes the waiting lines and closes the file, which is closed even when the write fails. */
  close() {
    open.delete(this);
    try {
      this.flush();
    } finally {
      fs.closeSync(this.#fd);
    }
  }
}

module.exports = { DecisionLog };
