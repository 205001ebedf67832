'use strict';
// Readers of the library's responses. The envelope of a decision and of a
// feedback has one fixed shape, written by the library's own rules (keys in
// byte order, no whitespace, identifiers that need no escapes); it is read
// here by a scanner that checks every byte it skips. Any other text, and
// anything the scanner does not recognise, goes to JSON.parse.

const { EngineError } = require('./engine_error');

/** The "data" of a success envelope; a refusal throws EngineError. */
function data(text) {
  const envelope = JSON.parse(text);
  if (envelope.ok === true) return envelope.data;
  throw new EngineError(envelope.error);
}

const FEEDBACK_ACCEPTED = '{"data":{"accepted":true},"ok":true}';
const FEEDBACK_REFUSED = '{"data":{"accepted":false},"ok":true}';

/** The data of a feedback response: `{ accepted }`. */
function feedback(text) {
  if (text === FEEDBACK_ACCEPTED) return { accepted: true };
  if (text === FEEDBACK_REFUSED) return { accepted: false };
  return data(text);
}

const DECISION_HEAD = '{"data":{"action":"';
const NOT_BASELINE = '","baseline":false,"decision_id":';
const BASELINE = '","baseline":true,"decision_id":';
const PROBABILITIES = ',"probabilities":[';
const ACTION = '{"action":"';
const PROBABILITY = '","probability":';
const DECISION_TAIL = ']},"ok":true}';

// Whether `part` stands in `text` at `position`. (indexOf is several times
// faster than startsWith with a position in V8.)
function standsAt(text, part, position) {
  return text.indexOf(part, position) === position;
}

// The decimal integer written from `from` to `to`; NaN unless it is digits
// only and below 2^53.
function integer(text, from, to) {
  if (to <= from || to - from > 16) return Number.NaN;
  let value = 0;
  for (let i = from; i < to; i += 1) {
    const digit = text.charCodeAt(i) - 0x30;
    if (digit < 0 || digit > 9) return Number.NaN;
    value = value * 10 + digit;
  }
  return value <= Number.MAX_SAFE_INTEGER ? value : Number.NaN;
}

// Powers of ten that doubles hold exactly.
const EXACT_POWERS = Array.from({ length: 23 }, (_, k) => 10 ** k);

// The number written from `from` to `to`, as Number reads it. The usual
// probability ("0.25", "0.3333333333333333") is read digit by digit: when its
// digits as an integer m stay below 2^53 and it has k <= 22 decimals, m / 10^k
// is one correctly rounded division of two exact doubles, so the same double.
// Any other form goes to Number.
function decimal(text, from, to) {
  let mantissa = 0;
  let point = -1;
  for (let i = from; i < to; i += 1) {
    const code = text.charCodeAt(i);
    if (code === 0x2e && point < 0) {
      point = i;
      continue;
    }
    const digit = code - 0x30;
    if (digit < 0 || digit > 9) return to > from ? Number(text.slice(from, to)) : Number.NaN;
    mantissa = mantissa * 10 + digit;
  }
  const decimals = point < 0 ? 0 : to - point - 1;
  if (mantissa > Number.MAX_SAFE_INTEGER || decimals > 22 || point === from || point === to - 1) {
    return to > from ? Number(text.slice(from, to)) : Number.NaN;
  }
  return mantissa / EXACT_POWERS[decimals];
}

/** The data of a choose response: a Decision. */
function decision(text) {
  // Names with escapes are not the library's identifiers: JSON.parse reads them.
  if (!standsAt(text, DECISION_HEAD, 0) || text.indexOf('\\') >= 0) return data(text);
  let at = DECISION_HEAD.length;
  let end = text.indexOf('"', at);
  if (end < 0) return data(text);
  const action = text.slice(at, end);
  let baseline;
  if (standsAt(text, NOT_BASELINE, end)) {
    baseline = false;
    at = end + NOT_BASELINE.length;
  } else if (standsAt(text, BASELINE, end)) {
    baseline = true;
    at = end + BASELINE.length;
  } else {
    return data(text);
  }
  end = text.indexOf(',', at);
  const decisionId = integer(text, at, end);
  if (Number.isNaN(decisionId) || !standsAt(text, PROBABILITIES, end)) return data(text);
  at = end + PROBABILITIES.length;

  const probabilities = [];
  for (;;) {
    if (!standsAt(text, ACTION, at)) return data(text);
    at += ACTION.length;
    end = text.indexOf('"', at);
    if (end < 0 || !standsAt(text, PROBABILITY, end)) return data(text);
    const name = text.slice(at, end);
    at = end + PROBABILITY.length;
    end = text.indexOf('}', at);
    const probability = decimal(text, at, end);
    if (Number.isNaN(probability)) return data(text);
    probabilities.push({ action: name, probability });
    at = end + 1;
    if (text.charCodeAt(at) !== 0x2c) break; // ','
    at += 1;
  }
  if (at + DECISION_TAIL.length !== text.length || !standsAt(text, DECISION_TAIL, at)) return data(text);
  return { action, baseline, decision_id: decisionId, probabilities };
}

module.exports = { data, decimal, decision, feedback };
