'use strict';
// Bad arguments: which error each one gives, and in which order the
// arguments are judged.

const assert = require('node:assert/strict');
const { describe, test } = require('node:test');
const { addon, assertCallError, bytes, detachedArray } = require('./support');

// The statuses that Node 20 reports, passed through as the code: it refuses a
// reference to a primitive value with napi_invalid_arg, and answers the same
// for an object that is not a typed array.
const hostRefusal = 'InvalidArg';
const hostNotTypedArray = 'InvalidArg';

const refusedByReference = [
  ['undefined', undefined],
  ['null', null],
  ['true', true],
  ['false', false],
  ['0', 0],
  ['NaN', NaN],
  ['an empty string', ''],
  ['a string', 'abcdefghijklmnopqrstuvwxyz012345'],
  ['a bigint', 1n],
];

const notTypedArrays = [
  ['an ArrayBuffer', new ArrayBuffer(32)],
  ['a SharedArrayBuffer', new SharedArrayBuffer(32)],
  ['an Array of numbers', Array.from(bytes(32))],
  ['a DataView', new DataView(new ArrayBuffer(32))],
  ['a plain object', {}],
  ['an array-like object', { length: 32, 0: 1 }],
  ['a function', () => 0],
  ['a Proxy of a Uint8Array', new Proxy(new Uint8Array(32), {})],
  ['a symbol', Symbol('key')], // Node keeps references to symbols
];

const otherElementTypes = [
  Int8Array, Uint8ClampedArray, Int16Array, Uint16Array, Int32Array, Uint32Array,
  Float32Array, Float64Array, BigInt64Array, BigUint64Array,
];

const conversionCases = [
  ...refusedByReference.map(([what, value]) => ({
    what, value, code: hostRefusal, message: 'Failed to create reference from TypedArray',
  })),
  ...notTypedArrays.map(([what, value]) => ({
    what, value, code: hostNotTypedArray, message: 'Get TypedArray info failed',
  })),
  ...otherElementTypes.map((Type) => ({
    what: `a ${Type.name}`, value: new Type(64), code: 'InvalidArg',
    message: `Expected Uint8Array, got ${Type.name}`,
  })),
];

const functions = {
  sign: { parameters: ['secretKey', 'message', 'randomData'], valid: () => [bytes(32), bytes(10), bytes(64)] },
  verify: { parameters: ['publicKey', 'message', 'signature'], valid: () => [bytes(32), bytes(10), bytes(64)] },
};

for (const [name, { parameters, valid }] of Object.entries(functions)) {
  describe(`${name}: an argument that is not a Uint8Array`, () => {
    parameters.forEach((parameter, position) => {
      test(`as ${parameter}`, () => {
        for (const { what, value, code, message } of conversionCases) {
          if (name === 'sign' && parameter === 'randomData' && value == null) continue; // absent
          const args = valid();
          args[position] = value;
          assertCallError(() => addon[name](...args), code, message, `${what} as ${parameter}`);
        }
      });
    });

    test('left out', () => {
      const required = name === 'sign' ? 2 : 3;
      for (let count = 0; count < required; count++) {
        assertCallError(() => addon[name](...valid().slice(0, count)), hostRefusal,
          'Failed to create reference from TypedArray');
      }
    });
  });
}

