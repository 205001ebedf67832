'use strict';
// Readers of the library's responses. A decision and a feedback answer have
// one fixed shape each, written by the library's own rules (keys in byte
// order, no whitespace, identifiers that need no escapes): the addon reads a
// decision's numbers as it receives the text, and tells the two answers of a
// feedback by a boolean. Every other text goes to JSON.parse.

const { EngineError } = require('./engine_error');

/** The "data" of a success envelope; a refusal throws EngineError. */
function data(text) {
  const envelope = JSON.parse(text);
  if (envelope.ok === true) return envelope.data;
  throw new EngineError(envelope.error);
}

/** The data of a feedback answer: the addon's boolean for its two usual texts, or the text. */
function feedback(answer) {
  return typeof answer === 'boolean' ? { accepted: answer } : data(answer);
}

/**
 * The data of a choose response: a Decision. The addon has read the numbers
 * of a decision into `fields` (src/decision_fields.h); -1 in fields[0] means
 * the text is of another shape, an error envelope for one.
 */
function decision(text, fields) {
  const count = fields[0];
  if (count < 0) return data(text);
  const probabilities = new Array(count);
  for (let k = 0, at = 5; k < count; k += 1, at += 3) {
    probabilities[k] = { action: text.slice(fields[at], fields[at + 1]), probability: fields[at + 2] };
  }
  return { action: text.slice(fields[3], fields[4]), baseline: fields[1] === 1, decision_id: fields[2], probabilities };
}

module.exports = { data, decision, feedback };
