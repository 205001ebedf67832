'use strict';

const { getSystemErrorName } = require('node:util');
const { fileURLToPath } = require('node:url');
const { addon } = require('./addon');
const check = require('./arguments');
const { EngineError } = require('./engine_error');
const { documentText } = require('./json_text');
const { OPTION_KEYS } = require('./option_keys');
const read = require('./response_reader');
const requests = require('./request_text');

// The code the addon gives the error of a refused configuration, and of a
// decision log that failed to write (with the system's errno).
const REFUSED = 'BV_ENGINE_REFUSED';
const LOG_FAILED = 'BV_LOG_FAILED';

// A failed log write as Node's own file errors are: its code names the errno.
function logError(error) {
  if (error.code === LOG_FAILED) {
    error.code = error.errno > 0 ? getSystemErrorName(-error.errno) : 'EIO';
  }
  return error;
}

// The addon writes each line as the engine answers; lines still waiting
// under the flush rule are written when the process exits.
let exitHookInstalled = false;
function writeLogsAtExit() {
  for (const message of addon().flushLogs()) {
    process.exitCode = 1;
    process.stderr.write(`bv: the decision log lost lines at exit: ${message}\n`);
  }
}

const COMMIT = '{"op":"commit"}';

// What differs between the snapshot's configuration and the engine's, and
// that bv-migrate carries the learning across, from libbv_tools; null when
// it cannot be loaded or has nothing to say.
function restoreHint(snapshot, config) {
  let hint;
  try {
    const request = `{"snapshot":${JSON.stringify(snapshot)},"config":${JSON.stringify(config)}}`;
    hint = read.data(addon().tools('restore_hint', request)).hint;
  } catch {
    return null;
  }
  return typeof hint === 'string' && hint !== '' ? hint : null;
}

/**
 * One engine of the library. Node runs every call on one thread, so the
 * calls on one engine never overlap, as the library requires.
 */
class Engine {
  #handle;
  #config; // the configuration's text, for the hint after a refused restore

  /**
   * @param config the configuration, as an object (or array) or as JSON text
   * @param options `{ log, logCells }`: the path of a decision log to append
   *   to, and whether it keeps every response whole
   */
  constructor(config, options) {
    const text = documentText(config, 'config');
    const { log, logCells } = check.options(options, 'options', OPTION_KEYS.EngineOptions);
    if (log !== undefined && typeof log !== 'string' && !(log instanceof URL)) {
      throw new TypeError('options.log must be a path (a string or a file URL)');
    }
    if (logCells !== undefined) check.boolean(logCells, 'options.logCells');
    if (logCells && log === undefined) throw new TypeError('options.logCells needs options.log');
    const file = log instanceof URL ? fileURLToPath(log) : log;
    try {
      this.#handle = addon().open(text, file, logCells === true);
      this.#config = text;
    } catch (error) {
      if (error.code === REFUSED) throw new EngineError(error.message);
      throw logError(error);
    }
    if (file !== undefined && !exitHookInstalled) {
      process.on('exit', writeLogsAtExit);
      exitHookInstalled = true;
    }
  }

  /** Sends any request document and returns the response text as it is. */
  request(document) {
    const text = documentText(document, 'request');
    return this.#send(text);
  }

  #send(text) {
    try {
      return addon().request(this.#handle, text);
    } catch (error) {
      throw logError(error);
    }
  }

  choose(role, context, allowed, options) {
    const baseline = options === undefined ? undefined : check.options(options, 'options', OPTION_KEYS.ChooseOptions).baseline;
    const text = requests.chooseText(role, context, allowed, baseline);
    const native = addon();
    let response;
    try {
      response = native.decide(this.#handle, text);
    } catch (error) {
      throw logError(error);
    }
    return read.decision(response, native.decisionFields);
  }

  feedback(decisionId, reward, observed = true) {
    const text = requests.feedbackText(decisionId, reward, observed);
    let answer;
    try {
      answer = addon().feedback(this.#handle, text);
    } catch (error) {
      throw logError(error);
    }
    return read.feedback(answer);
  }

  commit() {
    return read.data(this.#send(COMMIT));
  }

  age(steps) {
    return read.data(this.#send(requests.ageText(steps)));
  }

  inspect() {
    return read.data(this.#send('{"op":"inspect"}'));
  }

  snapshot() {
    return read.data(this.#send('{"op":"snapshot"}'));
  }

  /** @param snapshot a snapshot document, as an object or as JSON text (sent as it is) */
  restore(snapshot) {
    const text = documentText(snapshot, 'snapshot');
    try {
      return read.data(this.#send(`{"op":"restore","snapshot":${text}}`));
    } catch (error) {
      if (!(error instanceof EngineError) || error.kind !== 'snapshot_config_mismatch') throw error;
      const hint = restoreHint(text, this.#config);
      if (hint === null) throw error;
      throw new EngineError(error.message, { hint });
    }
  }

  /** Frees the engine and writes and closes its log. Closing a closed engine does nothing. */
  close() {
    try {
      addon().close(this.#handle);
    } catch (error) {
      throw logError(error);
    }
  }
}

module.exports = { Engine };
