// The ES module entry: the same classes as require('bv').
import bv from './index.js';

export const { Engine, EngineError } = bv;
