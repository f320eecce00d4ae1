'use strict';
// No call keeps a reference to its arguments: objects passed to failing (and
// succeeding) calls can be collected afterwards. Runs in a child process
// started with --expose-gc.

const assert = require('node:assert/strict');
const { spawnSync } = require('node:child_process');
const { test } = require('node:test');
const { packageRoot } = require('./support');

async function inChild(root) {
  const { sign, verify } = require(root);
  const u8 = (n) => new Uint8Array(n);
  const calls = {
    'sign: short secret key': () => [sign, [u8(31), u8(5)]],
    'sign: short random data': () => [sign, [u8(32), u8(5), u8(10)]],
    'sign: random data not a Uint8Array': () => [sign, [u8(32), u8(5), 'x']],
    'sign: random data of another type': () => [sign, [u8(32), u8(5), new Int8Array(64)]],
    'sign: secret key a plain object': () => [sign, [{}, u8(5)]],
    'sign: secret key an ArrayBuffer': () => [sign, [new ArrayBuffer(32), u8(5)]],
    'sign: message a Float32Array': () => [sign, [u8(32), new Float32Array(4)]],
    'sign: succeeds': () => [sign, [u8(32), u8(5), u8(64)]],
    'verify: short public key': () => [verify, [u8(31), u8(5), u8(64)]],
    'verify: short signature': () => [verify, [u8(32), u8(5), u8(63)]],
    'verify: signature missing': () => [verify, [u8(32), u8(5)]],
    'verify: signature a DataView': () => [verify, [u8(32), u8(5), new DataView(new ArrayBuffer(64))]],
    'verify: succeeds': () => [verify, [u8(32), u8(5), u8(64)]],
  };
  // The calls run in a frame of their own, so that no stale register of
  // this (suspended) async frame keeps the last arguments alive.
  const weak = (() => {
    const refs = [];
    for (const [name, make] of Object.entries(calls)) {
      const [fn, args] = make();
      try { fn(...args); } catch { /* the error is not the point */ }
      for (const arg of args) if (Object(arg) === arg) refs.push([name, new WeakRef(arg)]);
    }
    return refs;
  })();
  const kept = [];
  // A control that stays reachable shows that the check can see a kept object.
  const control = u8(32);
  kept.push(control);
  const controlRef = new WeakRef(control);
  for (let i = 0; i < 10 && weak.some(([, ref]) => ref.deref()); i++) {
    await new Promise(setImmediate);
    globalThis.gc();
  }
  const alive = weak.filter(([, ref]) => ref.deref() !== undefined).map(([name]) => name);
  console.log(JSON.stringify({ alive, checked: weak.length, controlAlive: controlRef.deref() === kept[0] }));
}

test('arguments of calls can be collected afterwards', () => {
  const child = spawnSync(process.execPath,
    ['--expose-gc', '-e', `(${inChild})(${JSON.stringify(packageRoot)})`], { encoding: 'utf8' });
  assert.equal(child.status, 0, child.stderr);
  const { alive, checked, controlAlive } = JSON.parse(child.stdout);
  assert.ok(checked >= 30);
  assert.equal(controlAlive, true);
  assert.deepEqual(alive, []);
});
