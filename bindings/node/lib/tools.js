'use strict';
// The hosts' tools, migrate and evaluate, reached through libbv_tools: one
// implementation in C++ for every host. migrate and evaluateSync block until
// the tool answers; evaluate answers with a Promise.

const fs = require('node:fs');
const { fileURLToPath } = require('node:url');
const { addon } = require('./addon');
const check = require('./arguments');
const { documentText } = require('./json_text');
const { CANDIDATE_KEYS, OPTION_KEYS } = require('./option_keys');
const read = require('./response_reader');

// The tool's "data"; its error envelope throws EngineError with its message.
function call(tool, members) {
  return read.data(addon().tools(tool, `{${members.join(',')}}`));
}

// A path given as a string or a file URL.
function filePath(value, name) {
  return value instanceof URL ? fileURLToPath(value) : check.string(value, name);
}

// The text of a document given as `document` or read from the file at
// `file`: exactly one of them, so that a path is never taken for text.
function textOrFile(document, file, name, fileName) {
  if ((document === undefined || document === null) === (file === undefined)) {
    throw new TypeError(`migrate takes exactly one of ${name} and ${fileName}`);
  }
  if (file === undefined) return documentText(document, name);
  const bytes = fs.readFileSync(filePath(file, fileName));
  try {
    return UTF8.decode(bytes);
  } catch {
    throw new TypeError(`${fileName} ${file} is not UTF-8 text`);
  }
}
const UTF8 = new TextDecoder('utf-8', { fatal: true, ignoreBOM: true });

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
  const given = check.options(renames, 'options.renames', OPTION_KEYS.MigrateRenames);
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
 * A snapshot that an engine of the configuration restores, carrying over
 * what the snapshot learned: `{ snapshot, report }`, the snapshot as its
 * exact text. The snapshot is `snapshot` (JSON text, passed as it is, or an
 * object) or the file at `options.snapshotPath`; the configuration is
 * `config` or the file at `options.configPath`; exactly one of each. Other
 * options: `reseed`, `renames` (see renameTexts) and `initialScore` (a
 * number or 'mean': where added cells start, each with one pseudo-sample).
 */
function migrate(snapshot, config, options) {
  const { reseed, renames, initialScore, snapshotPath, configPath } = check.options(
    options,
    'options',
    OPTION_KEYS.MigrateOptions,
  );
  const snapshotText = textOrFile(snapshot, snapshotPath, 'snapshot', 'options.snapshotPath');
  const configText = textOrFile(config, configPath, 'config', 'options.configPath');
  // The documents travel as strings holding their texts, so their bytes stay exact.
  const members = [`"snapshot":${JSON.stringify(snapshotText)}`, `"config":${JSON.stringify(configText)}`];
  if (reseed !== undefined) members.push(`"reseed":${check.boolean(reseed, 'options.reseed')}`);
  if (renames !== undefined) members.push(`"renames":${JSON.stringify(renameTexts(renames))}`);
  if (initialScore !== undefined) members.push(`"initial_score":${JSON.stringify(initialScoreText(initialScore))}`);
  const result = call('migrate', members);
  return { snapshot: result.snapshot, report: result.report };
}

// The evaluate tool's request text, every argument checked.
function evaluateRequest(log, options) {
  const { candidates, grid, seeds, jobs } = check.options(options, 'options', OPTION_KEYS.EvaluateOptions);
  const members = [`"log":${JSON.stringify(filePath(log, 'log'))}`];
  if (candidates !== undefined) {
    if (!Array.isArray(candidates)) throw new TypeError('options.candidates must be an array');
    candidates.forEach((candidate, i) => check.options(candidate, `options.candidates[${i}]`, CANDIDATE_KEYS));
    members.push(`"candidates":${documentText(candidates, 'options.candidates')}`);
  }
  if (grid !== undefined) members.push(`"grid":${documentText(check.options(grid, 'options.grid'), 'options.grid')}`);
  if (seeds !== undefined) members.push(`"seeds":${check.integer(seeds, 'options.seeds', 1)}`);
  if (jobs !== undefined) members.push(`"jobs":${check.integer(jobs, 'options.jobs')}`);
  return `{${members.join(',')}}`;
}

/**
 * A Promise of the evaluation report of configurations replayed on the
 * decision log at path `log`. The replays run on a thread of libuv's pool,
 * so the event loop goes on meanwhile. Bad arguments reject it with
 * TypeError or RangeError, a refusal of the tool with EngineError.
 */
function evaluate(log, options) {
  let request;
  try {
    request = evaluateRequest(log, options);
  } catch (error) {
    return Promise.reject(error);
  }
  return addon().toolsAsync('evaluate', request).then(read.data);
}

/** The same report as evaluate, computed on the calling thread: it blocks until done. */
function evaluateSync(log, options) {
  return read.data(addon().tools('evaluate', evaluateRequest(log, options)));
}

module.exports = { evaluate, evaluateSync, migrate };
