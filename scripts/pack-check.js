#!/usr/bin/env node
'use strict';
// Packs the module as `npm pack` would publish it (prepack builds the
// prebuilds for linux-x64 and linux-arm64 from the sources), checks the
// packaging with publint and @arethetypeswrong/cli, installs the tarball
// into empty projects in a temporary directory and uses it the way a user
// would: through `require`, through `import` and through the TypeScript
// types, in CommonJS and ES module projects.
//
// - with no compiler, cmake or make on PATH, the install script running:
//   the prebuild loads and nothing is built;
// - the same with install scripts blocked (--ignore-scripts), and with the
//   install script denied under --strict-allow-scripts, and installed by
//   pnpm 10, which runs no unapproved build scripts;
// - without the tools, a forced source build names what is missing;
// - with the tools, npm_config_build_from_source=true: the addon built from
//   the packed sources works, and only it stays of the build tree (the
//   installed package is under 1 MB besides the prebuilds).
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
  const result = spawnSync(command, args,
    { cwd, encoding: 'utf8', env: options.env ?? process.env, stdio: options.capture ? ['ignore', 'pipe', 'inherit'] : 'inherit' });
  if (result.error) throw new Error(`${command}: ${result.error.message}`);
  if (result.status !== 0) {
    if (options.capture) process.stderr.write(result.stdout);
    throw new Error(`${command} ${args.join(' ')} exited with ${result.status ?? result.signal}`);
  }
  return result.stdout;
}

const prebuildFiles = ['prebuilds/linux-x64/curve25519_signatures.node', 'prebuilds/linux-arm64/curve25519_signatures.node'];

// The tarball holds what the build reads, what a user loads and the two
// prebuilds, and no build output, tests or development tools.
function checkContents(files) {
  const paths = files.map((file) => file.path);
  for (const needed of [
    'package.json', 'README.md', 'LICENSE', 'CMakeLists.txt', 'scripts/build.js', 'cmake/aarch64-linux-gnu.cmake',
    'index.js', 'index.mjs', 'index.d.ts', 'index.d.mts', 'tools/gen_tables.cpp', 'src/lib.cpp',
    'src/binding/exports.map', ...prebuildFiles,
  ]) {
    assert.ok(paths.includes(needed), `the tarball holds ${needed}`);
  }
  const unwanted = paths.filter((p) =>
    /^(build[^/]*|test|bench|fuzz|examples|node_modules|\.ci)\//.test(p) ||
    (p.endsWith('.node') && !prebuildFiles.includes(p)));
  assert.deepEqual(unwanted, [], 'the tarball holds no build output, tests or tools');
}

const cjsCheck = `'use strict';
const assert = require('node:assert/strict');
const crypto = require('node:crypto');
const path = require('node:path');
const addon = require('curve25519-signatures');

assert.deepEqual(Object.keys(addon), ['sign', 'verify']);
const installed = path.dirname(require.resolve('curve25519-signatures/package.json'));
const binary = path.join(installed, 'prebuilds', process.platform + '-' + process.arch, 'curve25519_signatures.node');
assert.equal(require.resolve('curve25519-signatures'), path.join(installed, 'index.js'));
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

const typesCheck = {
  'check.mts': `import addon, { sign, verify, type CallError, type StatusName } from 'curve25519-signatures';

const signature: Buffer = sign(new Uint8Array(32), new Uint8Array(0), null);
const valid: boolean = verify(new Uint8Array(32), new Uint8Array(0), signature);
const same: boolean = addon.verify(new Uint8Array(32), new Uint8Array(0), signature);
const code: StatusName = 'GenericFailure';
const onError = (error: CallError): StatusName => error.code;
// @ts-expect-error: verify needs the signature
verify(new Uint8Array(32), new Uint8Array(0));
export { valid, same, code, onError };
`,
  'check.cts': `import addon = require('curve25519-signatures');
import type { CallError, StatusName } from 'curve25519-signatures';

