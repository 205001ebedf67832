'use strict';
// Feedback that arrives late, with the Node binding (docs/patterns.md,
// pattern 2; late_feedback.c is the same pattern in C).
//
// Each decision has an observation period of 30 s: its outcome is final when
// the period is over, 1 for a sale within it, else 0, and it is answered with
// observed true then. When the 120 s window ends, decisions whose period is
// not over are answered observed false (whether a decision is learned must
// not depend on its outcome), and the host commits. A sale reported after its
// decision was answered throws an EngineError whose kind is
// "decision_not_pending": the host drops it and counts it.
//
// Claims checked: at every commit no decision is pending and the queued
// rewards are those answered as observed; every late reward is refused with
// that kind and changes nothing; every observed reward reaches the scores.
// Prints one line per claim and exits with status 1 when one does not hold.

const assert = require('node:assert/strict');
const { Engine, EngineError } = require('@bv-engine/bv');

const PERIOD = 30;
const WINDOW = 120;
const WINDOWS = 20;
const VISITS_PER_SECOND = 2;
const SALE_RATE = { discount: 0.08, shipping: 0.05 };
const CONFIG = {
  seed: 3,
  roles: [{ id: 'checkout', actions: ['discount', 'shipping'] }],
  contexts: ['web'],
  learning_rate: 0.1,
  exploration: 0.2,
  temperature: 0.05,
  decay: 0,
  max_update: 0.1,
};

// A small generator of its own, so that every run sees the same visits.
function generator(seed) {
  let state = seed >>> 0;
  return () => {
    state = (Math.imul(state, 1664525) + 1013904223) >>> 0;
    return state / 2 ** 32;
  };
}

function main() {
  const random = generator(7);
  const wait = () => -Math.log(1 - random()) / VISITS_PER_SECOND;
  const claims = {
    'no decision pending and the observed ones queued at every commit': true,
    'every late reward refused as decision_not_pending, changing nothing': true,
  };
  let observedTotal = 0;
  let lateTotal = 0;
  const engine = new Engine(CONFIG);
  for (let window = 0; window < WINDOWS; window += 1) {
    const end = (window + 1) * WINDOW;
    const open = [];
    for (let now = window * WINDOW + wait(); now < end; now += wait()) {
      const decision = engine.choose('checkout', 'web', ['discount', 'shipping']);
      const saleAt = random() < SALE_RATE[decision.action] ? now + random() * 2 * PERIOD : null;
      open.push({ id: decision.decision_id, issued: now, saleAt });
    }
    // Periods over within the window are final; the others are not known yet.
    let answeredObserved = 0;
    const lateSales = [];
    for (const { id, issued, saleAt } of open) {
      const final = issued + PERIOD <= end;
      const soldInPeriod = saleAt !== null && saleAt <= issued + PERIOD;
      if (final) {
        engine.feedback(id, soldInPeriod ? 1 : 0, true);
        answeredObserved += 1;
      } else {
        engine.feedback(id, 0, false);
      }
      if (saleAt !== null && (!final || !soldInPeriod)) lateSales.push(id);
    }
    const state = engine.inspect();
    if (state.pending !== 0 || state.queued !== answeredObserved) {
      claims['no decision pending and the observed ones queued at every commit'] = false;
    }
    observedTotal += answeredObserved;
    engine.commit();
    // A sale told after its decision was answered: stale, and harmless.
    for (const id of lateSales) {
      const before = engine.inspect();
      let refused = false;
      try {
        engine.feedback(id, 1);
      } catch (error) {
        refused = error instanceof EngineError && error.kind === 'decision_not_pending';
      }
      try {
        assert.deepEqual(engine.inspect(), before);
      } catch {
        refused = false;
      }
      if (!refused) claims['every late reward refused as decision_not_pending, changing nothing'] = false;
      lateTotal += 1;
    }
  }
  const samples = engine.inspect().cells.reduce((sum, cell) => sum + cell.samples, 0);
  engine.close();
  claims[`every observed reward reached the scores (${observedTotal} rewards, ${lateTotal} late ones dropped)`] =
    samples === observedTotal && lateTotal > 0;
  for (const [claim, holds] of Object.entries(claims)) console.log(`${holds ? 'yes' : 'NO '} ${claim}`);
  return Object.values(claims).every(Boolean) ? 0 : 1;
}

process.exitCode = main();
