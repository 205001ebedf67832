'use strict';

const { addon } = require('./addon');
const { EngineError } = require('./engine_error');
const requests = require('./request_text');

// The code the addon gives the error of a refused configuration.
const REFUSED = 'BV_ENGINE_REFUSED';

/**
 * One engine of the library. Node runs every call on one thread, so the
 * calls on one engine never overlap, as the library requires.
 */
class Engine {
  #handle;

  /** @param config the configuration, as an object (or array) or as JSON text */
  constructor(config) {
    const text = requests.documentText(config, 'config');
    try {
      this.#handle = addon().open(text);
    } catch (error) {
      if (error.code === REFUSED) throw new EngineError(error.message);
      throw error;
    }
  }

  /** Sends any request document and returns the response text as it is. */
  request(document) {
    return addon().request(this.#handle, requests.documentText(document, 'request'));
  }

  // The "data" of a success response; a refusal throws EngineError.
  #call(text) {
    const envelope = JSON.parse(this.request(text));
    if (envelope.ok === true) return envelope.data;
    throw new EngineError(envelope.error);
  }

  choose(role, context, allowed, { baseline } = {}) {
    return this.#call(requests.chooseText(role, context, allowed, baseline));
  }

  feedback(decisionId, reward, observed = true) {
    return this.#call(requests.feedbackText(decisionId, reward, observed));
  }

  commit() {
    return this.#call('{"op":"commit"}');
  }

  age(steps) {
    return this.#call(requests.ageText(steps));
  }

  inspect() {
    return this.#call('{"op":"inspect"}');
  }

  snapshot() {
    return this.#call('{"op":"snapshot"}');
  }

  /** @param snapshot a snapshot document, as an object or as JSON text */
  restore(snapshot) {
    return this.#call(requests.restoreText(snapshot));
  }

  /** Frees the engine. Closing a closed engine does nothing. */
  close() {
    addon().close(this.#handle);
  }
}

module.exports = { Engine };
