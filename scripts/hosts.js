#!/usr/bin/env node
'use strict';
// The packed package under the other JavaScript hosts that load Node-API
// addons: Bun (@oven/bun-linux-x64-baseline, the build for any x86-64),
// Deno (@deno/linux-x64-glibc, the binary that the `deno` package installs)
// and Bun's musl build under musl's loader (scripts/musl-host.js), all from
// the npm registry (scripts/cached-package.js).
//
// The tarball (npm pack, so the prebuilds are in it) is installed by Bun's
// own installer for Bun and for Bun under musl, and by npm for Deno, which
// runs from node_modules. Each host then loads it by require and by import
// and must give what Node gives on fixed vectors: the same signatures, the
// same verdicts and the same errors, but for the host's own texts listed in
// hostTexts. Deno without --allow-ffi must get the loader's permission
// message. Under musl, no glibc object may be mapped, musl's libc must
// export every C function the prebuilds may need, and the loader's reasons
// for a binary that does not load must be musl's.
//
//   node scripts/hosts.js [--keep]         every host, on the full tarball
//   node scripts/hosts.js --musl [--keep]  the musl host only, on a tarball
//                                          whose one prebuild, linux-x64, is
//                                          the repository's build in the
//                                          prebuilds' form (npm test)
//
// Without Debian's musl or musl-dev the musl host is skipped with one line
// per missing package, unless CI=true, where it fails.

const assert = require('node:assert/strict');
const { spawnSync } = require('node:child_process');
const crypto = require('node:crypto');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { cachedPackage } = require('./cached-package');
const { muslHost, missingPackages, skipLines, dynamicSymbols } = require('./musl-host');

const root = path.resolve(__dirname, '..');
const keep = process.argv.includes('--keep');
const muslOnly = process.argv.includes('--musl');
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
  'bun under musl': {},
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

