#!/usr/bin/env node
'use strict';
// Builds the prebuilt addons that `npm pack` puts in the package (prepack):
//
//   prebuilds/linux-x64/curve25519_signatures.node    natively on x86-64
//   prebuilds/linux-arm64/curve25519_signatures.node  with Debian's
//                                                     g++-aarch64-linux-gnu
//
//   node scripts/prebuild.js          build them all (Release, stripped)
//   node scripts/prebuild.js --platform linux-arm64  only that one
//                                     (--arch arm64 says the same)
//   node scripts/prebuild.js --clean  remove prebuilds/ (postpack)
//
// Every platform that package.json promises ("os" × "cpu") is either one
// of `targets`, whose addon the package carries, or one of `sourceBuilds`,
// where the user builds the addon after installing (the loader says so).
// Packing fails when a promised prebuild cannot be made, naming the missing
// tool: the package has no install script, so a platform without its
// prebuild would have no binary at all until the user builds one. It fails
// as well for a promised platform that is in neither list.
// The Linux addons are linked without the C++ runtime (CMake's
// C25519_NO_RUNTIME), so that one binary serves glibc and musl: each is
// checked to have nothing in DT_NEEDED, immediate binding and NODELETE, no
// code run at load, no executable stack, one exported symbol, and as
// undefined symbols only napi_* and the C functions of allowedCSymbols,
// unversioned (readelf; the symbol versions with objdump -T as well). The
// build trees stay in build-prebuild/ for the next run.
//
// scripts/reproducible.js builds each prebuild a second time, from the
// packed sources in another folder, with buildPrebuild.

const { spawnSync } = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');

const root = path.resolve(__dirname, '..');
const addonName = 'curve25519_signatures.node';
const prebuilds = path.join(root, 'prebuilds');

// The platforms whose addon the package carries, each with its tools, the
// Debian packages that bring them, and its check: for the ELF targets, the
// newest symbol version the addon may need (GLIBC 2.17 is the oldest glibc
// for aarch64 at all).
const targets = {
  'linux-x64': {
    compiler: 'g++', strip: 'strip', objdump: 'objdump', format: 'elf64-x86-64',
    debian: { 'g++': 'g++', strip: 'binutils', objdump: 'binutils' },
    cmakeArgs: ['-DCMAKE_CXX_COMPILER=g++', '-DC25519_NO_RUNTIME=ON'],
    limits: { GLIBC: '2.14', GLIBCXX: '3.4', CXXABI: '1.3.9' },
    check: checkLinuxBinary,
  },
  'linux-arm64': {
    compiler: 'aarch64-linux-gnu-g++', strip: 'aarch64-linux-gnu-strip', objdump: 'aarch64-linux-gnu-objdump',
    format: 'elf64-littleaarch64',
    debian: {
      'aarch64-linux-gnu-g++': 'g++-aarch64-linux-gnu',
      'aarch64-linux-gnu-strip': 'binutils-aarch64-linux-gnu',
      'aarch64-linux-gnu-objdump': 'binutils-aarch64-linux-gnu',
    },
    cmakeArgs: (source) => [`-DCMAKE_TOOLCHAIN_FILE=${path.join(source, 'cmake', 'aarch64-linux-gnu.cmake')}`,
      '-DC25519_NO_RUNTIME=ON'],
    limits: { GLIBC: '2.17', GLIBCXX: '3.4', CXXABI: '1.3.9' },
    check: checkLinuxBinary,
  },
};
// On an aarch64 host the arm64 addon is the native one.
if (process.arch === 'arm64') {
  Object.assign(targets['linux-arm64'], {
    compiler: 'g++', strip: 'strip', objdump: 'objdump', debian: targets['linux-x64'].debian,
    cmakeArgs: targets['linux-x64'].cmakeArgs,
  });
}

// The platforms that package.json lets install and that build the addon
// from the sources (npx curve25519-signatures-build): no binary that
// nothing here has loaded goes into the package. scripts/macos-check.js
// compiles and links the macOS addon in CI; nothing runs it.
const sourceBuilds = ['darwin-x64', 'darwin-arm64'];

function run(command, args, options = {}) {
  // Build output goes to stderr: `npm pack --json` keeps stdout for its report.
  const result = spawnSync(command, args, { cwd: root, encoding: 'utf8', stdio: options.capture ? 'pipe' : ['ignore', 2, 2] });
  if (result.error) throw new Error(`${command}: ${result.error.message}`);
  if (result.status !== 0) {
    throw new Error(`${command} ${args.join(' ')} exited with ${result.status ?? result.signal}\n${result.stderr ?? ''}`);
  }
  return result.stdout;
}