const signature: Buffer = addon.sign(new Uint8Array(32), new Uint8Array(0));
const valid: boolean = addon.verify(new Uint8Array(32), new Uint8Array(0), signature);
const onError = (error: CallError): StatusName => error.code;
// @ts-expect-error: sign needs Uint8Array arguments
addon.sign(new Uint8Array(32), 'message');
export = { valid, onError };
`,
};

function checkTypes(project) {
  const tsc = path.join(root, 'node_modules', 'typescript', 'bin', 'tsc');
  assert.ok(fs.existsSync(tsc), 'typescript is installed in the repository (npm install)');
  for (const [file, text] of Object.entries(typesCheck)) fs.writeFileSync(path.join(project, file), text);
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
    files: Object.keys(typesCheck),
  }, null, 2));
  run(process.execPath, [tsc, '-p', project], project);
  console.log('types: the installed declarations compile for ES modules and CommonJS');
}

// A PATH with node, npm and the shell that runs npm's scripts only: no
// compiler, cmake, make or Ninja.
function barePath(work) {
  const bin = path.join(work, 'bare-bin');
  fs.mkdirSync(bin);
  fs.symlinkSync(process.execPath, path.join(bin, 'node'));
  fs.symlinkSync('/bin/sh', path.join(bin, 'sh'));
  const npmPath = spawnSync('sh', ['-c', 'command -v npm'], { encoding: 'utf8' }).stdout.trim();
  fs.symlinkSync(fs.realpathSync(npmPath), path.join(bin, 'npm'));
  for (const tool of ['cmake', 'make', 'ninja', 'c++', 'g++', 'clang++', 'cc']) {
    assert.equal(spawnSync('/bin/sh', ['-c', `command -v ${tool}`], { env: { PATH: bin } }).status === 0, false, `${tool} is not on the bare PATH`);
  }
  return { ...process.env, PATH: bin };
}

function makeProject(work, name, tarball, allowScript = true) {
  const project = path.join(work, name);
  fs.mkdirSync(project);
  // allowScripts approves the install script (npm 11 warns about
  // dependencies' install scripts without it); a tarball is named by its
  // file: path there.
  fs.writeFileSync(path.join(project, 'package.json'), JSON.stringify({
    name: `pack-check-${name}`, version: '1.0.0', private: true,
    allowScripts: { [`file:${tarball}`]: allowScript },
  }, null, 2));
  return project;
}

function useInstalled(project, env) {
  fs.writeFileSync(path.join(project, 'check.cjs'), cjsCheck);
  fs.writeFileSync(path.join(project, 'check.mjs'), esmCheck);
  run(process.execPath, ['check.cjs'], project, { env });
  run(process.execPath, ['check.mjs'], project, { env });
}

// pnpm 10 (which runs no build scripts of dependencies unless approved),
// from the npm registry package, kept in the cache directory that
// scripts/node-versions.js uses for Node binaries.
function pnpmCli() {
  const cache = path.join(process.env.XDG_CACHE_HOME || path.join(os.homedir(), '.cache'), 'curve25519-signatures');
  const dir = path.join(cache, 'pnpm@10');
  const cli = path.join(dir, 'package', 'bin', 'pnpm.cjs');
  if (fs.existsSync(cli)) return cli;
  const download = fs.mkdtempSync(path.join(os.tmpdir(), 'pnpm-'));
  try {
    const report = run(npm, ['pack', 'pnpm@10', '--json', '--pack-destination', download], download, { capture: true });
    const [{ filename }] = JSON.parse(report.slice(report.search(/^\[/m)));
    fs.mkdirSync(`${dir}.partial`, { recursive: true });
    run('tar', ['xzf', path.join(download, filename), '-C', `${dir}.partial`], download);
    fs.renameSync(`${dir}.partial`, dir);
  } finally {
    fs.rmSync(download, { recursive: true, force: true });
  }
  return cli;
}

const installedPackage = (project) => path.join(project, 'node_modules', 'curve25519-signatures');

function sizeOf(dir, skip) {
  let total = 0;
  for (const entry of fs.readdirSync(dir, { withFileTypes: true })) {
    const full = path.join(dir, entry.name);
    if (full === skip) continue;
    total += entry.isDirectory() ? sizeOf(full, skip) : fs.statSync(full).size;
  }
  return total;
}

function main() {
  const work = fs.mkdtempSync(path.join(os.tmpdir(), 'curve25519-signatures-pack-'));
  try {
    const report = run(npm, ['pack', '--json', '--pack-destination', work], root, { capture: true });
    const [packed] = JSON.parse(report.slice(report.search(/^\[/m)));
    checkContents(packed.files);
    console.log(`packed ${packed.filename}: ${packed.entryCount} files, ${packed.size} bytes`);
    const tarball = path.join(work, packed.filename);

    const bin = path.join(root, 'node_modules', '.bin');
    run(path.join(bin, 'publint'), ['run', '--strict', tarball], root);
    run(path.join(bin, 'attw'), ['--no-emoji', '--no-color', tarball], root);

    const bare = barePath(work);

    // The prebuild, with the install script running but nothing to build with.
    const prebuilt = makeProject(work, 'prebuilt', tarball);
    const output = run(npm, ['install', ...quiet, '--foreground-scripts', tarball], prebuilt, { env: bare, capture: true });
    assert.match(output, /using the prebuilt addon for linux-x64/, 'the install script takes the prebuild');
    assert.equal(fs.existsSync(path.join(installedPackage(prebuilt), 'build')), false, 'nothing was built');
    useInstalled(prebuilt, bare);
    checkTypes(prebuilt);
    console.log('prebuild: installs and works with no compiler, cmake or make on PATH');

    // Install scripts blocked: all of them, or this one denied under npm's
    // strict approval (which aborts on a script that is neither approved
    // nor denied).
    for (const [name, flag, allowScript] of [
      ['ignore-scripts', '--ignore-scripts', true],
      ['denied', '--strict-allow-scripts', false],
    ]) {
      const blocked = makeProject(work, name, tarball, allowScript);
      run(npm, ['install', ...quiet, flag, tarball], blocked, { env: bare });
      assert.equal(fs.existsSync(path.join(installedPackage(blocked), 'build')), false, 'nothing was built');
      useInstalled(blocked, bare);
      console.log(`prebuild: works with ${flag}${allowScript ? '' : ' and the install script denied'}`);
    }

    // pnpm 10 ignores the install script (it is not approved).
    const pnpmProject = path.join(work, 'pnpm');
    fs.mkdirSync(pnpmProject);
    fs.writeFileSync(path.join(pnpmProject, 'package.json'), JSON.stringify({ name: 'pack-check-pnpm', version: '1.0.0', private: true }));
    run(process.execPath, [pnpmCli(), 'add', '--store-dir', path.join(work, 'pnpm-store'), tarball], pnpmProject, { env: bare });
    useInstalled(pnpmProject, bare);
    console.log('prebuild: works when installed by pnpm 10, which skips the install script');

    // A source build forced where there are no tools.
    const forced = spawnSync(process.execPath, [path.join(installedPackage(prebuilt), 'scripts', 'build.js')],
      { encoding: 'utf8', env: { ...bare, npm_config_build_from_source: 'true' } });
    assert.equal(forced.status, 1);
    assert.match(forced.stderr,
      /cmake \(3\.20 or later\), make or Ninja, a C\+\+20 compiler .* not found on PATH[^]*build-essential cmake/);
    console.log('source build without tools: names cmake, make or Ninja and a C++20 compiler');

    // The source build from the packed sources.
    const source = makeProject(work, 'source', tarball);
    run(npm, ['install', ...quiet, '--foreground-scripts', tarball], source,
      { env: { ...process.env, npm_config_build_from_source: 'true' } });
    const installed = installedPackage(source);
    assert.deepEqual(fs.readdirSync(path.join(installed, 'build')), ['curve25519_signatures.node'],
      'only the addon is left of the build tree');
    const size = sizeOf(installed, path.join(installed, 'prebuilds'));
    assert.ok(size < 1024 * 1024, `the installed package takes ${size} bytes besides the prebuilds`);
    fs.writeFileSync(path.join(source, 'built.cjs'), `'use strict';
const assert = require('node:assert/strict');
const crypto = require('node:crypto');
const built = require(${JSON.stringify(path.join(installed, 'build', 'curve25519_signatures.node'))});
const jwk = crypto.generateKeyPairSync('x25519').privateKey.export({ format: 'jwk' });
const message = Buffer.from('built from the packed sources');
const signature = built.sign(Buffer.from(jwk.d, 'base64url'), message);
assert.equal(built.verify(Buffer.from(jwk.x, 'base64url'), message, signature), true);
assert.deepEqual(signature, require('curve25519-signatures').sign(Buffer.from(jwk.d, 'base64url'), message));
`);
    run(process.execPath, ['built.cjs'], source);
    console.log(`source build: works, ${size} bytes installed besides the prebuilds`);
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
