// The ES module entry: the same classes and functions as require('@bv-engine/bv').
import bv from './index.js';

export const { Engine, EngineError, evaluate, evaluateSync, migrate } = bv;
