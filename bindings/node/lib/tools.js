'use strict';
// The hosts' tools, migrate and evaluate, reached through libbv_tools: one
// implementation in C++ for every host. Each call blocks until the tool answers.

const { fileURLToPath } = require('node:url');
const { addon } = require('./addon');
const check = require('./arguments');
const { documentText } = require('./json_text');
const read = require('./response_reader');

// The tool's "data"; its error envelope throws EngineError with its message.
function call(tool, members) {
  return read.data(addon().tools(tool, `{${members.join(',')}}`));
}

const RENAME_KINDS = [['roles', 'role'], ['contexts', 'context'], ['actions', 'action']];

// The entries of a plain object of names, each value checked by `value`.
function names(object, name, value) {
  if (object === null || typeof object !== 'object' || Array.isArray(object)) {
    throw new TypeError(`${name} must be an object, not ${object === null ? 'null' : typeof object}`);
  }
  return Object.entries(object).map(([old, to]) => [old, value(to, `${name}.${old}`)]);
}

// { roles: { old: new }, contexts: { old: new }, actions: { oldRole: { old: new } } }
// in the tool's text form ("context:night=late_night"). Every name on the
// left is the old snapshot's, an action's role too.
function renameTexts(renames) {
  const given = check.options(renames, 'options.renames');
  for (const key of Object.keys(given)) {
    if (!RENAME_KINDS.some(([known]) => known === key)) {
      throw new TypeError(`options.renames may hold roles, contexts and actions, not ${key}`);
    }
  }
  const texts = [];
  for (const [key, kind] of RENAME_KINDS) {
    if (given[key] === undefined) continue;
    const what = `options.renames.${key}`;
    if (kind !== 'action') {
      for (const [old, to] of names(given[key], what, check.string)) texts.push(`${kind}:${old}=${to}`);
      continue;
    }
    for (const [role, actions] of names(given[key], what, (value, name) => names(value, name, check.string))) {
      for (const [old, to] of actions) texts.push(`action:${role}/${old}=${to}`);
    }
  }
  return texts;
}

// The tool's text of the score added cells start with: 'mean' or a number.
function initialScoreText(value) {
  if (value === 'mean') return value;
  if (typeof value !== 'number') {
    throw new TypeError(`options.initialScore must be a number or 'mean', not ${JSON.stringify(value)}`);
  }
  // String() writes the shortest digits that read back as the same double.
  return String(check.finite(value, 'options.initialScore'));
}

/**
 * A snapshot that an engine of `config` restores, carrying over what
 * `snapshot` learned: `{ snapshot, report }`, the snapshot as its exact text.
 * Both arguments are JSON text (passed as they are) or objects. Options:
 * `reseed`, `renames` (see renameTexts) and `initialScore` (a number or
 * 'mean': where added cells start, each with one pseudo-sample).
 */
function migrate(snapshot, config, options) {
  const { reseed, renames, initialScore } = check.options(options, 'options');
  // The documents travel as strings holding their texts, so their bytes stay exact.
  const members = [
    `"snapshot":${JSON.stringify(documentText(snapshot, 'snapshot'))}`,
    `"config":${JSON.stringify(documentText(config, 'config'))}`,
  ];
  if (reseed !== undefined) members.push(`"reseed":${check.boolean(reseed, 'options.reseed')}`);
  if (renames !== undefined) members.push(`"renames":${JSON.stringify(renameTexts(renames))}`);
  if (initialScore !== undefined) members.push(`"initial_score":${JSON.stringify(initialScoreText(initialScore))}`);
  const result = call('migrate', members);
  return { snapshot: result.snapshot, report: result.report };
}

/** The evaluation report of configurations replayed on the decision log at path `log`. */
function evaluate(log, options) {
  const { candidates, grid, seeds, jobs } = check.options(options, 'options');
  const file = log instanceof URL ? fileURLToPath(log) : check.string(log, 'log');
  const members = [`"log":${JSON.stringify(file)}`];
  if (candidates !== undefined) {
    if (!Array.isArray(candidates)) throw new TypeError('options.candidates must be an array');
    members.push(`"candidates":${documentText(candidates, 'options.candidates')}`);
  }
  if (grid !== undefined) members.push(`"grid":${documentText(check.options(grid, 'options.grid'), 'options.grid')}`);
  if (seeds !== undefined) members.push(`"seeds":${check.integer(seeds, 'options.seeds', 1)}`);
  if (jobs !== undefined) members.push(`"jobs":${check.integer(jobs, 'options.jobs')}`);
  return call('evaluate', members);
}

module.exports = { evaluate, migrate };
