'use strict';

const { addon } = require('./addon');
const check = require('./arguments');
const { DecisionLog } = require('./decision_log');
const { EngineError } = require('./engine_error');
const { documentText } = require('./json_text');
const read = require('./response_reader');
const requests = require('./request_text');

// The code the addon gives the error of a refused configuration.
const REFUSED = 'BV_ENGINE_REFUSED';

const COMMIT = '{"op":"commit"}';
// The data of commit, age, inspect and restore responses starts so.
const INSPECTION_HEAD = '{"data":{"cells":';

// A log whose engine the garbage collector took without close() is closed
// then, its waiting lines written; a failure can only be reported as a warning.
const unclosedLogs = new FinalizationRegistry((log) => {
  try {
    log.close();
  } catch (error) {
    process.emitWarning(`the decision log of an engine that was never closed lost lines: ${error.message}`);
  }
});

// Whether a request the engine answered with an Inspection was a commit, in
// either form of the request document.
function isCommit(request, response) {
  if (request === COMMIT) return true;
  if (!response.startsWith(INSPECTION_HEAD)) return false;
  const document = JSON.parse(request); // the engine read it: it is JSON
  return (Array.isArray(document) ? document[0] : document.op) === 'commit';
}

/**
 * One engine of the library. Node runs every call on one thread, so the
 * calls on one engine never overlap, as the library requires.
 */
class Engine {
  #handle;
  #log = null;

  /**
   * @param config the configuration, as an object (or array) or as JSON text
   * @param options `{ log }`: the path of a decision log to append to
   */
  constructor(config, options) {
    const text = documentText(config, 'config');
    const { log } = check.options(options, 'options');
    if (log !== undefined && typeof log !== 'string' && !(log instanceof URL)) {
      throw new TypeError('options.log must be a path (a string or a file URL)');
    }
    try {
      this.#handle = addon().open(text);
    } catch (error) {
      if (error.code === REFUSED) throw new EngineError(error.message);
      throw error;
    }
    if (log === undefined) return;
    try {
      this.#log = new DecisionLog(log, text);
    } catch (error) {
      addon().close(this.#handle);
      throw error;
    }
    unclosedLogs.register(this, this.#log, this);
  }

  /** Sends any request document and returns the response text as it is. */
  request(document) {
    const text = documentText(document, 'request');
    const response = this.#send(text);
    if (this.#log !== null && response.endsWith(',"ok":true}') && isCommit(text, response)) this.#log.flush();
    return response;
  }

  #send(text) {
    const response = addon().request(this.#handle, text);
    if (this.#log !== null) this.#log.record(text, response);
    return response;
  }

  choose(role, context, allowed, options) {
    const baseline = options === undefined ? undefined : check.options(options, 'options').baseline;
    const text = requests.chooseText(role, context, allowed, baseline);
    const native = addon();
    const response = native.decide(this.#handle, text);
    if (this.#log !== null) this.#log.record(text, response);
    return read.decision(response, native.decisionFields);
  }

  feedback(decisionId, reward, observed = true) {
    const text = requests.feedbackText(decisionId, reward, observed);
    const native = addon();
    const answer = native.feedback(this.#handle, text);
    if (this.#log !== null) this.#log.record(text, typeof answer === 'boolean' ? native.feedbackAnswers[+answer] : answer);
    return read.feedback(answer);
  }

  commit() {
    const inspection = read.data(this.#send(COMMIT));
    if (this.#log !== null) this.#log.flush();
    return inspection;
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
    return read.data(this.#send(`{"op":"restore","snapshot":${documentText(snapshot, 'snapshot')}}`));
  }

  /** Frees the engine and closes its log. Closing a closed engine does nothing. */
  close() {
    addon().close(this.#handle);
    const log = this.#log;
    if (log === null) return;
    this.#log = null;
    unclosedLogs.unregister(this);
    log.close();
  }
}

module.exports = { Engine };
