#!/usr/bin/env node
'use strict';
// Configures and builds the addon with CMake in build/ (Release).
//
//   node scripts/build.js          the addon only, as `npm install` needs it
//   node scripts/build.js --tests  everything, the C++ tests included
//
// The Node-API headers come from the node-api-headers package, wherever npm
// has placed it. The built module is loaded once at the end: it is linked for
// immediate binding, so a symbol that nothing defines shows up here and not
// at the first require of a user.

const { spawnSync } = require('node:child_process');
const path = require('node:path');

const root = path.resolve(__dirname, '..');
const withTests = process.argv.includes('--tests');
const { include_dir: nodeApiHeaders } = require('node-api-headers');

function run(command, args) {
  const result = spawnSync(command, args, { cwd: root, stdio: 'inherit' });
  if (result.error) {
    console.error(`${command}: ${result.error.message}`);
    process.exit(1);
  }
  if (result.status !== 0) process.exit(result.status ?? 1);
}

run('cmake', [
  '-S', '.',
  '-B', 'build',
  '-DCMAKE_BUILD_TYPE=Release',
  `-DC25519_TESTS=${withTests ? 'ON' : 'OFF'}`,
  `-DNODE_API_HEADERS=${nodeApiHeaders}`,
]);
run('cmake', ['--build', 'build', '--parallel', '2', ...(withTests ? [] : ['--target', 'addon'])]);
run(process.execPath, ['-e', `require(${JSON.stringify(root)})`]);