const onPath = (name) => spawnSync('sh', ['-c', `command -v ${name}`], { stdio: 'ignore' }).status === 0;

const newer = (version, limit) => {
  const a = version.split('.').map(Number);
  const b = limit.split('.').map(Number);
  for (let i = 0; i < Math.max(a.length, b.length); i++) {
    if ((a[i] ?? 0) !== (b[i] ?? 0)) return (a[i] ?? 0) > (b[i] ?? 0);
  }
  return false;
};

// The C functions a Linux addon may leave undefined: each one exported by
// glibc and by musl, under the same name and unversioned in musl (glibc's
// loader binds an unversioned reference to the default version).
const allowedCSymbols = ['abort', 'fflush', 'fprintf', 'free', 'malloc', 'memcmp', 'memcpy', 'memmove', 'memset',
  'sched_yield', 'stderr', 'strcmp', 'strlen'];

// The dynamic section, stack header and symbols of a Linux addon, with
// readelf (which reads any ELF machine): the problems found, none when it
// loads alike under glibc and musl and keeps the link's promises.
function linkageProblems(file) {
  const dynamic = run('readelf', ['-d', '-W', file], { capture: true });
  const problems = [];
  const needed = [...dynamic.matchAll(/\(NEEDED\)\s+Shared library: \[(.*)\]/g)].map(([, name]) => name);
  if (needed.length) problems.push(`DT_NEEDED names ${needed.join(', ')}`);
  if (!/\(FLAGS\)\s+.*\bBIND_NOW\b/.test(dynamic)) problems.push('no BIND_NOW in FLAGS');
  const flags1 = dynamic.match(/\(FLAGS_1\)\s+Flags:(.*)/)?.[1] ?? '';
  for (const flag of ['NOW', 'NODELETE']) if (!flags1.split(/\s+/).includes(flag)) problems.push(`no ${flag} in FLAGS_1`);
  const atLoad = [...dynamic.matchAll(/\((INIT|INIT_ARRAY|PREINIT_ARRAY)\)/g)].map(([, tag]) => tag);
  if (atLoad.length) problems.push(`code runs at load (${atLoad.join(', ')})`);
  const stack = run('readelf', ['-l', '-W', file], { capture: true }).match(/^\s*GNU_STACK\s.*\s(RWE?)\s+0x\w+$/m)?.[1];
  if (stack !== 'RW') problems.push(stack ? 'an executable stack (GNU_STACK RWE)' : 'no GNU_STACK header');
  const symbols = run('readelf', ['--dyn-syms', '-W', file], { capture: true }).split('\n')
    .map((line) => line.trim().split(/\s+/))
    .filter((fields) => /^\d+:$/.test(fields[0]) && fields.length >= 8)
    .map(([, , , type, bind, , ndx, name]) => ({ type, bind, undefined: ndx === 'UND', name }));
  const versioned = symbols.filter(({ name }) => name.includes('@')).map(({ name }) => name);
  if (versioned.length) problems.push(`versioned symbols: ${versioned.join(', ')}`);
  const foreign = symbols.filter((symbol) => symbol.undefined && symbol.name &&
    !/^napi_\w+$/.test(symbol.name) && !allowedCSymbols.includes(symbol.name)).map(({ name }) => name);
  if (foreign.length) problems.push(`undefined symbols besides napi_* and the C functions allowed: ${foreign.join(', ')}`);
  const exported = symbols.filter((symbol) => !symbol.undefined && symbol.bind !== 'LOCAL').map(({ name }) => name);
  if (exported.join() !== 'napi_register_module_v1') problems.push(`exports ${exported.join(', ') || 'nothing'}, not napi_register_module_v1 alone`);
  return problems;
}

// The symbol versions a Linux addon needs, checked against the target's
// limits, and its linkage.
function checkLinuxBinary(file, target) {
  const dump = run(target.objdump, ['-T', '-f', file], { capture: true });
  if (!dump.includes(`file format ${target.format}`)) throw new Error(`${file} is not ${target.format}`);
  const versions = [...new Set(dump.match(/\b(GLIBC|GLIBCXX|CXXABI)_[0-9.]+/g) ?? [])];
  const tooNew = versions.filter((entry) => {
    const [name, version] = entry.split('_');
    return newer(version, target.limits[name]);
  });
  if (tooNew.length) throw new Error(`${file} needs ${tooNew.join(', ')}, newer than the limits ${JSON.stringify(target.limits)}`);
  const problems = linkageProblems(file);
  if (problems.length) throw new Error(`${file}: ${problems.join('; ')}`);
  return versions.sort();
}

