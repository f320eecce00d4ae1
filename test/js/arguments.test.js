'use strict';
// How the byte arguments are read: only the bytes of each view, never
// written, whatever kind of Uint8Array carries them.

const assert = require('node:assert/strict');
const { test } = require('node:test');
const { addon, bytes, detachedArray, x25519PublicKey } = require('./support');

// The same bytes inside a larger buffer, with other bytes around them.
function embedded(content, offset = 8) {
  const buffer = new ArrayBuffer(offset + content.length + 16);
  new Uint8Array(buffer).fill(0xa5);
  const view = new Uint8Array(buffer, offset, content.length);
  view.set(content);
  return view;
}

const key = bytes(32, 1);
const message = bytes(100, 2);
const randomData = bytes(64, 3);
const publicKey = x25519PublicKey(key);

test('a view into a larger buffer is read from its own first byte for its own length', () => {
  const expected = addon.sign(key, message, randomData);
  assert.deepEqual(addon.sign(embedded(key), message, randomData), expected);
  assert.deepEqual(addon.sign(key, embedded(message, 3), randomData), expected);
  assert.deepEqual(addon.sign(key, message, embedded(randomData, 1)), expected);
  assert.deepEqual(addon.sign(embedded(key), embedded(message, 5), embedded(randomData, 13)), expected);

  const signature = addon.sign(key, message);
  assert.equal(addon.verify(embedded(publicKey), embedded(message), embedded(signature)), true);
  // One byte more or less of the surrounding buffer is another message.
  const longer = new Uint8Array(embedded(message).buffer, 8, 101);
  assert.equal(addon.verify(publicKey, longer, signature), false);
});

test('Buffers, pooled Buffers, subclasses and shared memory are Uint8Arrays', () => {
  class Bytes extends Uint8Array {}
  const shared = new Uint8Array(new SharedArrayBuffer(100));
  shared.set(message);
  const pooled = Buffer.from('a short message');  // lies inside Node's Buffer pool
  assert.ok(pooled.byteOffset > 0 || pooled.buffer.byteLength > pooled.length);

  const expected = addon.sign(key, message);
  assert.deepEqual(addon.sign(Buffer.from(key), Buffer.from(message)), expected);
  assert.deepEqual(addon.sign(Bytes.from(key), Bytes.from(message)), expected);
  assert.deepEqual(addon.sign(key, shared), expected);
  assert.deepEqual(addon.sign(key, pooled), addon.sign(key, Uint8Array.from(pooled)));
  assert.equal(addon.verify(Buffer.from(publicKey), shared, Bytes.from(expected)), true);
});

test('a view of a detached buffer as the message is the empty message', () => {
  const empty = new Uint8Array(0);
  assert.deepEqual(addon.sign(key, detachedArray(100)), addon.sign(key, empty));
  assert.equal(addon.verify(publicKey, detachedArray(10), addon.sign(key, empty)), true);
});

test('the caller\'s arrays are unchanged, after success and after failure', () => {
  const calls = [
    (k, m, r) => addon.sign(k, m, r),
    (k, m) => addon.sign(k, m),
    (k, m) => addon.sign(k.subarray(1), m, bytes(64)),
    (k, m, r) => addon.sign(k, m, r.subarray(1)),
    (k, m, r) => addon.verify(x25519PublicKey(k), m, Uint8Array.of(...r)),
    (k, m, r) => addon.verify(k, m, r.subarray(1)),
  ];
  for (const call of calls) {
    const k = Uint8Array.from(key);
    const m = Uint8Array.from(message);
    const r = Uint8Array.from(randomData);
    try { call(k, m, r); } catch { /* only the arrays matter here */ }
    assert.deepEqual(k, key);
    assert.deepEqual(m, message);
    assert.deepEqual(r, randomData);
  }
});

test('the same array may be passed as several arguments', () => {
  const both = bytes(32, 9);
  assert.deepEqual(addon.sign(both, both), addon.sign(Uint8Array.from(both), Uint8Array.from(both)));
});

test('arguments after the third and the receiver are ignored', () => {
  const signature = addon.sign(key, message);
  assert.deepEqual(addon.sign(key, message, undefined, 'extra', {}), signature);
  assert.deepEqual(addon.sign(key, message, randomData, 1, 2, 3), addon.sign(key, message, randomData));
  assert.equal(addon.verify(publicKey, message, signature, new Int8Array(1)), true);

  const { sign, verify } = addon;
  assert.deepEqual(sign(key, message), signature);
  assert.deepEqual(sign.call({ any: 'receiver' }, key, message), signature);
  assert.equal(verify.apply(null, [publicKey, message, signature]), true);
});

test('a long message is signed and verified in place', () => {
  const long = new Uint8Array(4 << 20).fill(7);
  const signature = addon.sign(key, long);
  assert.equal(addon.verify(publicKey, long, signature), true);
  long[long.length - 1] ^= 1;
  assert.equal(addon.verify(publicKey, long, signature), false);
});
