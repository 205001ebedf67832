'use strict';
// The kind of a library message, from the table error_kinds.json that the
// Node and Python bindings share: in the package (copied there when it is
// packed), or in the source tree's bindings/ folder.

const fs = require('node:fs');
const path = require('node:path');

const TABLE_FILES = [path.join(__dirname, '..', 'error_kinds.json'), path.join(__dirname, '..', '..', 'error_kinds.json')];

let patterns = null;

/** The table: each kind with the messages (patterns) it names. */
function table() {
  const file = TABLE_FILES.find((candidate) => fs.existsSync(candidate));
  if (file === undefined) throw new Error(`the table of error kinds is missing (looked for ${TABLE_FILES[0]})`);
  return JSON.parse(fs.readFileSync(file, 'utf8')).kinds;
}

// "{}" is a filled-in part: any text of at least one character.
function pattern(message) {
  const pieces = message.split('{}').map((piece) => piece.replace(/[.*+?^${}()|[\]\\]/g, '\\$&'));
  return new RegExp(`^${pieces.join('[^]+')}$`);
}

/** The kind of the library's `message`, or null for a message outside the table (a tool's own). */
function kindOf(message) {
  if (patterns === null) {
    patterns = Object.entries(table()).flatMap(([kind, texts]) => texts.map((text) => [pattern(text), kind]));
  }
  const found = patterns.find(([regex]) => regex.test(message));
  return found === undefined ? null : found[1];
}

module.exports = { kindOf, table };
