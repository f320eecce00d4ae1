'use strict';
// Shared by the JavaScript tests: the module, an independent model of the
// signature built from Node's crypto (X25519, Ed25519, SHA-512) and BigInt
// arithmetic, and an assertion for the module's thrown errors.

const assert = require('node:assert/strict');
const crypto = require('node:crypto');
const path = require('node:path');

const packageRoot = path.resolve(__dirname, '..', '..');
const addon = require(packageRoot);
// The file that the package entry loaded: the source build, or the prebuild
// for this platform.
const binary = Object.values(require.cache).find((m) => m.filename.endsWith('.node') && m.exports === addon).filename;

const P = 2n ** 255n - 19n;
const L = 2n ** 252n + 27742317777372353535851937790883648493n;

const mod = (a, m) => ((a % m) + m) % m;

function power(base, exponent, m) {
  let result = 1n;
  let b = mod(base, m);
  for (let e = exponent; e > 0n; e >>= 1n) {
    if (e & 1n) result = (result * b) % m;
    b = (b * b) % m;
  }
  return result;
}

const invert = (a) => power(a, P - 2n, P);

function fromLittleEndian(bytes) {
  let n = 0n;
  for (let i = bytes.length - 1; i >= 0; i--) n = (n << 8n) | BigInt(bytes[i]);
  return n;
}

function toLittleEndian(n, length) {
  const bytes = Buffer.alloc(length);
  for (let i = 0, v = n; i < length; i++, v >>= 8n) bytes[i] = Number(v & 0xffn);
  return bytes;
}

const sha512 = (...parts) => crypto.createHash('sha512').update(Buffer.concat(parts)).digest();

// The X25519 clamping: bits 0-2 and 255 cleared, bit 254 set.
function clamp(secretKey) {
  const c = Buffer.from(secretKey);
  c[0] &= 0xf8;
  c[31] = (c[31] & 0x3f) | 0x40;
  return c;
}

const x25519Pkcs8Prefix = Buffer.from('302e020100300506032b656e04220420', 'hex');

// The RFC 7748 public key (u-coordinate, 32 bytes) of a 32-byte secret key,
// computed by Node's X25519.
function x25519PublicKey(secretKey) {
  const privateKey = crypto.createPrivateKey({
    key: Buffer.concat([x25519Pkcs8Prefix, Buffer.from(secretKey)]),
    format: 'der',
    type: 'pkcs8',
  });
  const { x } = crypto.createPublicKey(privateKey).export({ format: 'jwk' });
  return Buffer.from(x, 'base64url');
}

// The compressed Edwards encoding with y = (u - 1)/(u + 1) and the given sign
// bit, the birational map of RFC 7748.
function edwardsEncoding(montgomeryU, signBit) {
  const u = mod(fromLittleEndian(montgomeryU) & ((1n << 255n) - 1n), P);
  const y = mod((u - 1n) * invert(u + 1n), P);
  const encoding = toLittleEndian(y, 32);
  encoding[31] |= signBit << 7;
  return encoding;
}

// The Montgomery u = (1 + y)/(1 - y) of a compressed Edwards encoding.
function montgomeryU(edwards) {
  const y = mod(fromLittleEndian(edwards) & ((1n << 255n) - 1n), P);
  return toLittleEndian(mod((1n + y) * invert(1n - y), P), 32);
}

const ed25519Key = (encoding) =>
  crypto.createPublicKey({
    key: { kty: 'OKP', crv: 'Ed25519', x: Buffer.from(encoding).toString('base64url') },
    format: 'jwk',
  });

// A slow and obvious edwards25519 in extended coordinates (RFC 8032 5.1.4),
// for building signatures under keys that no secret key of `sign` yields.
const D = mod(-121665n * invert(121666n), P);
const basePoint = {
  X: 15112221349535400772501151409588531511454012693041857206046113283949847762202n,
  Y: 46316835694926478169428394003475163141307993866256225615783033603165251855960n,
  Z: 1n,
  T: mod(15112221349535400772501151409588531511454012693041857206046113283949847762202n *
    46316835694926478169428394003475163141307993866256225615783033603165251855960n, P),
};
const identity = { X: 0n, Y: 1n, Z: 1n, T: 0n };

function pointAdd(p, q) {
  const a = mod((p.Y - p.X) * (q.Y - q.X), P);
  const b = mod((p.Y + p.X) * (q.Y + q.X), P);
  const c = mod(2n * p.T * q.T * D, P);
  const d = mod(2n * p.Z * q.Z, P);
  const e = b - a;
  const f = d - c;
  const g = d + c;
  const h = b + a;
  return { X: mod(e * f, P), Y: mod(g * h, P), Z: mod(f * g, P), T: mod(e * h, P) };
}

