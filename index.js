'use strict';
// The package entry. It loads the prebuilt addon for this platform and
// processor when the package carries one that loads here, else the addon that
// the install script built from the sources, and returns the addon's own
// exports object either way.

const path = require('node:path');

const file = 'curve25519_signatures.node';
const candidates = [
  path.join(__dirname, 'prebuilds', `${process.platform}-${process.arch}`, file),
  path.join(__dirname, 'build', file),
];

function load() {
  const failures = [];
  for (const candidate of candidates) {
    try {
      return require(candidate);
    } catch (error) {
      // Not there is the ordinary case; anything else (a wrong libc, a
      // missing symbol) is worth reporting if no other candidate loads.
      if (error.code === 'MODULE_NOT_FOUND') failures.push(`${candidate}: not found`);
      else failures.push(`${candidate}: ${error.message}`);
    }
  }
  const error = new Error(
    `curve25519-signatures: no addon loads on ${process.platform}-${process.arch}\n` +
    `${failures.map((line) => `  ${line}`).join('\n')}\n` +
    'Build it from the sources with `npm rebuild curve25519-signatures` ' +
    '(needs cmake, make or Ninja and a C++20 compiler; see the README).');
  error.code = 'MODULE_NOT_FOUND';
  throw error;
}

module.exports = load();
