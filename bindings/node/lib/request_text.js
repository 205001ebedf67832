'use strict';
// The request texts of the engine's methods, each argument checked first.
// Every integer below 2^53 is written exactly in decimal, a bigint decision id
// as well.

const check = require('./arguments');
const { quote, quoteAll } = require('./json_text');

function chooseText(role, context, allowed, baseline) {
  const head = `{"op":"choose","role":${quote(check.string(role, 'role'))},"context":${quote(
    check.string(context, 'context'),
  )},"allowed":${quoteAll(check.strings(allowed, 'allowed'))}`;
  // An absent baseline is left out: the library takes it as false.
  if (baseline === undefined) return `${head}}`;
  return `${head},"baseline":${check.boolean(baseline, 'baseline')}}`;
}

function feedbackText(decisionId, reward, observed) {
  check.integer(decisionId, 'decisionId', 0, { bigints: true });
  check.finite(reward, 'reward');
  check.boolean(observed, 'observed');
  return `{"op":"feedback","decision_id":${decisionId},"reward":${reward},"observed":${observed}}`;
}

function ageText(steps) {
  return `{"op":"age","steps":${check.integer(steps, 'steps')}}`;
}

module.exports = { ageText, chooseText, feedbackText };