function pointMul(scalar, point) {
  let result = identity;
  for (let i = 255n; i >= 0n; i--) {
    result = pointAdd(result, result);
    if ((scalar >> i) & 1n) result = pointAdd(result, point);
  }
  return result;
}

function pointEncode(point) {
  const zInverse = invert(point.Z);
  const x = mod(point.X * zInverse, P);
  const encoding = toLittleEndian(mod(point.Y * zInverse, P), 32);
  encoding[31] |= Number(x & 1n) << 7;
  return encoding;
}

// An Ed25519 signature R || S (bit 7 of byte 63 as S leaves it) under the
// key with encoding A and discrete logarithm a (mod L), with nonce r.
function modelSign(a, A, message, r) {
  const R = pointEncode(pointMul(r, basePoint));
  const h = fromLittleEndian(sha512(R, A, message)) % L;
  return Buffer.concat([R, toLittleEndian(mod(r + h * a, L), 32)]);
}

const randomNoncePrefix = Buffer.concat([Buffer.from([0xfe]), Buffer.alloc(31, 0xff)]);

// Checks a signature of `sign` against the model: with bit 7 of byte 63
// cleared it is an Ed25519 signature (verified by Node) under the Edwards key
// A that the X25519 public key and that bit give, and S is exactly
// r + h*k mod L with the nonce r derived from the clamped key.
function assertModelSignature(signature, secretKey, message, randomData) {
  assert.equal(signature.length, 64);
  assert.equal(signature[63] & 0x60, 0, 'bits 5 and 6 of byte 63 are clear');
  const signBit = signature[63] >> 7;
  const A = edwardsEncoding(x25519PublicKey(secretKey), signBit);
  const plain = Buffer.from(signature);
  plain[63] &= 0x7f;
  assert.ok(crypto.verify(null, message, ed25519Key(A), plain), 'Ed25519 accepts it under A');

  const c = clamp(secretKey);
  const nonceInput = randomData ? [randomNoncePrefix, c, message, randomData] : [c, message];
  const r = fromLittleEndian(sha512(...nonceInput)) % L;
  const R = plain.subarray(0, 32);
  const h = fromLittleEndian(sha512(R, A, message)) % L;
  const k = fromLittleEndian(c) % L;
  assert.equal(fromLittleEndian(plain.subarray(32)), (r + h * k) % L, 'S = r + h*k mod L');
}

// Every status name the module can give as `code`.
const statusNames = [
  'Ok', 'InvalidArg', 'ObjectExpected', 'StringExpected', 'NameExpected', 'FunctionExpected',
  'NumberExpected', 'BooleanExpected', 'ArrayExpected', 'GenericFailure', 'PendingException',
  'Cancelled', 'EscapeCalledTwice', 'HandleScopeMismatch', 'CallbackScopeMismatch', 'QueueFull',
  'Closing', 'BigintExpected', 'DateExpected', 'ArrayBufferExpected',
  'DetachableArraybufferExpected', 'WouldDeadlock', 'NoExternalBuffersAllowed', 'Unknown',
];

// Runs `call` and checks that it throws the module's plain Error with this
// code and message, and nothing else on it.
function assertCallError(call, code, message, context = message) {
  let error;
  assert.throws(call, (e) => {
    error = e;
    return true;
  }, context);
  assert.equal(Object.getPrototypeOf(error), Error.prototype, `a plain Error: ${context}`);
  assert.equal(error.name, 'Error', context);
  assert.equal(error.message, message, context);
  assert.equal(error.code, code, context);
  assert.ok(statusNames.includes(error.code), `a status name: ${context}`);
  assert.ok(!('cause' in error), `no cause: ${context}`);
  assert.deepEqual(Object.getOwnPropertyNames(error).sort(), ['code', 'message', 'stack'], context);
}

// Deterministic test bytes.
function bytes(length, seed = 1) {
  const out = new Uint8Array(length);
  let state = seed >>> 0 || 1;
  for (let i = 0; i < length; i++) {
    state = (Math.imul(state, 1103515245) + 12345) >>> 0;
    out[i] = state >>> 24;
  }
  return out;
}

// A Uint8Array whose buffer has been transferred away: the host reports no
// data and length 0 for it.
function detachedArray(length) {
  const array = new Uint8Array(length);
  structuredClone(array.buffer, { transfer: [array.buffer] });
  return array;
}

module.exports = {
  addon,
  binary,
  packageRoot,
  P,
  L,
  fromLittleEndian,
  toLittleEndian,
  clamp,
  x25519PublicKey,
  edwardsEncoding,
  montgomeryU,
  ed25519Key,
  sha512,
  basePoint,
  pointMul,
  pointEncode,
  modelSign,
  assertModelSignature,
  assertCallError,
  bytes,
  detachedArray,
};
