// The ES module entry: the same classes and functions as require('@bv-engine/bv').
import bv from './index.js';

export const { Client, Engine, EngineError, ServiceError, evaluate, evaluateSync, migrate } = bv;
