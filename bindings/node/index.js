'use strict';
// The Node.js binding of bv, a learning decision engine.

const { Engine } = require('./lib/engine');
const { EngineError } = require('./lib/engine_error');

module.exports = { Engine, EngineError };
