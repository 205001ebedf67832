'use strict';
// Checks of the values the methods take: a value that cannot be written as
// the request the library expects fails here, naming the argument, before
// anything reaches the library. Ranges that the library checks (a reward in
// [-1, 1], steps from 1 to 100) are left to its own messages.

function string(value, name) {
  if (typeof value !== 'string') throw new TypeError(`${name} must be a string, not ${describe(value)}`);
  return value;
}

function strings(value, name) {
  if (!Array.isArray(value)) throw new TypeError(`${name} must be an array of strings, not ${describe(value)}`);
  for (let i = 0; i < value.length; i += 1) {
    if (typeof value[i] !== 'string') {
      throw new TypeError(`${name} must be an array of strings; ${name}[${i}] is ${describe(value[i])}`);
    }
  }
  return value;
}

function boolean(value, name) {
  if (typeof value !== 'boolean') throw new TypeError(`${name} must be a boolean, not ${describe(value)}`);
  return value;
}

function finite(value, name) {
  if (typeof value !== 'number') throw new TypeError(`${name} must be a number, not ${describe(value)}`);
  if (!Number.isFinite(value)) throw new RangeError(`${name} must be a finite number, not ${value}`);
  return value;
}

/** A count or id: an integer from `least` to 2^53 - 1, as a number (or, where `bigints`, a bigint). */
function integer(value, name, least = 0, { bigints = false } = {}) {
  const bound = `an integer from ${least} to 2^53 - 1`;
  if (typeof value === 'bigint' && bigints) {
    if (value < BigInt(least) || value > BigInt(Number.MAX_SAFE_INTEGER)) {
      throw new RangeError(`${name} must be ${bound}, not ${value}`);
    }
    return value;
  }
  if (typeof value !== 'number') throw new TypeError(`${name} must be ${bound}, not ${describe(value)}`);
  if (!Number.isSafeInteger(value) || value < least) throw new RangeError(`${name} must be ${bound}, not ${value}`);
  return value;
}

/**
 * An options argument: undefined or an object. With `keys`, a key outside
 * them (a misspelt one, say) throws TypeError naming it.
 */
function options(value, name, keys) {
  if (value === undefined) return {};
  if (value === null || typeof value !== 'object' || Array.isArray(value)) {
    throw new TypeError(`${name} must be an object, not ${describe(value)}`);
  }
  if (keys !== undefined) {
    for (const key of Object.keys(value)) {
      if (!keys.includes(key)) {
        throw new TypeError(`${name} has an unknown key "${key}"; the keys are ${keys.map((k) => `"${k}"`).join(', ')}`);
      }
    }
  }
  return value;
}

function describe(value) {
  if (value === null) return 'null';
  if (Array.isArray(value)) return 'an array';
  if (typeof value === 'string') return 'a string';
  if (typeof value === 'object') return 'an object';
  return `${typeof value === 'undefined' ? '' : `the ${typeof value} `}${String(value)}`;
}

module.exports = { boolean, finite, integer, options, string, strings };
