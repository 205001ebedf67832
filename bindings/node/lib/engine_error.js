'use strict';

/**
 * The library refused a configuration or a request. `message` is the
 * library's own text, unchanged.
 */
class EngineError extends Error {
  constructor(message) {
    super(message);
    this.name = 'EngineError';
  }
}

module.exports = { EngineError };
