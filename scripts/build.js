#!/usr/bin/env node
'use strict';
// The source build of the addon, in build/ of the package (CMake).
//
//   npx curve25519-signatures-build   in a project that depends on the
//                                     package (pnpm exec, yarn run): builds
//                                     the addon from the sources unless the
//                                     package's prebuild for this platform
//                                     loads here
//   node scripts/build.js --tests     in this repository: always from the
//                                     sources, with the C++ tests (pretest)
//   node scripts/build.js --prepare   in this repository: the addon from the
//                                     sources, in Release (postprepare: what
//                                     `npm install` and `npm ci` run last in
//                                     a clone), and the commit-msg hook of
//                                     scripts/hooks/ turned on in a git
//                                     checkout that has no hooks path of
//                                     its own
//
// The package has no install script: where a prebuild loads, an install
// compiles nothing and runs nothing, so no package manager warns or asks for
// approval. CURVE25519_SIGNATURES_BUILD_FROM_SOURCE=1 (or true) builds from
// the sources even where a prebuild loads; the loader then takes the addon
// in build/ first. The variable is read here only, never at run time.
//
// The source build uses Ninja when it is on PATH, else make, and as many jobs
// as os.availableParallelism() (or CMAKE_BUILD_PARALLEL_LEVEL). A build tree
// made by another compiler or generator is configured afresh. Outside a git
// checkout (an installed package) the build tree is removed after a
// successful build, and only the addon stays in build/.
//
// On macOS the addon is built for Node's own processor
// (CMAKE_OSX_ARCHITECTURES), which under Rosetta is not the host's.
//
// The Node-API headers come from the node-api-headers package, wherever npm
// has placed it. The built module is loaded once at the end: on Linux it is
// linked for immediate binding, so a symbol that nothing defines shows up
// here and not at the first require of a user.

const { spawnSync } = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');

const root = path.resolve(__dirname, '..');
const buildDir = path.join(root, 'build');
const addonName = 'curve25519_signatures.node';
const prebuild = path.join(root, 'prebuilds', `${process.platform}-${process.arch}`, addonName);
const withTests = process.argv.includes('--tests');
const prepare = process.argv.includes('--prepare');
const fromSource = withTests || prepare || /^(1|true)$/i.test(process.env.CURVE25519_SIGNATURES_BUILD_FROM_SOURCE ?? '');

function fail(message) {
  console.error(`curve25519-signatures: ${message}`);
  process.exit(1);
}

function run(command, args) {
  const result = spawnSync(command, args, { cwd: root, stdio: 'inherit' });
  if (result.error) fail(`${command}: ${result.error.message}`);
  if (result.status !== 0) process.exit(result.status ?? 1);
}

// The full path of an executable on PATH, or null.
function which(name) {
  if (name.includes('/')) return fs.existsSync(name) ? path.resolve(root, name) : null;
  for (const dir of (process.env.PATH ?? '').split(path.delimiter)) {
    if (!dir) continue;
    const candidate = path.join(dir, name);
    try {
      fs.accessSync(candidate, fs.constants.X_OK);
      if (fs.statSync(candidate).isFile()) return candidate;
    } catch {
      // not here
    }
  }
  return null;
}

// Whether the package's prebuild for this platform loads here (perhaps not
// under musl on arm64, whose prebuild is tested under glibc only).
function prebuildLoads() {
  if (!fs.existsSync(prebuild)) return false;
  try {
    require(prebuild);
    return true;
  } catch (error) {
    console.log(`curve25519-signatures: the prebuild does not load here (${error.message.split('\n')[0]}); building from the sources`);
    return false;
  }
}

// What the source build needs, and what of it is missing.
function findTools() {
  const cmake = which('cmake');
  const ninja = which('ninja');
  const make = which('make') ?? which('gmake');
  const compilerName = process.env.CXX ? process.env.CXX.split(' ')[0] : null;
  const compiler = compilerName ? which(compilerName) : (which('c++') ?? which('g++') ?? which('clang++'));
  const missing = [];
  if (!cmake) missing.push('cmake (3.20 or later)');
  if (!ninja && !make) missing.push('make or Ninja');
  if (!compiler) missing.push(compilerName ? `the compiler CXX=${process.env.CXX}` : 'a C++20 compiler (g++ 11 or later, or clang)');
  else if (appleToolsMissing(compiler)) missing.push('the Xcode Command Line Tools (the compiler and make)');
  if (missing.length) {
    const where = fs.existsSync(prebuild) ? '' : ` and the package has no prebuild for ${process.platform}-${process.arch}`;
    const how = process.platform === 'darwin'
      ? 'macOS: xcode-select --install, and CMake from cmake.org or Homebrew (brew install cmake)'
      : 'Debian or Ubuntu: sudo apt-get install build-essential cmake';
    fail(`cannot build the addon from the sources: ${missing.join(', ')} not found on PATH${where}.\n` +
      `Install them (${how}), then run \`npx curve25519-signatures-build\` again.`);
  }
  return { cmake, compiler: fs.realpathSync(compiler), generator: ninja ? 'Ninja' : 'Unix Makefiles' };
}

