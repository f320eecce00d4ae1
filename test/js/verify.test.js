'use strict';
// `verify` on signatures of `sign`, of Node's Ed25519 and of the model, and
// on public keys with special Montgomery u-coordinates.

const assert = require('node:assert/strict');
const crypto = require('node:crypto');
const { describe, test } = require('node:test');
const {
  addon, P, L, bytes, toLittleEndian, fromLittleEndian, x25519PublicKey, montgomeryU,
  basePoint, pointMul, pointEncode, modelSign, sha512,
} = require('./support');

const flipped = (array, index, bit) => {
  const copy = Uint8Array.from(array);
  copy[index] ^= 1 << bit;
  return copy;
};

describe('signatures made by sign', () => {
  const cases = [0, 1, 64, 111, 1000].flatMap((length, i) => [
    { key: bytes(32, 100 + i), message: bytes(length, 200 + i) },
    { key: bytes(32, 300 + i), message: bytes(length, 400 + i), randomData: bytes(64, 500 + i) },
  ]);

  test('verify under the X25519 public key of the secret key', () => {
    for (const { key, message, randomData } of cases) {
      const signature = addon.sign(key, message, randomData);
      const publicKey = x25519PublicKey(key);
      assert.equal(addon.verify(publicKey, message, signature), true);
      // Bit 255 of the public key is ignored.
      assert.equal(addon.verify(flipped(publicKey, 31, 7), message, signature), true);
    }
  });

  test('do not verify once the message, the signature or the key is changed', () => {
    for (const { key, message, randomData } of cases) {
      const signature = addon.sign(key, message, randomData);
      const publicKey = x25519PublicKey(key);
      const changes = [
        ['a message byte', publicKey, message.length ? flipped(message, message.length >> 1, 3) : Uint8Array.of(0), signature],
        ['a longer message', publicKey, Uint8Array.of(...message, 0), signature],
        ['R', publicKey, message, flipped(signature, 5, 0)],
        ['S', publicKey, message, flipped(signature, 40, 6)],
        ['the sign bit', publicKey, message, flipped(signature, 63, 7)],
        ['bit 5 of byte 63', publicKey, message, flipped(signature, 63, 5)],
        ['bit 6 of byte 63', publicKey, message, flipped(signature, 63, 6)],
        ['the public key', flipped(publicKey, 0, 4), message, signature],
        ['another key', x25519PublicKey(bytes(32, 999)), message, signature],
      ];
      for (const [what, k, m, s] of changes) {
        assert.equal(addon.verify(k, m, s), false, what);
      }
    }
  });

  test('S is taken only when it is below L', () => {
    const key = bytes(32, 77);
    const message = bytes(20, 78);
    const signature = addon.sign(key, message);
    const signBit = signature[63] & 0x80;
    const plain = Buffer.from(signature);
    plain[63] &= 0x7f;
    const s = fromLittleEndian(plain.subarray(32));
    const overflowed = Buffer.concat([plain.subarray(0, 32), toLittleEndian(s + L, 32)]);
    overflowed[63] |= signBit;
    assert.equal(addon.verify(x25519PublicKey(key), message, overflowed), false);
  });
});

test('signatures of Node\'s Ed25519 verify under the Montgomery form of its key', () => {
  for (const length of [0, 1, 100]) {
    const { publicKey, privateKey } = crypto.generateKeyPairSync('ed25519');
    const A = Buffer.from(publicKey.export({ format: 'jwk' }).x, 'base64url');
    const message = bytes(length, length);
    const signature = crypto.sign(null, message, privateKey);
    signature[63] |= A[31] & 0x80;
    assert.equal(addon.verify(montgomeryU(A), message, signature), true);
    signature[63] ^= 0x80;
    assert.equal(addon.verify(montgomeryU(A), message, signature), false);
  }
});

