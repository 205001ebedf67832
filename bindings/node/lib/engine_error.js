'use strict';

const { kindOf } = require('./error_kinds');

/**
 * The library refused a configuration or a request. `message` begins with
 * the library's own text, unchanged; a hint may follow it, also given as
 * `hint` (what differs in a snapshot of another configuration). `kind` names
 * the library's message from the table the bindings share
 * ("decision_not_pending", "invalid_request", "not_at_boundary", ...), or is
 * null for a message outside it (a tool's own).
 */
class EngineError extends Error {
  constructor(message, { hint = null } = {}) {
    super(hint === null ? message : `${message}; ${hint}`);
    this.name = 'EngineError';
    this.kind = kindOf(message);
    this.hint = hint;
  }
}

module.exports = { EngineError };