// On macOS /usr/bin/c++, clang++ and make are stubs that offer to install
// the Xcode Command Line Tools and fail until they are installed.
function appleToolsMissing(compiler) {
  if (process.platform !== 'darwin' || !compiler.startsWith('/usr/bin/')) return false;
  return spawnSync('xcode-select', ['-p'], { stdio: 'ignore' }).status !== 0;
}

// A cache entry of an existing build tree, or null.
function cached(cache, name) {
  const match = cache.match(new RegExp(`^${name}:[A-Z]+=(.*)$`, 'm'));
  return match ? match[1] : null;
}

// Removes a build tree that another compiler, generator or source directory
// made: CMake keeps the compiler of the first configuration.
function resetStaleTree(tools) {
  const cacheFile = path.join(buildDir, 'CMakeCache.txt');
  if (!fs.existsSync(cacheFile)) return;
  const cache = fs.readFileSync(cacheFile, 'utf8');
  const compiler = cached(cache, 'CMAKE_CXX_COMPILER');
  const reasons = [];
  if (!compiler || !fs.existsSync(compiler) || fs.realpathSync(compiler) !== tools.compiler) reasons.push('compiler');
  if (cached(cache, 'CMAKE_GENERATOR') !== tools.generator) reasons.push('generator');
  if (cached(cache, 'CMAKE_HOME_DIRECTORY') !== root) reasons.push('source directory');
  if (reasons.length === 0) return;
  console.log(`curve25519-signatures: the ${reasons.join(', ')} changed; configuring build/ afresh`);
  fs.rmSync(buildDir, { recursive: true, force: true });
}

function jobs() {
  const fromEnv = Number.parseInt(process.env.CMAKE_BUILD_PARALLEL_LEVEL ?? '', 10);
  if (fromEnv > 0) return fromEnv;
  return typeof os.availableParallelism === 'function' ? os.availableParallelism() : os.cpus().length;
}

// Keeps only the addon in build/: an installed package needs nothing else.
function removeBuildTree() {
  const addon = fs.readFileSync(path.join(buildDir, addonName));
  fs.rmSync(buildDir, { recursive: true, force: true });
  fs.mkdirSync(buildDir);
  fs.writeFileSync(path.join(buildDir, addonName), addon, { mode: 0o755 });
}

function buildFromSource() {
  const tools = findTools();
  resetStaleTree(tools);
  const { include_dir: nodeApiHeaders } = require('node-api-headers');
  run(tools.cmake, [
    '-S', '.',
    '-B', 'build',
    '-G', tools.generator,
    `-DCMAKE_CXX_COMPILER=${tools.compiler}`,
    '-DCMAKE_BUILD_TYPE=Release',
    `-DC25519_TESTS=${withTests ? 'ON' : 'OFF'}`,
    // The repository's own build takes the prebuilds' form on Linux, so that
    // the tests run what the package ships; a user's build keeps the
    // toolchain's runtime.
    `-DC25519_NO_RUNTIME=${withTests && process.platform === 'linux' ? 'ON' : 'OFF'}`,
    `-DNODE_API_HEADERS=${nodeApiHeaders}`,
    ...(process.platform === 'darwin' ? [`-DCMAKE_OSX_ARCHITECTURES=${process.arch === 'x64' ? 'x86_64' : process.arch}`] : []),
  ]);
  run(tools.cmake, ['--build', 'build', '--parallel', String(jobs()), ...(withTests ? [] : ['--target', 'addon'])]);
  run(process.execPath, ['-e', `require(${JSON.stringify(path.join(buildDir, addonName))})`]);
  if (!withTests && !fs.existsSync(path.join(root, '.git'))) removeBuildTree();
}

// The repository's hooks (scripts/hooks/commit-msg keeps commit subjects
// within 72 characters), for a clone: the relative path serves every
// worktree. Nothing happens outside a git checkout.
function useRepositoryHooks() {
  if (!fs.existsSync(path.join(root, '.git'))) return;
  const git = (...args) => spawnSync('git', args, { cwd: root, encoding: 'utf8', stdio: ['ignore', 'pipe', 'ignore'] });
  const current = git('config', '--get', 'core.hooksPath');
  if (current.error) return;
  // A hooks path the developer chose (husky, pre-commit, ...) stays theirs.
  if (current.status === 0) {
    if (current.stdout.trim() !== 'scripts/hooks') {
      console.log(`curve25519-signatures: core.hooksPath is ${current.stdout.trim()}; ` +
        'scripts/hooks/commit-msg (commit subjects within 72 characters) is not turned on');
    }
    return;
  }
  if (git('config', 'core.hooksPath', 'scripts/hooks').status === 0) {
    console.log('curve25519-signatures: git uses the commit-msg hook of scripts/hooks/');
  }
}

if (prepare) useRepositoryHooks();
if (!fromSource && prebuildLoads()) {
  console.log(`curve25519-signatures: the prebuilt addon for ${process.platform}-${process.arch} loads here; ` +
    'nothing to build (CURVE25519_SIGNATURES_BUILD_FROM_SOURCE=1 builds it from the sources all the same)');
} else {
  buildFromSource();
}
