'use strict';
// Signatures of `sign` against a model built from Node's X25519, Ed25519 and
// SHA-512: valid Ed25519 signatures under the Edwards form of the X25519
// public key, with the nonce and S of the scheme.

const assert = require('node:assert/strict');
const crypto = require('node:crypto');
const { test } = require('node:test');
const { addon, assertModelSignature, bytes } = require('./support');

// Around the 128-byte SHA-512 blocks of the nonce input (32 or 128 bytes
// before the message) and of the challenge input (64 bytes before it).
const messageLengths = [0, 1, 47, 48, 63, 64, 79, 80, 95, 96, 111, 112, 127, 128, 129, 1000];

const secretKeys = [
  ['all zero', new Uint8Array(32)],
  ['all 0xff', new Uint8Array(32).fill(0xff)],
  ['counting', Uint8Array.from({ length: 32 }, (_, i) => i)],
  ...Array.from({ length: 6 }, (_, i) => [`random ${i}`, new Uint8Array(crypto.randomBytes(32))]),
];

for (const [what, secretKey] of secretKeys) {
  test(`the model accepts signatures with the ${what} secret key`, () => {
    for (const length of messageLengths) {
      const message = bytes(length, length + 3);
      const randomData = bytes(64, length + 1000);
      assertModelSignature(addon.sign(secretKey, message), secretKey, message);
      assertModelSignature(addon.sign(secretKey, message, randomData), secretKey, message, randomData);
    }
  });
}

test('bits removed by clamping change nothing', () => {
  const key = bytes(32, 42);
  const message = bytes(50, 43);
  const randomData = bytes(64, 44);
  const variants = [[0, 0x01], [0, 0x02], [0, 0x04], [0, 0x07], [31, 0x40], [31, 0x80], [31, 0xc0]];
  for (const [index, bits] of variants) {
    const other = Uint8Array.from(key);
    other[index] ^= bits;
    assert.deepEqual(addon.sign(other, message), addon.sign(key, message), `byte ${index} ^ ${bits}`);
    assert.deepEqual(addon.sign(other, message, randomData), addon.sign(key, message, randomData));
  }
});

test('signing is deterministic in all three inputs', () => {
  const key = bytes(32, 5);
  const message = bytes(33, 6);
  const randomData = bytes(64, 7);
  const without = addon.sign(key, message);
  const withRandom = addon.sign(key, message, randomData);
  assert.deepEqual(addon.sign(key, message), without);
  assert.deepEqual(addon.sign(key, message, randomData), withRandom);
  assert.notDeepEqual(withRandom, without);

  const otherRandom = Uint8Array.from(randomData);
  otherRandom[63] ^= 1;
  assert.notDeepEqual(addon.sign(key, message, otherRandom), withRandom);
  const otherMessage = Uint8Array.from(message);
  otherMessage[0] ^= 1;
  assert.notDeepEqual(addon.sign(key, otherMessage), without);
  // The public key, and with it R's companion A, is the same for both: only
  // R and S change with the random data.
  assert.equal(withRandom[63] & 0x80, without[63] & 0x80);
});

test('each call returns a new 64-byte Buffer that the module does not keep', () => {
  const key = bytes(32, 9);
  const message = bytes(12, 10);
  const first = addon.sign(key, message);
  assert.ok(Buffer.isBuffer(first));
  assert.equal(first.length, 64);
  assert.equal(first.byteOffset, 0);
  const copy = Buffer.from(first);
  first.fill(0xaa);
  const second = addon.sign(key, message);
  assert.notEqual(second, first);
  assert.notEqual(second.buffer, first.buffer);
  assert.deepEqual(second, copy);
});
