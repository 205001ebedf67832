'use strict';
// The keys of each options object the binding takes, written once: the
// methods refuse any other key, and the tests hold index.d.ts to them.

const OPTION_KEYS = Object.freeze({
  EngineOptions: Object.freeze(['log', 'logCells']),
  ChooseOptions: Object.freeze(['baseline']),
  MigrateOptions: Object.freeze(['reseed', 'renames', 'initialScore', 'snapshotPath', 'configPath']),
  MigrateRenames: Object.freeze(['roles', 'contexts', 'actions']),
  EvaluateOptions: Object.freeze(['candidates', 'grid', 'seeds', 'jobs']),
});

// A candidate of evaluate is { set } or { config }; the tool judges their values.
const CANDIDATE_KEYS = Object.freeze(['set', 'config']);

module.exports = { CANDIDATE_KEYS, OPTION_KEYS };
