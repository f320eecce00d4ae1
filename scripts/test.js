#!/usr/bin/env node
'use strict';
// Runs the C++ tests (CTest) and the JavaScript tests (node --test). Both
// always run; the exit status is non-zero when either failed.

const { spawnSync } = require('node:child_process');
const path = require('node:path');

const root = path.resolve(__dirname, '..');
const suites = [
  ['ctest', ['--test-dir', 'build', '--output-on-failure']],
  [process.execPath, ['--test', 'test/js/']],
];

let failed = false;
for (const [command, args] of suites) {
  const result = spawnSync(command, args, { cwd: root, stdio: 'inherit' });
  if (result.error) console.error(`${command}: ${result.error.message}`);
  if (result.error || result.status !== 0) failed = true;
}
process.exit(failed ? 1 : 0);
