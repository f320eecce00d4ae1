#!/usr/bin/env node
'use strict';
// Packs the module as `npm pack` would publish it (prepack builds the
// prebuilds for linux-x64, linux-arm64 and win32-x64 from the sources),
// checks the packaging with publint and @arethetypeswrong/cli, installs the tarball
// into empty projects in a temporary directory and uses it the way a user
// would: through `require`, through `import` and through the TypeScript
// types, in CommonJS and ES module projects.
//
// - with no compiler, cmake or make on PATH, installed by npm 11 (this one),
//   npm 12, pnpm 10 and yarn 4 (Plug'n'Play): the prebuild loads, nothing is
//   built, and no package manager warns or names a blocked build script (the
//   package has none), npm's strict script approval included;
// - the build command (bin curve25519-signatures-build) finds nothing to
//   build where the prebuild loads, under npm, pnpm and yarn;
// - without the tools, a source build forced with
//   CURVE25519_SIGNATURES_BUILD_FROM_SOURCE=1 names what is missing;
// - with the tools, the same build: the addon built from the packed sources
//   is the one the package then loads, and only it stays of the build tree
//   (the installed package is under 1.5 MB besides the prebuilds: the
//   sources, this addon, and the docs and examples that the README links);
// - every relative link of the installed README.md resolves there, and the
//   examples run there as the README shows them;
// - npm 11 and 12 let the package install on each platform that has a
//   prebuild or builds from the sources (macOS), and on no other.
//
//   node scripts/pack-check.js [--keep]
//
// Needs the npm registry for node-api-headers, the package's single
// dependency (usually already in npm's cache), and for npm 12 (run by
// Node 26), pnpm 10 and yarn 4, kept in a cache directory
// (scripts/cached-package.js). The temporary directory is removed on success
// unless --keep is given; after a failure it is kept and its path is printed.

const assert = require('node:assert/strict');
const { spawnSync } = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { cachedPackage, nodeBinary } = require('./cached-package');
const { brokenLinks } = require('./markdown-links');
const { binaryPlatforms, sourceBuilds, withoutPrebuild } = require('./prebuild');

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

const prebuildFiles = ['prebuilds/linux-x64/curve25519_signatures.node', 'prebuilds/linux-arm64/curve25519_signatures.node',
  'prebuilds/win32-x64/curve25519_signatures.node'];