describe('public keys with special u-coordinates', () => {
  const u = (n) => toLittleEndian(BigInt(n), 32);
  const message = bytes(16, 1);
  const nonce = 0x1234567890abcdefn;

  test('u = 9 gives the base point for sign bit 0 and its negative for 1', () => {
    assert.equal(pointEncode(basePoint).toString('hex'), '58' + '66'.repeat(31));
    const forB = modelSign(1n, pointEncode(basePoint), message, nonce);
    const minusB = pointEncode(pointMul(L - 1n, basePoint));
    const forMinusB = modelSign(L - 1n, minusB, message, nonce);
    forMinusB[63] |= 0x80;
    assert.equal(minusB[31] & 0x80, 0x80);
    assert.equal(addon.verify(u(9), message, forB), true);
    assert.equal(addon.verify(u(9), message, forMinusB), true);
    assert.equal(addon.verify(u(9), message, flipped(forB, 63, 7)), false);
    assert.equal(addon.verify(u(9), message, flipped(forMinusB, 63, 7)), false);
  });

  test('u = 0 and u = p give the point of order 2 whatever the sign bit', () => {
    // For A = (0, -1): [S]B - [h]A = R holds exactly when h is even.
    const A = pointEncode({ X: 0n, Y: P - 1n, Z: 1n, T: 0n });
    assert.equal(A.toString('hex'), 'ec' + 'ff'.repeat(30) + '7f');
    const answers = new Set();
    for (let i = 0; i < 8; i++) {
      const m = bytes(8, i);
      const R = pointEncode(pointMul(nonce + BigInt(i), basePoint));
      const signature = Buffer.concat([R, toLittleEndian(nonce + BigInt(i), 32)]);
      const h = fromLittleEndian(sha512(R, A, m)) % L;
      for (const key of [u(0), toLittleEndian(P, 32)]) {
        const answer = addon.verify(key, m, signature);
        assert.equal(answer, h % 2n === 0n, `h = ${h}`);
        assert.equal(addon.verify(key, m, flipped(signature, 63, 7)), answer);
        answers.add(answer);
      }
    }
    assert.deepEqual([...answers].sort(), [false, true]);
  });

  test('u = 1 and u = p + 1 give a point of order 4 for either sign bit', () => {
    // y = 0, A = (x, 0) with x = ±sqrt(-1); [4]A is the identity.
    for (const signBit of [0, 1]) {
      const E = Buffer.alloc(32);
      E[31] = signBit << 7;
      let found = false;
      for (let i = 0; i < 16 && !found; i++) {
        const m = bytes(8, 50 + i);
        const R = pointEncode(pointMul(nonce + BigInt(i), basePoint));
        const h = fromLittleEndian(sha512(R, E, m)) % L;
        if (h % 4n !== 0n) continue;
        const signature = Buffer.concat([R, toLittleEndian(nonce + BigInt(i), 32)]);
        signature[63] |= signBit << 7;
        assert.equal(addon.verify(u(1), m, signature), true);
        assert.equal(addon.verify(toLittleEndian(P + 1n, 32), m, signature), true);
        assert.equal(addon.verify(u(1), m, flipped(signature, 63, 7)), false);
        found = true;
      }
      assert.ok(found);
    }
  });

  test('u = p - 1 and u-coordinates of the twist give false, never an exception', () => {
    const minusOne = Buffer.from('ec' + 'ff'.repeat(30) + '7f', 'hex');
    const minusOneHigh = Buffer.from('ec' + 'ff'.repeat(31), 'hex');
    const keys = [minusOne, minusOneHigh, u(2), u(3), u(5), u(12), u(14)];
    const signature = modelSign(1n, pointEncode(basePoint), message, nonce);
    for (const key of keys) {
      for (const s of [signature, flipped(signature, 63, 7), new Uint8Array(64)]) {
        assert.equal(addon.verify(key, message, s), false, Buffer.from(key).toString('hex'));
      }
    }
  });
});
