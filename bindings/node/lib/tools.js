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

/**
 * A snapshot that an engine of `config` restores, carrying over what
 * `snapshot` learned: `{ snapshot, report }`, the snapshot as its exact text.
 * Both arguments are JSON text (passed as they are) or objects.
 */
function migrate(snapshot, config, options) {
  const { reseed } = check.options(options, 'options');
  // The documents travel as strings holding their texts, so their bytes stay exact.
  const members = [
    `"snapshot":${JSON.stringify(documentText(snapshot, 'snapshot'))}`,
    `"config":${JSON.stringify(documentText(config, 'config'))}`,
  ];
  if (reseed !== undefined) members.push(`"reseed":${check.boolean(reseed, 'options.reseed')}`);
  const result = call('migrate', members);
  return { snapshot: result.snapshot, report: result.report };
}

const logPath = (log, what) => (log instanceof URL ? fileURLToPath(log) : check.string(log, what));

/**
 * The evaluation report of configurations replayed on the decision log at
 * path `log`, or on the files of one rotated log, an array of paths in order.
 */
function evaluate(log, options) {
  const { candidates, grid, seeds, jobs, cold } = check.options(options, 'options');
  const members = Array.isArray(log)
    ? [`"logs":${JSON.stringify(log.map((file, index) => logPath(file, `log[${index}]`)))}`]
    : [`"log":${JSON.stringify(logPath(log, 'log'))}`];
  if (cold !== undefined) members.push(`"cold":${check.boolean(cold, 'options.cold')}`);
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