// The tarball holds what the build reads, what a user loads, the documents
// and examples that the README names and the three prebuilds, and no build
// output, tests or development tools.
function checkContents(files) {
  const paths = files.map((file) => file.path);
  const listed = (dir) => fs.readdirSync(path.join(root, dir)).map((name) => `${dir}/${name}`);
  for (const needed of [
    'package.json', 'README.md', 'LICENSE', 'CMakeLists.txt', 'scripts/build.js', 'cmake/aarch64-linux-gnu.cmake',
    'index.js', 'index.mjs', 'index.d.ts', 'index.d.mts', 'tools/gen_tables.cpp', 'src/lib.cpp',
    'src/binding/exports.map', 'src/binding/exports.apple.txt', 'src/binding/exports.def',
    'cmake/x86_64-w64-mingw32.cmake', 'cmake/win32-addon.cmake', ...listed('docs'), ...listed('examples'),
    'SECURITY.md', 'CHANGELOG.md', ...prebuildFiles,
  ]) {
    assert.ok(paths.includes(needed), `the tarball holds ${needed}`);
  }
  const unwanted = paths.filter((p) =>
    /^(build[^/]*|test|bench|fuzz|node_modules|\.ci)\//.test(p) ||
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

// A PATH with node, npm, the shell that runs npm's scripts and the few
// utilities that package managers' command shims call: no compiler, cmake,
// make or Ninja.
function barePath(work) {
  const bin = path.join(work, 'bare-bin');
  fs.mkdirSync(bin);
  fs.symlinkSync(process.execPath, path.join(bin, 'node'));
  fs.symlinkSync('/bin/sh', path.join(bin, 'sh'));
  const npmPath = spawnSync('sh', ['-c', 'command -v npm'], { encoding: 'utf8' }).stdout.trim();
  fs.symlinkSync(fs.realpathSync(npmPath), path.join(bin, 'npm'));
  for (const utility of ['sed', 'dirname', 'uname', 'basename', 'cat']) {
    const found = spawnSync('sh', ['-c', `command -v ${utility}`], { encoding: 'utf8' }).stdout.trim();
    if (found) fs.symlinkSync(found, path.join(bin, utility));
  }
  for (const tool of ['cmake', 'make', 'ninja', 'c++', 'g++', 'clang++', 'cc']) {
    assert.equal(spawnSync('/bin/sh', ['-c', `command -v ${tool}`], { env: { PATH: bin } }).status === 0, false, `${tool} is not on the bare PATH`);
  }
  return { ...process.env, PATH: bin };
}

function makeProject(work, name) {
  const project = path.join(work, name);
  fs.mkdirSync(project);
  fs.writeFileSync(path.join(project, 'package.json'),
    JSON.stringify({ name: `pack-check-${name}`, version: '1.0.0', private: true }, null, 2));
  return project;
}

function useInstalled(project, env, runner = [process.execPath]) {
  fs.writeFileSync(path.join(project, 'check.cjs'), cjsCheck);
  fs.writeFileSync(path.join(project, 'check.mjs'), esmCheck);
  run(runner[0], [...runner.slice(1), 'check.cjs'], project, { env });
  run(runner[0], [...runner.slice(1), 'check.mjs'], project, { env });
}

// Runs a package manager with stdout and stderr together, as a user reads
// them; fails with that text when it fails.
function install(command, args, cwd, env) {
  const result = spawnSync(command, args, { cwd, env, encoding: 'utf8', stdio: ['ignore', 'pipe', 'pipe'] });
  const output = `${result.stdout}${result.stderr}`;
  if (result.error) throw new Error(`${command}: ${result.error.message}`);
  if (result.status !== 0) throw new Error(`${command} ${args.join(' ')} exited with ${result.status}:\n${output}`);
  return output;
}

// Notices about build or install scripts, in the words of each manager:
// npm's "npm warn install-scripts" (and any npm warning at all, with an
// empty user configuration), pnpm's "Ignored build scripts", yarn's YN0004
// (build scripts disabled) and YN0007 (must be built).
const scriptNotices = /^npm warn|install-scripts|allowScripts|Ignored build scripts|approve-builds|YN0004|YN0007|Done with warnings/im;

function assertQuiet(name, output) {
  const lines = output.split('\n').filter((line) => scriptNotices.test(line));
  assert.deepEqual(lines, [], `${name} prints no warning and no script notice`);
}

const installedPackage = (project) => path.join(project, 'node_modules', 'curve25519-signatures');

// Whether npm installs the tarball for a platform that --os and --cpu name.
// npm 11 and 12 apply the two to optional dependencies only (a direct
// dependency is checked against the real platform), and leave out an
// optional dependency whose "os" or "cpu" refuses the platform, without a
// word: so the tarball goes in as one, and the package is there or not.
function installsOn(label, npmCommand, platform, tarball, work, env) {
  const project = makeProject(work, `${label}-on-${platform}`);
  const [os, cpu] = platform.split('-');
  install(npmCommand[0], [...npmCommand.slice(1), 'install', ...quiet, '--save-optional', `--os=${os}`, `--cpu=${cpu}`, tarball],
    project, env);
  return fs.existsSync(path.join(installedPackage(project), 'package.json'));
}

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
    // An empty user configuration: npm warns about settings of the user's
    // own, which are none of the package's doing.
    const userconfig = path.join(work, 'npmrc');
    fs.writeFileSync(userconfig, '');
    const quietEnv = (env) => ({ ...env, npm_config_userconfig: userconfig });
    const clean = quietEnv(bare);

    // npm 11, with nothing to build with.
    const prebuilt = makeProject(work, 'npm');
    assertQuiet('npm install', install(npm, ['install', ...quiet, tarball], prebuilt, clean));
    assert.equal(fs.existsSync(path.join(installedPackage(prebuilt), 'build')), false, 'nothing was built');
    useInstalled(prebuilt, bare);
    checkTypes(prebuilt);
    console.log('npm: installs quietly and works with no compiler, cmake or make on PATH');

    // The README as the installed package holds it: its links resolve
    // there, and its quick start runs there (the examples load the package
    // by its own name).
    const broken = brokenLinks(installedPackage(prebuilt), 'README.md');
    assert.deepEqual(broken.map(({ link, why }) => `${link}: ${why}`), [], 'the README\'s links resolve in the package');
    for (const example of ['quick-start.js', 'quick-start.mjs']) {
      assert.equal(run(process.execPath, [path.join('examples', example)], installedPackage(prebuilt),
        { env: bare, capture: true }), 'true\nfalse\n', example);
    }
    console.log('README: every relative link resolves in the installed package, and the quick start runs there');

    // npm's strict script approval, which aborts on a script that is neither
    // approved nor denied, has nothing to ask about.
    const strict = makeProject(work, 'npm-strict');
    assertQuiet('npm install --strict-allow-scripts',
      install(npm, ['install', ...quiet, '--strict-allow-scripts', tarball], strict, clean));
    useInstalled(strict, bare);
    console.log('npm --strict-allow-scripts: installs with no approval');

    // npm 12, which needs Node 22 or later: run by Node 26.
    const node26 = nodeBinary('x64', '26');
    const npm12 = path.join(cachedPackage('npm@12'), 'bin', 'npm-cli.js');
    const npm12Project = makeProject(work, 'npm12');
    assertQuiet('npm 12 install', install(node26, [npm12, 'install', ...quiet, tarball], npm12Project, clean));
    useInstalled(npm12Project, bare, [node26]);
    console.log('npm 12: installs quietly and works');

    // The platforms npm lets install the package: those with a prebuild or
    // a source build; and, as the check's own control, none else.
    const installable = [...binaryPlatforms, ...sourceBuilds, ...withoutPrebuild];
    const refused = ['freebsd-x64', 'linux-ia32', 'win32-arm64'].filter((p) => !installable.includes(p));
    for (const [label, command] of [['npm11', [npm]], ['npm12', [node26, npm12]]]) {
      for (const platform of installable) {
        assert.ok(installsOn(label, command, platform, tarball, work, clean), `${label} installs the package on ${platform}`);
      }
      for (const platform of refused) {
        assert.ok(!installsOn(label, command, platform, tarball, work, clean), `${label} refuses the package on ${platform}`);
      }
    }
    console.log(`npm 11 and 12: install the package on ${installable.join(', ')}; ` +
      `refuse it on ${refused.join(', ')}`);

    // pnpm 10, which runs no build script of a dependency unless approved.
    const pnpm = path.join(cachedPackage('pnpm@10'), 'bin', 'pnpm.cjs');
    const pnpmProject = makeProject(work, 'pnpm');
    assertQuiet('pnpm add', install(process.execPath,
      [pnpm, 'add', '--store-dir', path.join(work, 'pnpm-store'), tarball], pnpmProject, clean));
    useInstalled(pnpmProject, bare);
    console.log('pnpm 10: installs quietly and works');

    // yarn 4 with its default Plug'n'Play linker: the package is unpacked
    // (it holds a .node file) and runs under yarn's resolver. Its caches stay
    // in the temporary directory.
    const yarn = path.join(cachedPackage('@yarnpkg/cli-dist@4'), 'bin', 'yarn.js');
    const yarnProject = makeProject(work, 'yarn');
    const yarnEnv = { ...clean, YARN_GLOBAL_FOLDER: path.join(work, 'yarn-global'), YARN_ENABLE_TELEMETRY: '0' };
    assertQuiet('yarn add', install(process.execPath,
      [yarn, 'add', `curve25519-signatures@file:${tarball}`], yarnProject, yarnEnv));
    // `import` under Plug'n'Play needs yarn's ES module loader, which is off
    // by default (and warns of itself, YN0092, when on).
    fs.writeFileSync(path.join(yarnProject, '.yarnrc.yml'), 'pnpEnableEsmLoader: true\n');
    install(process.execPath, [yarn, 'install'], yarnProject, yarnEnv);
    useInstalled(yarnProject, yarnEnv, [process.execPath, yarn, 'node']);
    console.log('yarn 4 (Plug\'n\'Play): installs quietly and works');

    // The build command under each manager, where the prebuild loads.
    for (const [name, command, args, cwd, env] of [
      ['npm exec', npm, ['exec', '--no', '--', 'curve25519-signatures-build'], prebuilt, clean],
      ['pnpm exec', process.execPath, [pnpm, 'exec', 'curve25519-signatures-build'], pnpmProject, clean],
      ['yarn run', process.execPath, [yarn, 'run', 'curve25519-signatures-build'], yarnProject, yarnEnv],
    ]) {
      assert.match(install(command, args, cwd, env), /the prebuilt addon for linux-x64 loads here; nothing to build/, name);
    }
    console.log('build command: nothing to build where the prebuild loads (npm exec, pnpm exec, yarn run)');

    // A source build forced where there are no tools.
    const forced = spawnSync(npm, ['exec', '--no', '--', 'curve25519-signatures-build'],
      { cwd: prebuilt, encoding: 'utf8', env: { ...clean, CURVE25519_SIGNATURES_BUILD_FROM_SOURCE: '1' } });
    assert.equal(forced.status, 1);
    assert.match(forced.stderr,
      /cmake \(3\.20 or later\), make or Ninja, a C\+\+20 compiler .* not found on PATH[^]*build-essential cmake/);
    console.log('source build without tools: names cmake, make or Ninja and a C++20 compiler');

    // The source build from the packed sources, which the package then loads.
    run(npm, ['exec', '--no', '--', 'curve25519-signatures-build'], prebuilt,
      { env: quietEnv({ ...process.env, CURVE25519_SIGNATURES_BUILD_FROM_SOURCE: '1' }) });
    const installed = installedPackage(prebuilt);
    assert.deepEqual(fs.readdirSync(path.join(installed, 'build')), ['curve25519_signatures.node'],
      'only the addon is left of the build tree');
    const size = sizeOf(installed, path.join(installed, 'prebuilds'));
    assert.ok(size < 1.5 * 1024 * 1024, `the installed package takes ${size} bytes besides the prebuilds`);
    fs.writeFileSync(path.join(prebuilt, 'built.cjs'), `'use strict';
const assert = require('node:assert/strict');
const crypto = require('node:crypto');
const built = require(${JSON.stringify(path.join(installed, 'build', 'curve25519_signatures.node'))});
const prebuild = require(${JSON.stringify(path.join(installed, 'prebuilds', 'linux-x64', 'curve25519_signatures.node'))});
assert.equal(require('curve25519-signatures'), built, 'the package loads the addon built here');
const jwk = crypto.generateKeyPairSync('x25519').privateKey.export({ format: 'jwk' });
const message = Buffer.from('built from the packed sources');
const signature = built.sign(Buffer.from(jwk.d, 'base64url'), message);
assert.equal(built.verify(Buffer.from(jwk.x, 'base64url'), message, signature), true);
assert.deepEqual(signature, prebuild.sign(Buffer.from(jwk.d, 'base64url'), message));
`);
    run(process.execPath, ['built.cjs'], prebuilt);
    console.log(`source build: the package loads it, ${size} bytes installed besides the prebuilds`);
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