// Builds the prebuild of a platform from the sources in `source` (this
// repository, or the packed sources elsewhere), in `buildDir`, stripped into
// `out`, and checks it.
function buildPrebuild(platform, {
  source = root, buildDir = path.join(root, 'build-prebuild', platform),
  out = path.join(prebuilds, platform, addonName),
} = {}) {
  const target = targets[platform];
  const { include_dir: nodeApiHeaders } = require('node-api-headers');
  const jobs = process.env.CMAKE_BUILD_PARALLEL_LEVEL ||
    String(typeof os.availableParallelism === 'function' ? os.availableParallelism() : os.cpus().length);
  const cmakeArgs = typeof target.cmakeArgs === 'function' ? target.cmakeArgs(source) : target.cmakeArgs;
  run('cmake', [
    '-S', source, '-B', buildDir,
    ...(onPath('ninja') ? ['-G', 'Ninja'] : []),
    '-DCMAKE_BUILD_TYPE=Release', '-DC25519_TESTS=OFF', `-DNODE_API_HEADERS=${nodeApiHeaders}`,
    ...cmakeArgs,
  ]);
  run('cmake', ['--build', buildDir, '--parallel', jobs, '--target', 'addon']);
  fs.mkdirSync(path.dirname(out), { recursive: true });
  run(target.strip, ['--strip-unneeded', '-o', out, path.join(buildDir, addonName)]);
  const needs = target.check(out, target);
  const shown = out.startsWith(root + path.sep) ? path.relative(root, out) : out;
  console.error(`prebuild ${shown}: ${fs.statSync(out).size} bytes, needs ${needs.join(' ') || 'no symbol versions'}`);
  return out;
}

// What a target needs on PATH, with the Debian package that brings it.
function missingTools(target) {
  return ['cmake', target.compiler, target.strip, target.objdump].filter((tool) => !onPath(tool))
    .map((tool) => `${tool} (Debian package: ${target.debian[tool] ?? tool})`);
}

function main() {
  fs.rmSync(prebuilds, { recursive: true, force: true });
  if (process.argv.includes('--clean')) return;
  // Every platform that "os" and "cpu" of package.json name gets its
  // prebuild or is a known source build, or there is no package: a user
  // there would find no binary and no way to make one.
  const manifest = JSON.parse(fs.readFileSync(path.join(root, 'package.json'), 'utf8'));
  const promised = manifest.os.flatMap((os) => manifest.cpu.map((cpu) => `${os}-${cpu}`));
  const unknown = promised.filter((platform) => !targets[platform] && !sourceBuilds.includes(platform));
  if (unknown.length) {
    throw new Error(`package.json promises ${unknown.join(', ')}, for which no prebuild is made and no source build is known`);
  }
  const binaries = promised.filter((platform) => targets[platform]);
  if (process.platform !== 'linux' || (process.arch !== 'x64' && process.arch !== 'arm64')) {
    throw new Error(`the prebuilds for ${binaries.join(', ')} are made on Linux on x86-64 (or arm64 for its own), ` +
      `not on ${process.platform}-${process.arch}`);
  }
  const option = (name) => (process.argv.includes(name) ? process.argv[process.argv.indexOf(name) + 1] : null);
  const only = option('--platform') ?? (option('--arch') ? `linux-${option('--arch')}` : null);
  if (only && !targets[only]) throw new Error(`no prebuild is made for ${only}`);
  const wanted = Object.entries(targets).filter(([platform]) => (only ? platform === only : binaries.includes(platform)));
  for (const [platform, target] of wanted) {
    // Debian's cross compilers run on x86-64 hosts only.
    const arch = platform.slice(platform.indexOf('-') + 1);
    if (arch !== process.arch && process.arch !== 'x64') {
      throw new Error(`the prebuild for ${platform} is made on x86-64 or on ${arch} itself, not on ${process.arch}`);
    }
    const missing = missingTools(target);
    if (missing.length) {
      throw new Error(`no prebuild for ${platform}, which package.json promises: ${missing.join(', ')} not found on PATH`);
    }
  }
  for (const [platform] of wanted) buildPrebuild(platform);
  const fromSources = promised.filter((platform) => sourceBuilds.includes(platform));
  if (fromSources.length && !only) console.error(`no prebuild for ${fromSources.join(', ')}: built from the sources there`);
}

// The two lists, for the pack check (which installs the package on each
// platform that npm should let install it); the builds and checks, for the
// reproducibility check, the hosts check and the tests.
module.exports = {
  targets, sourceBuilds, binaryPlatforms: Object.keys(targets), buildPrebuild, missingTools, linkageProblems,
  allowedCSymbols,
};

if (require.main === module) {
  try {
    main();
  } catch (error) {
    fs.rmSync(prebuilds, { recursive: true, force: true });
    console.error(`prebuild failed: ${error.message}`);
    process.exit(1);
  }
}