// The package as npm pack makes it. For the musl host alone, a tarball whose
// one prebuild is linux-x64, from the repository's build when that is in
// the prebuilds' form (as scripts/build.js --tests makes it on Linux; it
// is then the same file, stripped), else built as the prebuild is.
function pack(work, env) {
  const prebuilds = path.join(root, 'prebuilds');
  if (muslOnly) {
    const { buildPrebuild, linkageProblems } = require('./prebuild');
    const built = path.join(root, 'build', 'curve25519_signatures.node');
    const out = path.join(prebuilds, 'linux-x64', 'curve25519_signatures.node');
    fs.rmSync(prebuilds, { recursive: true, force: true });
    if (fs.existsSync(built) && linkageProblems(built).length === 0) {
      fs.mkdirSync(path.dirname(out), { recursive: true });
      ok('strip', ['--strip-unneeded', '-o', out, built], root);
      assert.deepEqual(linkageProblems(out), []);
    } else {
      buildPrebuild('linux-x64', { out });
    }
  }
  try {
    const report = ok(npm, ['pack', '--json', '--pack-destination', work, ...(muslOnly ? ['--ignore-scripts'] : [])], root, env);
    const [{ filename, files }] = JSON.parse(report.slice(report.search(/^\[/m)));
    assert.ok(files.some((entry) => entry.path === 'prebuilds/linux-x64/curve25519_signatures.node'), 'the tarball holds the x64 prebuild');
    return path.join(work, filename);
  } finally {
    if (muslOnly) fs.rmSync(prebuilds, { recursive: true, force: true });
  }
}

// Shared objects that do not load under musl, for the loader's reasons there:
// an ordinary link (libc.so.6 in DT_NEEDED, as a build on glibc has) and one
// in the prebuilds' form that needs a glibc-only function.
function unloadable(work) {
  const dir = path.join(work, 'unloadable');
  fs.mkdirSync(dir);
  const register = 'extern "C" void* napi_register_module_v1(void*, void* e) { return e; }\n';
  const compile = (name, source, args) => {
    fs.writeFileSync(path.join(dir, `${name}.cpp`), source);
    ok('c++', ['-shared', '-fPIC', '-O2', '-o', `${name}.so`, `${name}.cpp`, '-Wl,-z,now', ...args], dir);
    return path.join(dir, `${name}.so`);
  };
  return {
    glibc: compile('glibc', `#include <string>\n${register}std::string probe(const char* s) { return s; }\n`, []),
    symbol: compile('symbol', `extern "C" const char* gnu_get_libc_version();\n${register}` +
      'extern "C" const char* probe() { return gnu_get_libc_version(); }\n', ['-nostartfiles', '-nodefaultlibs']),
  };
}

// Bun's musl build under musl's loader: the tarball installed by it, Node's
// results, nothing of glibc mapped, and the loader's reasons under musl.
function checkMusl(work, tarball, reference, env) {
  const missing = missingPackages();
  if (missing.length) {
    const lines = skipLines(missing);
    if (process.env.CI === 'true' && missing.some(({ package: name }) => name)) {
      throw new Error(`${lines.join('; ')}, and every host must run here (CI=true)`);
    }
    for (const line of lines) console.log(`skipped: ${line}`);
    return;
  }
  const host = muslHost();
  const { allowedCSymbols } = require('./prebuild');
  const exported = new Set(dynamicSymbols(host.muslLibc).filter((symbol) => !symbol.undefined).map(({ name }) => name));
  assert.deepEqual(allowedCSymbols.filter((name) => !exported.has(name)), [], `musl's ${host.muslLibc} exports them all`);

  const dir = project(work, 'bun-musl');
  const muslEnv = { ...env, BUN_INSTALL_CACHE_DIR: path.join(work, 'bun-musl-cache') };
  const bun = (...args) => ok(host.loader, host.args(...args), dir, muslEnv);
  bun('add', tarball);
  compare('bun under musl', reference, JSON.parse(bun('probe.cjs')));
  bun('probe.mjs');

  const installed = path.join(dir, 'node_modules', 'curve25519-signatures');
  fs.writeFileSync(path.join(dir, 'maps.cjs'), `'use strict';
require('curve25519-signatures');
const maps = require('node:fs').readFileSync('/proc/self/maps', 'utf8');
console.log(JSON.stringify([...new Set(maps.split('\\n').map((line) => line.split(/\\s+/)[5]).filter((name) => /\\.(so|node)\\b/.test(name ?? '')))]));
`);
  const mapped = JSON.parse(bun('maps.cjs'));
  assert.ok(mapped.includes(fs.realpathSync(path.join(installed, 'prebuilds', 'linux-x64', 'curve25519_signatures.node'))),
    `the x64 prebuild is loaded: ${mapped.join(' ')}`);
  assert.deepEqual(mapped.filter((name) => /libc\.so\.6|ld-linux|libstdc\+\+\.so|libgcc_s/.test(name) &&
    !name.startsWith(host.libraries)), [], 'no glibc object and no other C++ runtime is mapped');

  // The loader's reasons under musl, from copies of the installed entry with
  // a binary that does not load in place of the prebuild. In the copy marked
  // "glibc-only", linux-x64 is off the list of musl-tested prebuilds, as the
  // arm64 prebuild is: there a failing prebuild counts as none.
  const entry = fs.readFileSync(path.join(installed, 'index.js'), 'utf8');
  const glibcOnly = entry.replace(/const muslPrebuilds = \[[^\]]*\];/, 'const muslPrebuilds = [];');
  assert.notEqual(glibcOnly, entry);
  const fixtures = unloadable(work);
  const cases = [
    { name: 'a damaged file', binary: null, entry,
      message: /^curve25519-signatures: a binary for linux-x64 is here but could not be loaded: the file is damaged or built for another processor\n/ },
    { name: 'a glibc build', binary: fixtures.glibc, entry,
      message: /^curve25519-signatures: a binary for linux-x64 is here but could not be loaded: it was built for another C library than this system's \(glibc or musl\), or for a newer one\n/ },
    { name: 'a glibc-only symbol', binary: fixtures.symbol, entry,
      message: /^curve25519-signatures: a binary for linux-x64 is here but could not be loaded: a symbol it needs is missing from the host or the system's libraries\n.*gnu_get_libc_version/ },
    { name: 'a prebuild tested under glibc only', binary: null, entry: glibcOnly,
      message: /^curve25519-signatures: no binary for linux-x64 \(musl\): the package has no prebuilt addon for it and none was built here\n.*: not found\n.*prebuilds\/linux-x64\/curve25519_signatures\.node: tested under glibc only, and does not load here: .*\nBuild it from the sources with `npx curve25519-signatures-build`/ },
  ];
  const dirs = cases.map(({ binary, entry: text }, i) => {
    const scratch = path.join(work, 'loader-cases', String(i));
    fs.mkdirSync(path.join(scratch, 'prebuilds', 'linux-x64'), { recursive: true });
    fs.writeFileSync(path.join(scratch, 'index.js'), text);
    const target = path.join(scratch, 'prebuilds', 'linux-x64', 'curve25519_signatures.node');
    if (binary) fs.copyFileSync(binary, target);
    else fs.writeFileSync(target, 'not a shared object');
    return scratch;
  });
  fs.writeFileSync(path.join(dir, 'reasons.cjs'), `'use strict';
console.log(JSON.stringify(${JSON.stringify(dirs)}.map((dir) => {
  try { require(dir); return { message: 'loaded' }; } catch (error) { return { message: error.message, code: error.code }; }
})));
`);
  const reasons = JSON.parse(bun('reasons.cjs'));
  cases.forEach(({ name, message }, i) => assert.match(reasons[i].message, message, `${name} under musl: ${reasons[i].message}`));
  assert.equal(reasons[3].code, 'MODULE_NOT_FOUND');
  console.log(`bun ${host.version} (musl build, musl's loader, test-only libstdc++.so.6 from ${host.libraries}): ` +
    'installed by bun add, loads by require and import with no glibc object mapped, Node\'s results; ' +
    `the loader's ${cases.length} reasons under musl`);
}

function main() {
  const work = fs.mkdtempSync(path.join(os.tmpdir(), 'curve25519-signatures-hosts-'));
  try {
    const userconfig = path.join(work, 'npmrc');
    fs.writeFileSync(userconfig, '');
    const env = { ...process.env, npm_config_userconfig: userconfig };
    if (muslOnly && missingPackages().length) {
      checkMusl(work, null, null, env);
      fs.rmSync(work, { recursive: true, force: true });
      return;
    }
    const tarball = pack(work, env);

    // Node's results, from the tarball installed by npm.
    const npmProject = project(work, 'npm');
    ok(npm, ['install', '--no-audit', '--no-fund', '--prefer-offline', tarball], npmProject, env);
    const reference = JSON.parse(ok(process.execPath, ['probe.cjs'], npmProject));
    assert.equal(reference.vectors.length, 12);
    for (const { verdicts } of reference.vectors) assert.deepEqual(verdicts, [true, false]);
    console.log(`node ${process.version}: ${reference.vectors.length} signatures, ${Object.keys(reference.errors).length} bad calls`);

    if (!muslOnly) checkGlibcHosts(work, tarball, reference, env, npmProject);
    checkMusl(work, tarball, reference, env);
  } catch (error) {
    console.error(`hosts check failed: ${error.message}`);
    console.error(`kept ${work}`);
    process.exit(1);
  }
  if (keep) console.log(`kept ${work}`);
  else fs.rmSync(work, { recursive: true, force: true });
  console.log('hosts check passed');
}

// Bun and Deno, glibc builds.
function checkGlibcHosts(work, tarball, reference, env, npmProject) {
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
}


// The probes, for the Windows check (scripts/windows.js).
module.exports = { probe, probeModule };

if (require.main === module) main();
