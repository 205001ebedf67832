'use strict';
// JSON texts written by hand for the requests of the methods, and by
// JSON.stringify for whole documents.

// JSON must escape the double quote, the backslash and U+0000 to U+001F.
function needsEscape(text) {
  for (let i = 0; i < text.length; i += 1) {
    const code = text.charCodeAt(i);
    if (code < 0x20 || code === 0x22 || code === 0x5c) return true;
  }
  return false;
}

/** A JSON string holding `text`, with exactly the escapes JSON needs. */
function quote(text) {
  return needsEscape(text) ? JSON.stringify(text) : `"${text}"`;
}

/** A JSON array of strings. */
function quoteAll(texts) {
  let out = '[';
  for (let i = 0; i < texts.length; i += 1) {
    if (i > 0) out += ',';
    out += quote(texts[i]);
  }
  return `${out}]`;
}

/**
 * The JSON text of a document: text as it is, an object or array through
 * JSON.stringify. A number JSON cannot hold (NaN, an infinity) throws
 * RangeError instead of being written as null.
 */
function documentText(document, name) {
  if (typeof document === 'string') return document;
  if (document === null || typeof document !== 'object') {
    throw new TypeError(`${name} must be an object or JSON text`);
  }
  return JSON.stringify(document, (key, value) => {
    if (typeof value === 'number' && !Number.isFinite(value)) {
      throw new RangeError(`${name} holds ${value}${key === '' ? '' : ` at "${key}"`}, which JSON cannot hold`);
    }
    return value;
  });
}

module.exports = { documentText, quote, quoteAll };
