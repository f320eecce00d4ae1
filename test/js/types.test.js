'use strict';
// The TypeScript declarations: test/types compiles in strict mode against
// the package name (resolved through "exports" to index.d.ts). Its
// @ts-expect-error lines are calls that must not compile; an accepted one
// fails the compilation.

const assert = require('node:assert/strict');
const { spawnSync } = require('node:child_process');
const path = require('node:path');
const { test } = require('node:test');
const { packageRoot } = require('./support');

test('the declarations accept the documented calls and reject wrong ones', () => {
  const tsc = require.resolve('typescript/bin/tsc', { paths: [packageRoot] });
  const project = path.join(packageRoot, 'test', 'types');
  const child = spawnSync(process.execPath, [tsc, '-p', project, '--listFiles'], { encoding: 'utf8' });
  assert.equal(child.status, 0, child.stdout + child.stderr);
  const files = child.stdout.split('\n').map((line) => path.resolve(line.trim()));
  for (const file of ['index.d.ts', 'test/types/usage.ts', 'test/types/usage.mts']) {
    assert.ok(files.includes(path.join(packageRoot, file)), `${file} is compiled`);
  }
});