describe('wrong lengths', () => {
  const cases = [
    ['secret key', [0, 1, 31, 33, 64], 32, (n) => addon.sign(bytes(n), bytes(5))],
    ['random data', [0, 1, 32, 63, 65, 128], 64, (n) => addon.sign(bytes(32), bytes(5), bytes(n))],
    ['public key', [0, 1, 31, 33, 64], 32, (n) => addon.verify(bytes(n), bytes(5), bytes(64))],
    ['signature', [0, 1, 32, 63, 65, 128], 64, (n) => addon.verify(bytes(32), bytes(5), bytes(n))],
  ];
  for (const [label, lengths, expected, call] of cases) {
    test(label, () => {
      for (const n of lengths) {
        assertCallError(() => call(n), 'GenericFailure',
          `wrong ${label} length: ${n} (expected ${expected})`);
      }
    });
  }

  test('only the first wrong length is reported', () => {
    assertCallError(() => addon.sign(bytes(31), bytes(5), bytes(10)), 'GenericFailure',
      'wrong secret key length: 31 (expected 32)');
    assertCallError(() => addon.verify(bytes(31), bytes(5), bytes(10)), 'GenericFailure',
      'wrong public key length: 31 (expected 32)');
  });

  test('the length is that of the view, not of its buffer', () => {
    const buffer = new ArrayBuffer(100);
    assertCallError(() => addon.sign(new Uint8Array(buffer, 8, 31), bytes(5)), 'GenericFailure',
      'wrong secret key length: 31 (expected 32)');
    assertCallError(() => addon.verify(bytes(32), bytes(5), new Uint8Array(buffer, 3, 65)),
      'GenericFailure', 'wrong signature length: 65 (expected 64)');
  });

  test('a view of a detached buffer has length 0', () => {
    const cases = [
      [() => addon.sign(detachedArray(32), bytes(5)), 'secret key', 32],
      [() => addon.sign(bytes(32), bytes(5), detachedArray(64)), 'random data', 64],
      [() => addon.verify(detachedArray(32), bytes(5), bytes(64)), 'public key', 32],
      [() => addon.verify(bytes(32), bytes(5), detachedArray(64)), 'signature', 64],
    ];
    for (const [call, label, expected] of cases) {
      assertCallError(call, 'GenericFailure', `wrong ${label} length: 0 (expected ${expected})`);
    }
  });
});

describe('every argument is converted before any length is checked', () => {
  const refused = ['InvalidArg', 'Failed to create reference from TypedArray'];
  const cases = [
    ['sign: short key, string message', () => addon.sign(bytes(31), 'message'), refused],
    ['sign: long key, string randomData', () => addon.sign(bytes(33), bytes(5), 'x'), refused],
    ['sign: long key, false randomData', () => addon.sign(bytes(33), bytes(5), false), refused],
    ['sign: long key, Int8Array randomData', () => addon.sign(bytes(33), bytes(5), new Int8Array(64)),
      ['InvalidArg', 'Expected Uint8Array, got Int8Array']],
    ['sign: short key, ArrayBuffer message', () => addon.sign(bytes(31), new ArrayBuffer(5), bytes(64)),
      [hostNotTypedArray, 'Get TypedArray info failed']],
    ['verify: short key, string message', () => addon.verify(bytes(31), 'message', bytes(64)), refused],
    ['verify: short key, missing signature', () => addon.verify(bytes(31), bytes(5)), refused],
    ['verify: short key, short signature as Uint16Array',
      () => addon.verify(bytes(31), bytes(5), new Uint16Array(10)),
      ['InvalidArg', 'Expected Uint8Array, got Uint16Array']],
  ];
  for (const [what, call, [code, message]] of cases) {
    test(what, () => assertCallError(call, code, message));
  }
});

describe('randomData', () => {
  test('undefined, null and left out are absent and give the same signature', () => {
    const key = bytes(32, 7);
    const message = bytes(20, 8);
    const without = addon.sign(key, message);
    assert.deepEqual(addon.sign(key, message, undefined), without);
    assert.deepEqual(addon.sign(key, message, null), without);
  });

  test('false, 0 and the empty string are present and are not Uint8Arrays', () => {
    for (const value of [false, 0, '']) {
      assertCallError(() => addon.sign(bytes(32), bytes(5), value), hostRefusal,
        'Failed to create reference from TypedArray');
    }
  });

  test('an empty Uint8Array is present', () => {
    assertCallError(() => addon.sign(bytes(32), bytes(5), new Uint8Array(0)), 'GenericFailure',
      'wrong random data length: 0 (expected 64)');
  });
});
