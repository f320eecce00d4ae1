'use strict';
// What `npm pack` puts in the tarball: the sources that a user's build reads,
// the entry points and no build output. (scripts/pack-check.js installs and
// builds such a tarball; this is the quick check of its file list.)

const assert = require('node:assert/strict');
const { spawnSync } = require('node:child_process');
const fs = require('node:fs');
const path = require('node:path');
const { test } = require('node:test');
const { packageRoot } = require('./support');

const manifest = JSON.parse(fs.readFileSync(path.join(packageRoot, 'package.json'), 'utf8'));

function packedFiles() {
  const npm = process.platform === 'win32' ? 'npm.cmd' : 'npm';
  const child = spawnSync(npm, ['pack', '--dry-run', '--json', '--ignore-scripts'],
    { cwd: packageRoot, encoding: 'utf8' });
  assert.equal(child.status, 0, child.stderr);
  return JSON.parse(child.stdout)[0].files.map((file) => file.path);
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

test('the tarball holds every source file that the build reads', () => {
  const packed = packedFiles();
  const needed = filesTheBuildReads();
  assert.ok(needed.includes('tools/gen_tables.cpp') && needed.includes('src/binding/exports.map'));
  assert.deepEqual(needed.filter((file) => !packed.includes(file)), []);
  // Headers are found by include paths, so the source trees go whole.
  const walk = (dir) => fs.readdirSync(path.join(packageRoot, dir), { withFileTypes: true })
    .flatMap((entry) => (entry.isDirectory() ? walk(`${dir}/${entry.name}`) : [`${dir}/${entry.name}`]));
  assert.deepEqual([...walk('src'), ...walk('tools')].filter((file) => !packed.includes(file)), []);
});

test('the tarball holds the entry points and documents, and no build output or tests', () => {
  const packed = packedFiles();
  const entries = [manifest.types, manifest.exports['.'].import, manifest.exports['.'].types]
    .map((file) => path.normalize(file));
  for (const file of [...entries, 'package.json', 'README.md', 'LICENSE', 'CMakeLists.txt', 'scripts/build.js']) {
    assert.ok(packed.includes(file), `${file} is packed`);
  }
  assert.deepEqual(packed.filter((file) =>
    /^(build[^/]*|test|bench|fuzz|examples|node_modules|\.ci)\//.test(file) || file.endsWith('.node')), []);
});

test('the manifest leads require to the addon and import to the ES module entry', () => {
  // TypeScript takes the first condition that matches: "types" goes first.
  const addonPath = 'build/curve25519_signatures.node';
  assert.deepEqual(Object.keys(manifest.exports['.']), ['types', 'import', 'require']);
  assert.equal(path.normalize(manifest.exports['.'].require), addonPath);
  assert.equal(require.resolve(packageRoot), path.join(packageRoot, addonPath));
});
