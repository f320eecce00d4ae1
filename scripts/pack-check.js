#!/usr/bin/env node
'use strict';
// Packs the module as `npm pack` would publish it, installs the tarball into
// an empty project in a temporary directory (which builds the addon there
// from the packed sources), and uses it the way a user would: through
// `require`, through `import` and through the TypeScript types.
//
//   node scripts/pack-check.js [--keep]
//
// Needs the npm registry only for node-api-headers, the package's single
// dependency (usually already in npm's cache). The temporary directory is
// removed on success unless --keep is given; after a failure it is kept and
// its path is printed.

const assert = require('node:assert/strict');
const { spawnSync } = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');

const root = path.resolve(__dirname, '..');
const keep = process.argv.includes('--keep');
const npm = process.platform === 'win32' ? 'npm.cmd' : 'npm';
const quiet = ['--no-audit', '--no-fund', '--prefer-offline'];

function run(command, args, cwd, options = {}) {
  const result = spawnSync(command, args, { cwd, encoding: 'utf8', stdio: options.capture ? 'pipe' : 'inherit' });
  if (result.error) throw new Error(`${command}: ${result.error.message}`);
  if (result.status !== 0) {
    if (options.capture) process.stderr.write(result.stdout + result.stderr);
    throw new Error(`${command} ${args.join(' ')} exited with ${result.status ?? result.signal}`);
  }
  return result.stdout;
}

// The tarball holds what the build reads and what a user loads, and no build
// output, tests or development tools.
function checkContents(files) {
  const paths = files.map((file) => file.path);
  for (const needed of [
    'package.json', 'README.md', 'LICENSE', 'CMakeLists.txt', 'scripts/build.js',
    'index.mjs', 'index.d.ts', 'tools/gen_tables.cpp', 'src/lib.cpp', 'src/binding/exports.map',
  ]) {
    assert.ok(paths.includes(needed), `the tarball holds ${needed}`);
  }
  const unwanted = paths.filter((p) =>
    /^(build[^/]*|test|bench|fuzz|examples|node_modules|\.ci)\//.test(p) || p.endsWith('.node'));
  assert.deepEqual(unwanted, [], 'the tarball holds no build output, tests or tools');
}

const cjsCheck = `'use strict';
const assert = require('node:assert/strict');
const crypto = require('node:crypto');
const path = require('node:path');
const addon = require('curve25519-signatures');

assert.deepEqual(Object.keys(addon), ['sign', 'verify']);
const binary = path.join(path.dirname(require.resolve('curve25519-signatures/package.json')),
  'build', 'curve25519_signatures.node');
assert.equal(require.resolve('curve25519-signatures'), binary);
assert.equal(require(binary), addon);

const jwk = crypto.generateKeyPairSync('x25519').privateKey.export({ format: 'jwk' });
const secretKey = Buffer.from(jwk.d, 'base64url');
const publicKey = Buffer.from(jwk.x, 'base64url');
const message = Buffer.from('packed and installed');
const signature = addon.sign(secretKey, message);
assert.equal(signature.length, 64);
assert.equal(addon.verify(publicKey, message, signature), true);
assert.equal(addon.verify(publicKey, Buffer.from('packed and installeD'), signature), false);
assert.equal(addon.verify(publicKey, message, addon.sign(secretKey, message, crypto.randomBytes(64))), true);
assert.throws(() => addon.sign(secretKey.subarray(1), message),
  { message: 'wrong secret key length: 31 (expected 32)', code: 'GenericFailure' });
console.log('require: sign and verify work');
`;

const esmCheck = `import assert from 'node:assert/strict';
import crypto from 'node:crypto';
import { createRequire } from 'node:module';
import addon, { sign, verify } from 'curve25519-signatures';

const required = createRequire(import.meta.url)('curve25519-signatures');
assert.equal(addon, required);
assert.equal(sign, required.sign);
assert.equal(verify, required.verify);

const jwk = crypto.generateKeyPairSync('x25519').privateKey.export({ format: 'jwk' });
const secretKey = Buffer.from(jwk.d, 'base64url');
const publicKey = Buffer.from(jwk.x, 'base64url');
const message = new TextEncoder().encode('imported');
assert.equal(verify(publicKey, message, sign(secretKey, message)), true);
assert.equal(verify(publicKey, message, sign(secretKey, new Uint8Array(0))), false);
console.log('import: sign and verify work');
`;

const typesCheck = `import { sign, verify, type CallError, type StatusName } from 'curve25519-signatures';

const signature: Buffer = sign(new Uint8Array(32), new Uint8Array(0), null);
const valid: boolean = verify(new Uint8Array(32), new Uint8Array(0), signature);
const code: StatusName = 'GenericFailure';
const onError = (error: CallError): StatusName => error.code;
// @ts-expect-error: verify needs the signature
verify(new Uint8Array(32), new Uint8Array(0));
export { valid, code, onError };
`;

function checkTypes(project) {
  const tsc = path.join(root, 'node_modules', 'typescript', 'bin', 'tsc');
  assert.ok(fs.existsSync(tsc), 'typescript is installed in the repository (npm install)');
  fs.writeFileSync(path.join(project, 'check.mts'), typesCheck);
  fs.writeFileSync(path.join(project, 'tsconfig.json'), JSON.stringify({
    compilerOptions: {
      strict: true,
      noEmit: true,
      module: 'node16',
      moduleResolution: 'node16',
      target: 'es2022',
      types: ['node'],
      typeRoots: [path.join(root, 'node_modules', '@types')],
    },
    files: ['check.mts'],
  }, null, 2));
  run(process.execPath, [tsc, '-p', project], project);
  console.log('types: the installed declarations compile');
}

function main() {
  const work = fs.mkdtempSync(path.join(os.tmpdir(), 'curve25519-signatures-pack-'));
  try {
    const [packed] = JSON.parse(run(npm, ['pack', '--json', '--pack-destination', work], root, { capture: true }));
    checkContents(packed.files);
    console.log(`packed ${packed.filename}: ${packed.entryCount} files, ${packed.size} bytes`);

    const project = path.join(work, 'project');
    fs.mkdirSync(project);
    // allowScripts approves the build that the package's install script runs
    // (npm 11 warns about dependencies' install scripts without it); a
    // tarball is named by its file: spec there.
    const tarball = path.join(work, packed.filename);
    fs.writeFileSync(path.join(project, 'package.json'), JSON.stringify({
      name: 'pack-check', version: '1.0.0', private: true,
      allowScripts: { [`file:${tarball}`]: true },
    }, null, 2));
    run(npm, ['install', ...quiet, '--foreground-scripts', tarball], project);

    const installed = path.join(project, 'node_modules', 'curve25519-signatures');
    const cache = fs.readFileSync(path.join(installed, 'build', 'CMakeCache.txt'), 'utf8');
    assert.match(cache, /^C25519_TESTS:BOOL=OFF$/m, 'the install built the addon without the tests');

    fs.writeFileSync(path.join(project, 'check.cjs'), cjsCheck);
    fs.writeFileSync(path.join(project, 'check.mjs'), esmCheck);
    run(process.execPath, ['check.cjs'], project);
    run(process.execPath, ['check.mjs'], project);
    checkTypes(project);
  } catch (error) {
    console.error(`pack check failed: ${error.message}`);
    console.error(`kept ${work}`);
    process.exit(1);
  }
  if (keep) console.log(`kept ${work}`);
  else fs.rmSync(work, { recursive: true, force: true });
  console.log('pack check passed');
}

main();
