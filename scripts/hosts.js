#!/usr/bin/env node
'use strict';
// The packed package under the other JavaScript hosts that load Node-API
// addons: Bun (@oven/bun-linux-x64-baseline, the build for any x86-64) and
// Deno (@deno/linux-x64-glibc, the binary that the `deno` package installs),
// both from the npm registry (scripts/cached-package.js).
//
// The tarball (npm pack, so the prebuilds are in it) is installed by Bun's
// own installer for Bun and by npm for Deno, which runs from node_modules.
// Each host then loads it by require and by import and must give what Node
// gives on fixed vectors: the same signatures, the same verdicts and the
// same errors, but for the host's own texts listed in hostTexts. Deno
// without --allow-ffi must get the loader's permission message.
//
//   node scripts/hosts.js [--keep]

const assert = require('node:assert/strict');
const { spawnSync } = require('node:child_process');
const crypto = require('node:crypto');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { cachedPackage } = require('./cached-package');

const root = path.resolve(__dirname, '..');
const keep = process.argv.includes('--keep');
const npm = process.platform === 'win32' ? 'npm.cmd' : 'npm';

const hosts = {
  bun: { name: '@oven/bun-linux-x64-baseline@1.4', binary: 'bin/bun' },
  deno: { name: '@deno/linux-x64-glibc@2', binary: 'deno' },
};

// Where a host's error text differs from Node's for the same call (the
// code does not): Deno's Node-API takes a primitive value for an object and
// fails one step later.
const hostTexts = {
  bun: {},
  deno: { 'Failed to create reference from TypedArray': 'Get TypedArray info failed' },
};

// The X25519 public keys of the probe's secret keys, by Node's own X25519.
const publicKeys = Array.from({ length: 12 }, (_, i) => {
  const secretKey = crypto.createHash('sha256').update(`hosts key ${i}`).digest();
  const pkcs8 = Buffer.concat([Buffer.from('302e020100300506032b656e04220420', 'hex'), secretKey]);
  const privateKey = crypto.createPrivateKey({ key: pkcs8, format: 'der', type: 'pkcs8' });
  return crypto.createPublicKey(privateKey).export({ format: 'der', type: 'spki' }).subarray(-32).toString('hex');
});

// Prints, as JSON, what the package gives on the fixed vectors: signatures
// with and without random data over messages of several lengths, the
// verdicts on them and on altered ones, and the errors of bad calls.
const probe = `'use strict';
const crypto = require('node:crypto');
const addon = require('curve25519-signatures');
const publicKeys = ${JSON.stringify(publicKeys)};
const hash = (algorithm, text) => new Uint8Array(crypto.createHash(algorithm).update(text).digest());
const vectors = [];
for (let i = 0; i < 12; i++) {
  const secretKey = hash('sha256', 'hosts key ' + i);
  const message = hash('sha512', 'hosts message ' + i).subarray(0, [0, 1, 31, 32, 33, 63, 64, 17][i % 8]);
  const randomData = i % 3 === 0 ? undefined : hash('sha512', 'hosts random ' + i);
  const signature = addon.sign(secretKey, message, randomData);
  const publicKey = Buffer.from(publicKeys[i], 'hex');
  const altered = Uint8Array.from(signature);
  altered[i % 64] ^= 1;
  vectors.push({
    signature: Buffer.from(signature).toString('hex'),
    isBuffer: Buffer.isBuffer(signature),
    verdicts: [addon.verify(publicKey, message, signature), addon.verify(publicKey, message, altered)],
  });
}
const errors = {};
const calls = {
  'sign()': () => addon.sign(),
  'sign(1, m)': () => addon.sign(1, new Uint8Array(1)),
  'sign({}, m)': () => addon.sign({}, new Uint8Array(1)),
  'sign(ArrayBuffer, m)': () => addon.sign(new ArrayBuffer(32), new Uint8Array(1)),
  'sign(Int8Array, m)': () => addon.sign(new Int8Array(32), new Uint8Array(1)),
  'sign(31 bytes, m)': () => addon.sign(new Uint8Array(31), new Uint8Array(1)),
  'sign(k, m, "r")': () => addon.sign(new Uint8Array(32), new Uint8Array(1), 'r'),
  'sign(k, m, 63 bytes)': () => addon.sign(new Uint8Array(32), new Uint8Array(1), new Uint8Array(63)),
  'verify(k, null, s)': () => addon.verify(new Uint8Array(32), null, new Uint8Array(64)),
  'verify(33 bytes, m, s)': () => addon.verify(new Uint8Array(33), new Uint8Array(1), new Uint8Array(64)),
  'verify(k, m, 65 bytes)': () => addon.verify(new Uint8Array(32), new Uint8Array(1), new Uint8Array(65)),
  'verify(k, m, Float64Array)': () => addon.verify(new Uint8Array(32), new Uint8Array(1), new Float64Array(8)),
  'verify(k, m)': () => addon.verify(new Uint8Array(32), new Uint8Array(1)),
};
for (const [name, call] of Object.entries(calls)) {
  try {
    call();
    errors[name] = 'no error';
  } catch (error) {
    errors[name] = { prototype: Object.getPrototypeOf(error) === Error.prototype, message: error.message, code: error.code };
  }
}
console.log(JSON.stringify({ keys: Object.keys(addon), vectors, errors }));
`;

