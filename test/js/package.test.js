'use strict';
// What `npm pack` puts in the tarball: the sources that a user's build reads,
// the entry points and no build output. (scripts/pack-check.js installs and
// builds such a tarball; this is the quick check of its file list.)

const assert = require('node:assert/strict');
const { spawnSync } = require('node:child_process');
const fs = require('node:fs');
const path = require('node:path');
const { test } = require('node:test');
const { binary, packageRoot } = require('./support');

const manifest = JSON.parse(fs.readFileSync(path.join(packageRoot, 'package.json'), 'utf8'));

// npm as a child process (on Windows a .cmd, which only a shell starts).
// Node for Windows under Wine comes without it: the tests of the tarball's
// file list are skipped there.
const npm = process.platform === 'win32' ? { command: 'npm.cmd', shell: true } : { command: 'npm', shell: false };
const needsNpm = spawnSync(npm.command, ['--version'], { shell: npm.shell }).status === 0 ? {}
  : { skip: 'npm does not run here (Node for Windows under Wine comes without it)' };
// The tests that give the scripts a PATH of their own, made of symbolic
// links, and run them through sh.
const needsPosix = process.platform === 'win32' ? { skip: 'needs sh and symbolic links on PATH' } : {};

function packedFiles() {
  const child = spawnSync(npm.command, ['pack', '--dry-run', '--json', '--ignore-scripts'],
    { cwd: packageRoot, encoding: 'utf8', shell: npm.shell });
  assert.equal(child.status, 0, child.stderr);
  return JSON.parse(child.stdout)[0].files.map((file) => file.path);
}

// Removes a scratch folder. Windows refuses to delete a DLL that this
// process has loaded (EPERM) for as long as the process lives: such a folder
// stays in the temporary directory.
function removeScratch(dir) {
  try {
    fs.rmSync(dir, { recursive: true, force: true });
  } catch (error) {
    if (process.platform !== 'win32' || !['EPERM', 'EBUSY'].includes(error.code)) throw error;
  }
}

