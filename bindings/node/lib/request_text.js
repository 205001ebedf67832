'use strict';
// The JSON texts sent to the library. JSON.stringify writes every integer
// below 2^53 exactly, so decision ids and seeds keep all their digits; a
// BigInt decision id is written in decimal.

function documentText(document, what) {
  if (typeof document === 'string') return document;
  if (document !== null && typeof document === 'object') return JSON.stringify(document);
  throw new TypeError(`${what} must be an object or JSON text`);
}

// A value the library reads as JSON; undefined becomes null, which the
// library then refuses with its own message.
function value(x) {
  if (typeof x === 'bigint') return x.toString();
  // JSON.stringify would write null, and the library's refusal would name null.
  if (typeof x === 'number' && !Number.isFinite(x)) throw new RangeError(`${x} cannot be written as JSON`);
  return JSON.stringify(x) ?? 'null';
}

function chooseText(role, context, allowed, baseline) {
  // An absent baseline is left out: the library takes it as false.
  return JSON.stringify({ op: 'choose', role, context, allowed, baseline });
}

function feedbackText(decisionId, reward, observed) {
  return `{"op":"feedback","decision_id":${value(decisionId)},"reward":${value(reward)},"observed":${value(observed)}}`;
}

function ageText(steps) {
  return `{"op":"age","steps":${value(steps)}}`;
}

// Snapshot text goes to the library as it is, to be read by its own strict rules.
function restoreText(snapshot) {
  return `{"op":"restore","snapshot":${documentText(snapshot, 'snapshot')}}`;
}

module.exports = { ageText, chooseText, documentText, feedbackText, restoreText };
