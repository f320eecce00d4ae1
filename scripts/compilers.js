#!/usr/bin/env node
'use strict';
// The source build with the other compilers a user may have, each with the
// library's own code (src/, tools/) held to -Wconversion -Wsign-conversion
// -Wshadow as errors (C25519_WERROR):
//
// - g++ (Debian 12's g++ 12): the addon;
// - g++ 11 (Ubuntu 22.04's default): the addon and the C++ tests, run by CTest;
// - clang with libc++: the addon (GoogleTest is built against libstdc++, so
//   the C++ tests are left out), whose signatures must equal those of the
//   addon in build/.
//
//   node scripts/compilers.js
//
// Build trees go to build-compilers/. Needs the addon in build/ (npm install).

const assert = require('node:assert/strict');
const { spawnSync } = require('node:child_process');
const crypto = require('node:crypto');
const os = require('node:os');
const path = require('node:path');

const root = path.resolve(__dirname, '..');
const { include_dir: nodeApiHeaders } = require('node-api-headers');
const jobs = process.env.CMAKE_BUILD_PARALLEL_LEVEL ||
  String(typeof os.availableParallelism === 'function' ? os.availableParallelism() : os.cpus().length);

const builds = [
  { name: 'g++', compiler: 'g++', flags: '', tests: false },
  { name: 'g++-11', compiler: 'g++-11', flags: '', tests: true },
  { name: 'clang-libc++', compiler: 'clang++', flags: '-stdlib=libc++', tests: false },
];

function run(command, args) {
  const result = spawnSync(command, args, { cwd: root, stdio: 'inherit' });
  if (result.error) throw new Error(`${command}: ${result.error.message}`);
  if (result.status !== 0) throw new Error(`${command} ${args.join(' ')} exited with ${result.status ?? result.signal}`);
}

// Signatures of the addon in build/ and of another build, on the same inputs.
function sameResults(other) {
  const reference = require(path.join(root, 'build', 'curve25519_signatures.node'));
  for (let i = 0; i < 16; i++) {
    const secretKey = crypto.createHash('sha256').update(`compilers key ${i}`).digest();
    const message = crypto.createHash('sha512').update(`compilers message ${i}`).digest().subarray(0, 4 * i);
    const randomData = i % 2 ? crypto.createHash('sha512').update(`compilers random ${i}`).digest() : undefined;
    const signature = other.sign(secretKey, message, randomData);
    assert.deepEqual(signature, reference.sign(secretKey, message, randomData));
    const publicKey = crypto.createPublicKey(crypto.createPrivateKey({
      key: Buffer.concat([Buffer.from('302e020100300506032b656e04220420', 'hex'), secretKey]), format: 'der', type: 'pkcs8',
    })).export({ format: 'der', type: 'spki' }).subarray(-32);
    assert.equal(other.verify(publicKey, message, signature), true);
  }
}

let failed = false;
for (const { name, compiler, flags, tests } of builds) {
  const dir = path.join(root, 'build-compilers', name);
  try {
    console.log(`\n== ${name}`);
    run('cmake', [
      '-S', root, '-B', dir, `-DCMAKE_CXX_COMPILER=${compiler}`, `-DCMAKE_CXX_FLAGS=${flags}`,
      `-DCMAKE_MODULE_LINKER_FLAGS=${flags}`, `-DCMAKE_EXE_LINKER_FLAGS=${flags}`,
      '-DCMAKE_BUILD_TYPE=Release', `-DC25519_TESTS=${tests ? 'ON' : 'OFF'}`, '-DC25519_WERROR=ON',
      `-DNODE_API_HEADERS=${nodeApiHeaders}`,
    ]);
    run('cmake', ['--build', dir, '--parallel', jobs, ...(tests ? [] : ['--target', 'addon'])]);
    if (tests) run('ctest', ['--test-dir', dir, '--output-on-failure']);
    sameResults(require(path.join(dir, 'curve25519_signatures.node')));
    console.log(`${name}: builds, and its addon signs as the default build does`);
  } catch (error) {
    console.error(`${name}: ${error.message}`);
    failed = true;
  }
}
process.exit(failed ? 1 : 0);