// The source-tree files that CMakeLists.txt names, leaving out the test,
// benchmark and fuzzing trees, which a user's build (C25519_TESTS=OFF) skips.
function filesTheBuildReads() {
  const text = fs.readFileSync(path.join(packageRoot, 'CMakeLists.txt'), 'utf8')
    .replace(/#.*$/gm, '')
    .replaceAll('${CMAKE_CURRENT_SOURCE_DIR}/', ' ');
  const named = text.match(/(?<![\w${}/.-])[\w.-]+(?:\/[\w.-]+)+\.(?:c|cc|cpp|h|hpp|inc|map|cmake|txt)\b/g) ?? [];
  const subdirectories = [...text.matchAll(/add_subdirectory\(\s*([\w./-]+)/g)].map(([, dir]) => `${dir}/CMakeLists.txt`);
  return [...new Set([...named, ...subdirectories])]
    .filter((file) => !/^(test|bench|fuzz)\//.test(file))
    // Paths that are not in the source tree (a system header that an
    // optional target looks for) are not the package's to ship.
    .filter((file) => fs.existsSync(path.join(packageRoot, file)));
}

test('the tarball holds every source file that the build reads', needsNpm, () => {
  const packed = packedFiles();
  const needed = filesTheBuildReads();
  assert.ok(needed.includes('tools/gen_tables.cpp') && needed.includes('src/binding/exports.map'));
  assert.deepEqual(needed.filter((file) => !packed.includes(file)), []);
  // Headers are found by include paths, so the source trees go whole.
  const walk = (dir) => fs.readdirSync(path.join(packageRoot, dir), { withFileTypes: true })
    .flatMap((entry) => (entry.isDirectory() ? walk(`${dir}/${entry.name}`) : [`${dir}/${entry.name}`]));
  assert.deepEqual([...walk('src'), ...walk('tools')].filter((file) => !packed.includes(file)), []);
});

test('the tarball holds the entry points, documents and examples, and no build output or tests', needsNpm, () => {
  const packed = packedFiles();
  const { import: esm, require: cjs } = manifest.exports['.'];
  const entries = [manifest.main, manifest.types, esm.types, esm.default, cjs.types, cjs.default]
    .map((file) => path.normalize(file));
  const docs = fs.readdirSync(path.join(packageRoot, 'docs')).map((name) => `docs/${name}`);
  const examples = fs.readdirSync(path.join(packageRoot, 'examples')).map((name) => `examples/${name}`);
  for (const file of [...entries, 'package.json', 'README.md', 'LICENSE', 'CMakeLists.txt', 'scripts/build.js',
    ...docs, ...examples, 'SECURITY.md', 'CHANGELOG.md']) {
    assert.ok(packed.includes(file), `${file} is packed`);
  }
  // The only binaries are the prebuilds that prepack makes (this list is
  // taken without running it).
  assert.deepEqual(packed.filter((file) =>
    /^(build[^/]*|test|bench|fuzz|node_modules|\.ci)\//.test(file) ||
    (file.endsWith('.node') && !/^prebuilds\/(linux-(x64|arm64)|win32-x64)\/curve25519_signatures\.node$/.test(file))), []);
});

// The README as a user reads it in node_modules: every relative link names
// a file that the tarball holds (and a heading there, for a fragment). The
// fixture shows that a link to a file left out, a missing heading and a
// missing file are each caught. (scripts/pack-check.js checks the same in
// the installed package.)
test('every relative link of README.md resolves inside the tarball', needsNpm, (t) => {
  const { brokenLinks } = require('../../scripts/markdown-links');
  assert.deepEqual(brokenLinks(packageRoot, 'README.md', packedFiles()), []);

  const fixture = fs.mkdtempSync(path.join(require('node:os').tmpdir(), 'c25519-links-'));
  t.after(() => fs.rmSync(fixture, { recursive: true, force: true }));
  fs.mkdirSync(path.join(fixture, 'docs'));
  fs.writeFileSync(path.join(fixture, 'docs', 'a.md'), '# A\n\n## Heading two\n\n```sh\n# not a heading\n```\n');
  fs.writeFileSync(path.join(fixture, 'left-out.md'), '');
  fs.writeFileSync(path.join(fixture, 'README.md'), [
    '[fine](docs/a.md#heading-two) [fine](#top) `[code](gone.md)` [web](https://example.org/x.md)',
    '[left out](left-out.md) [no heading](docs/a.md#not-a-heading) [gone](docs/gone.md)',
    '# Top',
  ].join('\n'));
  assert.deepEqual(brokenLinks(fixture, 'README.md', ['README.md', 'docs/a.md']).map(({ link }) => link),
    ['left-out.md', 'docs/a.md#not-a-heading', 'docs/gone.md']);
});

test('the manifest leads require to index.js and import to index.mjs, each with its own types', needsNpm, () => {
  // TypeScript and Node take the first condition that matches: "types" goes
  // first in each branch, and each module system gets declarations of its
  // own kind (index.d.mts is an ES module, index.d.ts CommonJS).
  assert.deepEqual(manifest.exports['.'], {
    import: { types: './index.d.mts', default: './index.mjs' },
    require: { types: './index.d.ts', default: './index.js' },
  });
  assert.equal(manifest.main, './index.js');
  assert.equal(manifest.types, './index.d.ts');
  assert.equal(require.resolve(packageRoot), path.join(packageRoot, 'index.js'));
  const packed = packedFiles();
  for (const file of ['index.js', 'index.mjs', 'index.d.ts', 'index.d.mts', 'cmake/aarch64-linux-gnu.cmake',
    'cmake/x86_64-w64-mingw32.cmake', 'cmake/win32-addon.cmake', 'src/binding/exports.def']) {
    assert.ok(packed.includes(file), `${file} is packed`);
  }
  assert.deepEqual(manifest.cpu, ['x64', 'arm64']);
  assert.deepEqual(manifest.os, ['linux', 'darwin', 'win32']);
});

// index.js copied into a scratch package with the addon placed where a case
// puts it; a file that is no shared object stands for a binary that does
// not load here (a damaged download).
function scratchPackage(t, prefix) {
  const scratch = fs.mkdtempSync(path.join(require('node:os').tmpdir(), prefix));
  t.after(() => removeScratch(scratch));
  let count = 0;
  return (files) => {
    const dir = path.join(scratch, String(count++));
    fs.mkdirSync(dir);
    fs.copyFileSync(path.join(packageRoot, 'index.js'), path.join(dir, 'index.js'));
    for (const [where, source] of Object.entries(files)) {
      fs.mkdirSync(path.join(dir, where), { recursive: true });
      const target = path.join(dir, where, 'curve25519_signatures.node');
      if (source) fs.copyFileSync(source, target);
      else fs.writeFileSync(target, 'not a shared object');
    }
    return dir;
  };
}

const here = `${process.platform}-${process.arch}`;

test('the entry loads the source build, else the prebuild for this platform, else says there is none', (t) => {
  const real = binary;
  const other = process.arch === 'arm64' ? `${process.platform}-x64` : `${process.platform}-arm64`;
  // prebuilds/<platform>-musl is no place the entry looks (a real addon
  // placed there would load).
  const cases = [
    { name: 'prebuild only', files: { [`prebuilds/${here}`]: real }, loads: `prebuilds/${here}` },
    { name: 'prebuild and source build', files: { [`prebuilds/${here}`]: real, build: real }, loads: 'build' },
    { name: 'source build only', files: { build: real }, loads: 'build' },
    { name: 'a prebuild for another processor', files: { [`prebuilds/${other}`]: real, build: real }, loads: 'build' },
    { name: 'a prebuild that does not load', files: { [`prebuilds/${here}`]: null, build: real }, loads: 'build' },
    { name: 'a source build that does not load', files: { [`prebuilds/${here}`]: real, build: null }, loads: `prebuilds/${here}` },
    { name: 'nothing', files: {}, loads: null },
    { name: 'a prebuild for another processor only', files: { [`prebuilds/${other}`]: real }, loads: null },
    { name: 'a prebuild for musl only', files: { [`prebuilds/${here}-musl`]: real }, loads: null },
  ];
  const make = scratchPackage(t, 'c25519-entry-');
  for (const { name, files, loads } of cases) {
    const dir = make(files);
    if (loads) {
      const addon = require(dir);
      assert.deepEqual(Object.keys(addon), ['sign', 'verify'], name);
      assert.equal(addon, require(path.join(dir, loads, 'curve25519_signatures.node')), name);
      continue;
    }
    assert.throws(() => require(dir), (error) => {
      assert.equal(Object.getPrototypeOf(error), Error.prototype, name);
      assert.equal(error.code, 'MODULE_NOT_FOUND', name);
      assert.match(error.message, new RegExp(`^curve25519-signatures: no binary for ${here}: the package has no prebuilt addon for it and none was built here\n`), name);
      assert.ok(error.message.includes(`${path.join(dir, 'build', 'curve25519_signatures.node')}: not found`), name);
      assert.ok(error.message.includes(`${path.join(dir, 'prebuilds', here, 'curve25519_signatures.node')}: not found`), name);
      assert.match(error.message, /Build it from the sources with `npx curve25519-signatures-build` in your project/, name);
      assert.equal(error.cause.code, 'MODULE_NOT_FOUND', name);
      assert.ok(error.cause.message.includes(path.join(dir, 'build', 'curve25519_signatures.node')), name);
      return true;
    }, name);
  }
});

// Binaries that are there and fail: the message says why, the code is the
// host's, and the host's own error is the cause. The fixtures are shared
// objects made with the C++ compiler: one that needs a symbol nothing
// defines, one linked against a C library that this system lacks (as a
// binary built on Alpine is here).
test('a binary that is here but does not load says why, with the host\'s error as its cause', (t) => {
  const make = scratchPackage(t, 'c25519-entry-fails-');
  const fixtures = fs.mkdtempSync(path.join(require('node:os').tmpdir(), 'c25519-fixtures-'));
  t.after(() => removeScratch(fixtures));
  const compiler = spawnSync('c++', ['--version']).status === 0;
  const compile = (name, source, args = []) => {
    fs.writeFileSync(path.join(fixtures, `${name}.cpp`), source);
    const out = path.join(fixtures, `${name}.so`);
    const child = spawnSync('c++', ['-shared', '-fPIC', '-o', out, path.join(fixtures, `${name}.cpp`), ...args],
      { cwd: fixtures, encoding: 'utf8' });
    assert.equal(child.status, 0, child.stderr);
    return out;
  };
  const permissionFlag = ['--permission', '--experimental-permission'].find((flag) => process.allowedNodeEnvironmentFlags.has(flag));
  const real = binary;
  // The fixtures are ELF shared objects.
  const elf = compiler && process.platform !== 'win32';
  const cases = [
    {
      name: 'not a shared object',
      file: () => null,
      code: 'ERR_DLOPEN_FAILED', why: 'the file is damaged or built for another processor',
      host: process.platform === 'win32' ? /is not a valid Win32 application|Bad EXE format/ : /invalid ELF header|file too short/,
    },
    {
      name: 'a missing symbol', needs: elf,
      file: () => compile('missing', 'extern int c25519_nowhere; int c25519_probe() { return c25519_nowhere; }\n'),
      code: 'ERR_DLOPEN_FAILED', why: 'a symbol it needs is missing from the host or the system\'s libraries',
      host: /undefined symbol: c25519_nowhere/,
    },
    {
      name: 'another C library', needs: elf,
      file: () => {
        const stub = compile('libc.musl-x86_64.so.1', 'int c25519_stub;\n', ['-Wl,-soname,libc.musl-x86_64.so.1']);
        const out = compile('musl', 'int c25519_probe() { return 1; }\n', ['-Wl,--no-as-needed', stub]);
        fs.rmSync(stub);
        return out;
      },
      code: 'ERR_DLOPEN_FAILED',
      why: 'it was built for another C library than this system\'s (glibc or musl), or for a newer one',
      host: /libc\.musl-x86_64\.so\.1: cannot open shared object file/,
    },
    {
      name: 'the permission model', needs: Boolean(permissionFlag), flags: [permissionFlag, '--allow-fs-read=*'],
      file: () => real,
      code: 'ERR_DLOPEN_DISABLED', why: 'the permission model forbids native addons (Node: --allow-addons; Deno: --allow-ffi)',
      host: /loading addons is disabled/,
    },
  ];
  for (const { name, needs = true, flags = [], file, code, why, host } of cases) {
    if (!needs) {
      t.diagnostic(`${name}: skipped (no C++ compiler for ELF fixtures, or no permission model in this Node)`);
      continue;
    }
    const dir = make({ [`prebuilds/${here}`]: file() });
    // In a process of its own, where the permission model can be on.
    const child = spawnSync(process.execPath, [...flags, '-e', `
      try { require(${JSON.stringify(dir)}); } catch (error) {
        const { message, code, cause } = error;
        console.log(JSON.stringify({ message, code, cause: { message: cause.message, code: cause.code } }));
      }`], { encoding: 'utf8' });
    assert.equal(child.status, 0, `${name}: ${child.stderr}`);
    const error = JSON.parse(child.stdout);
    const binary = path.join(dir, 'prebuilds', here, 'curve25519_signatures.node');
    assert.equal(error.message.split('\n')[0],
      `curve25519-signatures: a binary for ${here} is here but could not be loaded: ${why}`, name);
    assert.ok(error.message.includes(`\n  ${binary}: `), name);
    assert.doesNotMatch(error.message, /npx curve25519-signatures-build/, name);
    assert.equal(error.code, code, name);
    assert.equal(error.cause.code, code, name);
    assert.match(error.cause.message, host, name);
  }
});

// The reasons on the texts that Windows gives for a DLL that does not load
// (the system's message for the error, then the path on a line of its own),
// and on Wine's for the same errors, here on any system: the host's dlopen
// fails with the text. scripts/windows.js shows Wine's texts for real
// DLLs, under Node for Windows.
test('a binary that does not load on Windows says why, from the system\'s text or Wine\'s', (t) => {
  const make = scratchPackage(t, 'c25519-entry-win32-');
  const file = '\\\\?\\C:\\app\\node_modules\\curve25519-signatures\\prebuilds\\win32-x64\\curve25519_signatures.node';
  const damaged = 'the file is damaged or built for another processor';
  const missingDll = 'a DLL it needs is missing from this system';
  const missingSymbol = 'a symbol it needs is missing from the host or the system\'s libraries';
  const cases = [
    { windows: `${file} is not a valid Win32 application.`, wine: `Bad EXE format for ${file}.`, why: damaged },
    { windows: 'The specified module could not be found.', wine: 'Module not found.', why: missingDll },
    { windows: 'The specified procedure could not be found.', wine: 'Procedure not found.', why: missingSymbol },
    { windows: 'A dynamic link library (DLL) initialization routine failed.', wine: 'DLL initialization failed.',
      why: 'the host refused it' },
  ];
  const dlopen = process.dlopen;
  t.after(() => { process.dlopen = dlopen; });
  for (const { windows, wine, why } of cases) {
    for (const text of [windows, wine]) {
      const dir = make({ [`prebuilds/${here}`]: null });
      const hostError = Object.assign(new Error(`${text}\r\n${file}`), { code: 'ERR_DLOPEN_FAILED' });
      process.dlopen = () => { throw hostError; };
      try {
        assert.throws(() => require(dir), (error) => {
          assert.equal(error.message, `curve25519-signatures: a binary for ${here} is here but could not be loaded: ${why}\n` +
            `  ${path.join(dir, 'prebuilds', here, 'curve25519_signatures.node')}: ${text}`, text);
          assert.equal(error.code, 'ERR_DLOPEN_FAILED', text);
          assert.equal(error.cause, hostError, text);
          return true;
        }, text);
      } finally {
        process.dlopen = dlopen;
      }
    }
  }
});

// The source build when it has to build from the sources and cannot: the
// message names what is missing and how to get it, and nothing is built.
test('a source build without the tools names the missing ones', needsPosix, (t) => {
  const bin = fs.mkdtempSync(path.join(require('node:os').tmpdir(), 'c25519-path-'));
  t.after(() => fs.rmSync(bin, { recursive: true, force: true }));
  const link = (name, target) => fs.symlinkSync(target, path.join(bin, name));
  link('node', process.execPath);
  const which = (name) => spawnSync('sh', ['-c', `command -v ${name}`], { encoding: 'utf8' }).stdout.trim();
  const cases = [
    { name: 'no tools', tools: [], env: {}, missing: ['cmake', 'make or Ninja', 'a C++20 compiler'] },
    { name: 'no make or Ninja', tools: ['cmake', 'c++'], env: {}, missing: ['make or Ninja'] },
    { name: 'CXX names no compiler', tools: ['cmake', 'make'], env: { CXX: 'no-such-compiler++' },
      missing: ['the compiler CXX=no-such-compiler++'] },
  ];
  for (const { name, tools, env, missing } of cases) {
    for (const entry of fs.readdirSync(bin)) if (entry !== 'node') fs.rmSync(path.join(bin, entry));
    for (const tool of tools) link(tool, which(tool));
    const { CXX, ...inherited } = process.env;
    const child = spawnSync(process.execPath, [path.join(packageRoot, 'scripts', 'build.js')], {
      encoding: 'utf8',
      env: { ...inherited, ...env, PATH: bin, CURVE25519_SIGNATURES_BUILD_FROM_SOURCE: '1' },
    });
    assert.equal(child.status, 1, `${name}: ${child.stdout}${child.stderr}`);
    const [, list] = child.stderr.match(/cannot build the addon from the sources: (.*) not found on PATH/) ?? [];
    assert.equal(list, missing.join(', ').replace('cmake', 'cmake (3.20 or later)').replace('a C++20 compiler', 'a C++20 compiler (g++ 11 or later, or clang)'), name);
    assert.match(child.stderr, /sudo apt-get install build-essential cmake/, name);
  }
});

// The C++ test build on a machine without its test libraries: GoogleTest
// turned off and /usr left out of CMake's searches (so GMP and libsodium are
// not found either). Each missing library skips what needs it, with a line
// naming the Debian package; where every suite must run it stops the build.
test('a missing test library skips its suites by name, or fails the build where all must run', (t) => {
  if (spawnSync('cmake', ['--version']).status !== 0) return t.skip('cmake is not on PATH');
  const scratch = fs.mkdtempSync(path.join(require('node:os').tmpdir(), 'c25519-configure-'));
  t.after(() => fs.rmSync(scratch, { recursive: true, force: true }));
  const { include_dir: headers } = require('node-api-headers');
  const { CI, ...inherited } = process.env;
  const configure = (name, env, args = []) => spawnSync('cmake', [
    '-S', packageRoot, '-B', path.join(scratch, name), `-DNODE_API_HEADERS=${headers}`,
    '-DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON', '-DCMAKE_IGNORE_PREFIX_PATH=/usr', ...args,
  ], { encoding: 'utf8', env: { ...inherited, ...env } });

  const lenient = configure('lenient', {});
  assert.equal(lenient.status, 0, lenient.stderr);
  const skipped = fs.readFileSync(path.join(scratch, 'lenient', 'skipped-tests.txt'), 'utf8');
  assert.equal(skipped,
    'the C++ tests (CTest)\tGoogleTest not found (Debian package: libgtest-dev)\n' +
    'gmp_sodium_oracle_test\tGMP not found (Debian package: libgmp-dev)\n');
  assert.equal(fs.existsSync(path.join(scratch, 'lenient', 'CTestTestfile.cmake')), false, 'no C++ suite is set up');

  for (const [name, env, args] of [
    ['under CI=true', { CI: 'true' }, []],
    ['with C25519_REQUIRE_TEST_LIBRARIES', {}, ['-DC25519_REQUIRE_TEST_LIBRARIES=ON']],
  ]) {
    const strict = configure(name.replace(/\W+/g, '-'), env, args);
    assert.notEqual(strict.status, 0, name);
    assert.match(strict.stderr.replace(/\s+/g, ' '), /GoogleTest not found \(Debian package: libgtest-dev\), and every suite must run here/, name);
  }
});

// prepack on a machine that cannot make every prebuild that "os" and "cpu"
// promise, or with a platform promised that gets neither a prebuild nor a
// source build: it fails before building anything, naming what is missing.
// (darwin, a source build, needs no tool.) Run on a copy of the script and
// the manifest, so that prebuilds/ here stays.
test('npm pack fails when a promised prebuild cannot be made, naming the missing tool', needsPosix, (t) => {
  const scratch = fs.mkdtempSync(path.join(require('node:os').tmpdir(), 'c25519-prebuild-'));
  t.after(() => removeScratch(scratch));
  fs.mkdirSync(path.join(scratch, 'scripts'));
  fs.mkdirSync(path.join(scratch, 'bin'));
  fs.copyFileSync(path.join(packageRoot, 'scripts', 'prebuild.js'), path.join(scratch, 'scripts', 'prebuild.js'));
  const which = (name) => spawnSync('sh', ['-c', `command -v ${name}`], { encoding: 'utf8' }).stdout.trim();
  // The native tools only (a stand-in where one is absent: only the names
  // are looked up).
  fs.symlinkSync(which('sh'), path.join(scratch, 'bin', 'sh'));
  for (const tool of ['cmake', 'g++', 'strip', 'objdump']) fs.symlinkSync(which(tool) || which('sh'), path.join(scratch, 'bin', tool));
  const mingw = (tool) => `x86_64-w64-mingw32-${tool} (Debian package: ${tool === 'g++-win32' ? 'g++' : 'binutils'}-mingw-w64-x86-64)`;
  const cases = [
    { name: 'no cross compiler for arm64', os: ['linux', 'win32'], cpu: ['x64', 'arm64'],
      error: 'no prebuild for linux-arm64, which package.json promises: aarch64-linux-gnu-g++ (Debian package: g++-aarch64-linux-gnu), ' +
        'aarch64-linux-gnu-strip (Debian package: binutils-aarch64-linux-gnu), aarch64-linux-gnu-objdump (Debian package: ' +
        'binutils-aarch64-linux-gnu) not found on PATH' },
    { name: 'no mingw-w64 for win32-x64', os: ['linux', 'win32'], cpu: ['x64'],
      error: `no prebuild for win32-x64, which package.json promises: ${['g++-win32', 'strip', 'objdump', 'dlltool', 'nm', 'as']
        .map(mingw).join(', ')} not found on PATH` },
    // win32-arm64, which "os" and "cpu" admit, has none and needs none.
    { name: 'a processor with no prebuild target', cpu: ['x64', 'riscv64'],
      error: 'package.json promises linux-riscv64, darwin-riscv64, win32-riscv64, for which no prebuild is made and no source build is known' },
    { name: 'a system with no prebuild target', os: ['linux', 'freebsd'], cpu: ['x64'],
      error: 'package.json promises freebsd-x64, for which no prebuild is made and no source build is known' },
  ];
  for (const { name, os = manifest.os, cpu, error } of cases) {
    fs.writeFileSync(path.join(scratch, 'package.json'), JSON.stringify({ ...manifest, os, cpu }));
    const child = spawnSync(process.execPath, [path.join(scratch, 'scripts', 'prebuild.js')],
      { encoding: 'utf8', env: { ...process.env, PATH: path.join(scratch, 'bin') } });
    assert.equal(child.status, 1, `${name}: ${child.stderr}`);
    assert.equal(child.stderr, `prebuild failed: ${error}\n`, name);
    assert.equal(fs.existsSync(path.join(scratch, 'build-prebuild')), false, `${name}: nothing was built`);
  }
});

// The check of a Linux prebuild's linkage (scripts/prebuild.js) on the
// repository's build, which on Linux takes the prebuilds' form, and on
// shared objects that break one promise each: it must name the fault.
test('the prebuild check rejects a NEEDED entry, a foreign or versioned symbol and a lost link option or header', (t) => {
  if (process.platform !== 'linux') return t.skip('the Linux link only');
  const { linkageProblems, allowedCSymbols } = require(path.join(packageRoot, 'scripts', 'prebuild.js'));
  assert.deepEqual(linkageProblems(require.resolve(path.join(packageRoot, 'build', 'curve25519_signatures.node'))), []);
  // The C functions allowed are there in this process's glibc (musl's are
  // checked by the musl host in scripts/hosts.js).
  const glibc = fs.readFileSync('/proc/self/maps', 'utf8').match(/\/\S*\/libc\.so\.6$/m)?.[0];
  if (glibc) {
    const defined = spawnSync('readelf', ['--dyn-syms', '-W', glibc], { encoding: 'utf8' }).stdout.split('\n')
      .map((line) => line.trim().split(/\s+/)).filter((fields) => fields.length >= 8 && fields[6] !== 'UND')
      .map((fields) => fields[7].replace(/@.*/, ''));
    assert.deepEqual(allowedCSymbols.filter((name) => !defined.includes(name)), [], `not in ${glibc}`);
  }
  if (spawnSync('c++', ['--version']).status !== 0) return t.skip('no C++ compiler');
  const fixtures = fs.mkdtempSync(path.join(require('node:os').tmpdir(), 'c25519-linkage-'));
  t.after(() => fs.rmSync(fixtures, { recursive: true, force: true }));
  const bare = ['-nostartfiles', '-nodefaultlibs'];
  const keep = ['-Wl,-z,now', '-Wl,-z,nodelete'];
  const one = `-Wl,--version-script=${path.join(packageRoot, 'src', 'binding', 'exports.map')}`;
  const register = 'extern "C" void* napi_register_module_v1(void*, void* e) { return e; }\n';
  const cases = [
    { name: 'the prebuilds\' form', source: `#include <cstring>\n${register}extern "C" int probe(const char* s) { return (int)std::strlen(s); }\n`,
      args: [...bare, ...keep, one], problems: [] },
    { name: 'the ordinary link', source: `#include <string>\n${register}std::string probe(const char* s) { return s; }\n`,
      args: [...keep, one], problems: [/^DT_NEEDED names .*libc\.so\.6/, /^code runs at load \(INIT, INIT_ARRAY\)$/,
        /^versioned symbols: .*@GLIBC/, /^undefined symbols besides .*__cxa_finalize/] },
    { name: 'a C function musl lacks', source: `extern "C" const char* gnu_get_libc_version();\n${register}extern "C" const char* probe() { return gnu_get_libc_version(); }\n`,
      args: [...bare, ...keep, one], problems: [/^undefined symbols besides napi_\* and the C functions allowed: gnu_get_libc_version$/] },
    { name: 'a C++ runtime symbol', source: `#include <new>\n${register}extern "C" void* probe() { return new (std::nothrow) char; }\n`,
      args: [...bare, ...keep, one], problems: [/^undefined symbols besides .*_ZnwmRKSt9nothrow_t/] },
    { name: 'lazy binding, unloadable', source: register, args: [...bare, one],
      problems: [/^no BIND_NOW in FLAGS$/, /^no NOW in FLAGS_1$/, /^no NODELETE in FLAGS_1$/] },
    { name: 'code run at load', source: `${register}static int set() { return 1; }\nint loaded = set();\n`,
      args: [...bare, ...keep, one], problems: [/^code runs at load \(INIT_ARRAY\)$/] },
    { name: 'every symbol exported', source: `${register}extern "C" int probe() { return 1; }\n`,
      args: [...bare, ...keep], problems: [/^exports .*probe.*, not napi_register_module_v1 alone$/] },
    { name: 'an executable stack', source: register, args: [...bare, ...keep, one, '-Wl,-z,execstack'],
      problems: [/^an executable stack \(GNU_STACK RWE\)$/] },
  ];
  for (const [i, { name, source, args, problems }] of cases.entries()) {
    const file = path.join(fixtures, `${i}.so`);
    fs.writeFileSync(path.join(fixtures, `${i}.cpp`), source);
    const child = spawnSync('c++', ['-shared', '-fPIC', '-O2', '-fno-exceptions', '-o', file, `${i}.cpp`, ...args],
      { cwd: fixtures, encoding: 'utf8' });
    assert.equal(child.status, 0, `${name}: ${child.stderr}`);
    const found = linkageProblems(file);
    assert.equal(found.length, problems.length, `${name}: ${found.join('; ')}`);
    problems.forEach((problem, j) => assert.match(found[j], problem, name));
  }
});