// The ES module entry gives the same functions as require.
const probeModule = `import { createRequire } from 'node:module';
import addon, { sign, verify } from 'curve25519-signatures';
const required = createRequire(import.meta.url)('curve25519-signatures');
if (addon !== required || sign !== required.sign || verify !== required.verify) throw new Error('import differs from require');
console.log('import: the same exports as require');
`;

function run(command, args, cwd, env = process.env) {
  const result = spawnSync(command, args, { cwd, env, encoding: 'utf8', stdio: ['ignore', 'pipe', 'pipe'] });
  if (result.error) throw new Error(`${command}: ${result.error.message}`);
  return { status: result.status, stdout: result.stdout, stderr: result.stderr };
}

function ok(command, args, cwd, env) {
  const result = run(command, args, cwd, env);
  if (result.status !== 0) {
    throw new Error(`${path.basename(command)} ${args.join(' ')} exited with ${result.status}:\n${result.stdout}${result.stderr}`);
  }
  return result.stdout;
}

function project(work, name) {
  const dir = path.join(work, name);
  fs.mkdirSync(dir);
  fs.writeFileSync(path.join(dir, 'package.json'), JSON.stringify({ name: `hosts-${name}`, version: '1.0.0', private: true }));
  fs.writeFileSync(path.join(dir, 'probe.cjs'), probe);
  fs.writeFileSync(path.join(dir, 'probe.mjs'), probeModule);
  return dir;
}

// The host's results against Node's: equal, but where the host's own text
// for an error is the one listed for Node's text.
function compare(name, reference, got) {
  const texts = hostTexts[name];
  const normalised = structuredClone(got);
  for (const [call, error] of Object.entries(normalised.errors)) {
    const expected = reference.errors[call]?.message;
    if (expected && texts[expected] === error.message) error.message = expected;
  }
  assert.deepEqual(normalised, reference, `${name} gives Node's results`);
  for (const [call, error] of Object.entries(got.errors)) {
    const expected = reference.errors[call].message;
    if (error.message !== expected) console.log(`  ${name}: ${call}: "${error.message}" where Node says "${expected}"`);
  }
}

function main() {
  const work = fs.mkdtempSync(path.join(os.tmpdir(), 'curve25519-signatures-hosts-'));
  try {
    const userconfig = path.join(work, 'npmrc');
    fs.writeFileSync(userconfig, '');
    const env = { ...process.env, npm_config_userconfig: userconfig };
    const report = ok(npm, ['pack', '--json', '--pack-destination', work], root, env);
    const [{ filename }] = JSON.parse(report.slice(report.search(/^\[/m)));
    const tarball = path.join(work, filename);

    // Node's results, from the tarball installed by npm.
    const npmProject = project(work, 'npm');
    ok(npm, ['install', '--no-audit', '--no-fund', '--prefer-offline', tarball], npmProject, env);
    const reference = JSON.parse(ok(process.execPath, ['probe.cjs'], npmProject));
    assert.equal(reference.vectors.length, 12);
    for (const { verdicts } of reference.vectors) assert.deepEqual(verdicts, [true, false]);
    console.log(`node ${process.version}: ${reference.vectors.length} signatures, ${Object.keys(reference.errors).length} bad calls`);

    const bun = path.join(cachedPackage(hosts.bun.name), hosts.bun.binary);
    const bunVersion = ok(bun, ['--version'], work).trim();
    const bunProject = project(work, 'bun');
    const bunEnv = { ...env, BUN_INSTALL_CACHE_DIR: path.join(work, 'bun-cache') };
    ok(bun, ['add', tarball], bunProject, bunEnv);
    compare('bun', reference, JSON.parse(ok(bun, ['probe.cjs'], bunProject, bunEnv)));
    ok(bun, ['probe.mjs'], bunProject, bunEnv);
    console.log(`bun ${bunVersion}: installed by bun add, loads by require and import, Node's results`);

    const deno = path.join(cachedPackage(hosts.deno.name), hosts.deno.binary);
    const denoVersion = ok(deno, ['--version'], work).split('\n')[0];
    const denoEnv = { ...env, DENO_DIR: path.join(work, 'deno-dir'), NO_COLOR: '1' };
    compare('deno', reference, JSON.parse(ok(deno, ['run', '--allow-ffi', 'probe.cjs'], npmProject, denoEnv)));
    ok(deno, ['run', '--allow-ffi', 'probe.mjs'], npmProject, denoEnv);
    const denied = run(deno, ['run', 'probe.mjs'], npmProject, denoEnv);
    assert.notEqual(denied.status, 0);
    assert.match(denied.stderr, /a binary for linux-x64 is here but could not be loaded: the permission model forbids native addons/);
    assert.match(denied.stderr, /Requires ffi access to .*--allow-ffi flag/);
    console.log(`${denoVersion}: loads from npm's node_modules by require and import with --allow-ffi, Node's results; ` +
      'without it the loader names the permission model');
  } catch (error) {
    console.error(`hosts check failed: ${error.message}`);
    console.error(`kept ${work}`);
    process.exit(1);
  }
  if (keep) console.log(`kept ${work}`);
  else fs.rmSync(work, { recursive: true, force: true });
  console.log('hosts check passed');
}

// The probes, for the Windows check (scripts/windows.js).
module.exports = { probe, probeModule };

if (require.main === module) main();
