'use strict';
// The Node.js binding of bv, a learning decision engine.

const { Engine } = require('./lib/engine');
const { EngineError } = require('./lib/engine_error');
const { evaluate, evaluateSync, migrate } = require('./lib/tools');

module.exports = { Engine, EngineError, evaluate, evaluateSync, migrate };
