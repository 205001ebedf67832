'use strict';
// The Node.js binding of bv, a learning decision engine.

const { Client, ServiceError } = require('./lib/client');
const { Engine } = require('./lib/engine');
const { EngineError } = require('./lib/engine_error');
const { evaluate, evaluateSync, migrate } = require('./lib/tools');

module.exports = { Client, Engine, EngineError, ServiceError, evaluate, evaluateSync, migrate };
