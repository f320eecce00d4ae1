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
// Each addon must name only old symbol versions of the C and C++ runtimes, so
// that it loads on old distributions as well: checked with objdump -T.
// The build trees stay in build-prebuild/ for the next run.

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
    cmakeArgs: ['-DCMAKE_CXX_COMPILER=g++'], limits: { GLIBC: '2.14', GLIBCXX: '3.4', CXXABI: '1.3.9' },
    check: checkSymbolVersions,
  },
  'linux-arm64': {
    compiler: 'aarch64-linux-gnu-g++', strip: 'aarch64-linux-gnu-strip', objdump: 'aarch64-linux-gnu-objdump',
    format: 'elf64-littleaarch64',
    debian: {
      'aarch64-linux-gnu-g++': 'g++-aarch64-linux-gnu',
      'aarch64-linux-gnu-strip': 'binutils-aarch64-linux-gnu',
      'aarch64-linux-gnu-objdump': 'binutils-aarch64-linux-gnu',
    },
    cmakeArgs: [`-DCMAKE_TOOLCHAIN_FILE=${path.join(root, 'cmake', 'aarch64-linux-gnu.cmake')}`],
    limits: { GLIBC: '2.17', GLIBCXX: '3.4', CXXABI: '1.3.9' },
    check: checkSymbolVersions,
  },
};
// On an aarch64 host the arm64 addon is the native one.
if (process.arch === 'arm64') {
  Object.assign(targets['linux-arm64'], {
    compiler: 'g++', strip: 'strip', objdump: 'objdump', debian: targets['linux-x64'].debian,
    cmakeArgs: ['-DCMAKE_CXX_COMPILER=g++'],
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

// The symbol versions the addon needs, checked against the target's limits.
function checkSymbolVersions(file, target) {
  const dump = run(target.objdump, ['-T', '-f', file], { capture: true });
  if (!dump.includes(`file format ${target.format}`)) throw new Error(`${file} is not ${target.format}`);
  const versions = [...new Set(dump.match(/\b(GLIBC|GLIBCXX|CXXABI)_[0-9.]+/g) ?? [])];
  const tooNew = versions.filter((entry) => {
    const [name, version] = entry.split('_');
    return newer(version, target.limits[name]);
  });
  if (tooNew.length) throw new Error(`${file} needs ${tooNew.join(', ')}, newer than the limits ${JSON.stringify(target.limits)}`);
  return versions.sort();
}

function build(platform, target) {
  const buildDir = path.join(root, 'build-prebuild', platform);
  const { include_dir: nodeApiHeaders } = require('node-api-headers');
  const jobs = process.env.CMAKE_BUILD_PARALLEL_LEVEL ||
    String(typeof os.availableParallelism === 'function' ? os.availableParallelism() : os.cpus().length);
  run('cmake', [
    '-S', root, '-B', buildDir,
    ...(onPath('ninja') ? ['-G', 'Ninja'] : []),
    '-DCMAKE_BUILD_TYPE=Release', '-DC25519_TESTS=OFF', `-DNODE_API_HEADERS=${nodeApiHeaders}`,
    ...target.cmakeArgs,
  ]);
  run('cmake', ['--build', buildDir, '--parallel', jobs, '--target', 'addon']);
  const out = path.join(prebuilds, platform, addonName);
  fs.mkdirSync(path.dirname(out), { recursive: true });
  run(target.strip, ['--strip-unneeded', '-o', out, path.join(buildDir, addonName)]);
  const needs = target.check(out, target);
  console.error(`prebuild ${path.relative(root, out)}: ${fs.statSync(out).size} bytes, needs ${needs.join(' ')}`);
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
  for (const [platform, target] of wanted) build(platform, target);
  const fromSources = promised.filter((platform) => sourceBuilds.includes(platform));
  if (fromSources.length && !only) console.error(`no prebuild for ${fromSources.join(', ')}: built from the sources there`);
}

// The two lists, for the pack check (which installs the package on each
// platform that npm should let install it).
module.exports = { binaryPlatforms: Object.keys(targets), sourceBuilds };

if (require.main === module) {
  try {
    main();
  } catch (error) {
    fs.rmSync(prebuilds, { recursive: true, force: true });
    console.error(`prebuild failed: ${error.message}`);
    process.exit(1);
  }
}
