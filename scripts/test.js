#!/usr/bin/env node
'use strict';
// Runs the C++ tests (CTest) and the JavaScript tests (node --test). Both
// always run; the exit status is non-zero when either failed. C++ suites that
// the build left out for want of a library (listed by CMake in
// build/skipped-tests.txt, each with the Debian package that brings it) are
// named with one line each; without GoogleTest no C++ suite is built and
// CTest is not run. Then the Windows addon under Wine (scripts/windows.js),
// where Debian's mingw-w64 and wine64 are installed, else one line for each
// missing package (under CI=true a missing one is an error).
//
//   node scripts/test.js                 CTest, every JavaScript suite, then
//                                        the package under Bun's musl build
//                                        and musl's loader (scripts/hosts.js
//                                        --musl; skipped with one line per
//                                        missing Debian package, musl and
//                                        musl-dev, unless CI=true)
//   node scripts/test.js --js            the JavaScript suites only
//   node scripts/test.js --js --no-spawn the JavaScript suites that start no
//                                        child process (for an emulated Node
//                                        whose binary the kernel cannot run)
//
// The suites are the files test/js/*.test.js and test/js/*.test.mjs, listed
// here: Node 18's --test takes no glob patterns and Node 22 and 24 take no
// directory.

const { spawnSync } = require('node:child_process');
const fs = require('node:fs');
const path = require('node:path');

const root = path.resolve(__dirname, '..');
const jsOnly = process.argv.includes('--js');
const noSpawn = process.argv.includes('--no-spawn');

const suiteDir = path.join('test', 'js');
let suites = fs.readdirSync(path.join(root, suiteDir))
  .filter((name) => /\.test\.m?js$/.test(name))
  .sort()
  .map((name) => path.join(suiteDir, name));
if (noSpawn) {
  const spawning = suites.filter((file) =>
    /require\('node:child_process'\)|from 'node:child_process'/.test(fs.readFileSync(path.join(root, file), 'utf8')));
  for (const file of spawning) console.log(`skipped (starts child processes): ${file}`);
  suites = suites.filter((file) => !spawning.includes(file));
}

// The suites CMake skipped: "suite<TAB>why" on each line.
function skippedCxxSuites() {
  const file = path.join(root, 'build', 'skipped-tests.txt');
  if (!fs.existsSync(file)) return [];
  return fs.readFileSync(file, 'utf8').split('\n').filter(Boolean).map((line) => line.split('\t'));
}

const runs = [[process.execPath, ['--test', ...suites]]];
const skipped = jsOnly ? [] : skippedCxxSuites();
const skippedHosts = [];
let failed = false;
if (!jsOnly) {
  if (!skipped.some(([suite]) => suite.includes('CTest'))) {
    runs.unshift(['ctest', ['--test-dir', 'build', '--output-on-failure']]);
  }
  const { missingPackages, skipLines } = require('./musl-host');
  const missing = missingPackages();
  if (missing.length && process.env.CI !== 'true') skippedHosts.push(...skipLines(missing));
  else runs.push([process.execPath, [path.join('scripts', 'hosts.js'), '--musl']]);
  const windowsHost = 'the Windows host under Wine (scripts/windows.js)';
  const lacking = require('./windows').missing();
  if (lacking.length === 0) runs.push([process.execPath, [path.join('scripts', 'windows.js')]]);
  else if (process.env.CI === 'true') {
    console.error(`${windowsHost}: ${lacking.join('; ')}, and every host must run here (CI=true)`);
    failed = true;
  } else {
    for (const line of lacking) skipped.push([windowsHost, line]);
  }
}

for (const [command, args] of runs) {
  const result = spawnSync(command, args, { cwd: root, stdio: 'inherit' });
  if (result.error) console.error(`${command}: ${result.error.message}`);
  if (result.error || result.status !== 0) failed = true;
}
// Last, where they stay in sight.
for (const [suite, why] of skipped) console.log(`skipped: ${suite}: ${why}`);
for (const line of skippedHosts) console.log(`skipped: ${line}`);
process.exit(failed ? 1 : 0);
