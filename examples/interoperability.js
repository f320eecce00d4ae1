'use strict';
// Standard Ed25519 both ways, with Node's crypto only:
//
// 1. a signature made here, under an X25519 public key u, is a plain RFC 8032
//    signature under the Edwards public key A of u once bit 7 of byte 63 is
//    cleared: crypto.verify accepts it;
// 2. a plain Ed25519 signature verifies here under the X25519 form of the
//    Ed25519 key, u = (1 + y) / (1 - y), when bit 7 of byte 63 carries the
//    sign of the key's x-coordinate (bit 7 of its byte 31); left clear, it
//    fails for keys with odd x.
//
//   node examples/interoperability.js
const crypto = require('node:crypto');
const { sign, verify } = require('curve25519-signatures');

const p = 2n ** 255n - 19n;
const mod = (a) => ((a % p) + p) % p;
const inverse = (a) => { // a^(p - 2) mod p
  let result = 1n;
  for (let base = mod(a), e = p - 2n; e > 0n; e >>= 1n, base = (base * base) % p) {
    if (e & 1n) result = (result * base) % p;
  }
  return result;
};
const toNumber = (bytes) => bytes.reduceRight((n, byte) => (n << 8n) | BigInt(byte), 0n);
const toBytes = (n) => Buffer.from(Array.from({ length: 32 }, (_, i) => Number((n >> BigInt(8 * i)) & 0xffn)));

// The Edwards public key A of an X25519 public key u, with the sign bit that
// a signature made here carries: y = (u - 1) / (u + 1), x's sign in bit 255.
function edwardsPublicKey(u, signBit) {
  const y = mod((toNumber(u) & ((1n << 255n) - 1n)) - 1n) * inverse(toNumber(u) + 1n) % p;
  const encoded = toBytes(y);
  encoded[31] |= signBit << 7;
  return encoded;
}

// The X25519 public key of an Ed25519 public key A: u = (1 + y) / (1 - y).
function montgomeryPublicKey(a) {
  const y = toNumber(a) & ((1n << 255n) - 1n);
  return toBytes(mod(1n + y) * inverse(1n - y) % p);
}

const rawPublicKey = (keyObject) => Buffer.from(keyObject.export({ format: 'jwk' }).x, 'base64url');
const ed25519PublicKey = (raw) =>
  crypto.createPublicKey({ key: { kty: 'OKP', crv: 'Ed25519', x: raw.toString('base64url') }, format: 'jwk' });
const checks = {};

// 1. From an X25519 key pair to a plain Ed25519 signature.
const x25519 = crypto.generateKeyPairSync('x25519').privateKey.export({ format: 'jwk' });
const secretKey = Buffer.from(x25519.d, 'base64url');
const u = Buffer.from(x25519.x, 'base64url');
const message = Buffer.from('one signature, two verifiers');
const signature = sign(secretKey, message);
const a = edwardsPublicKey(u, signature[63] >> 7);
const plain = Buffer.from(signature);
plain[63] &= 0x7f;
checks['crypto.verify accepts the signature with bit 7 of byte 63 cleared'] =
  crypto.verify(null, message, ed25519PublicKey(a), plain);
checks['verify accepts it as made'] = verify(u, message, signature);

// 2. From an Ed25519 key pair whose x is odd (bit 7 of byte 31 set; half of
// all keys) to a signature that verifies here.
let ed25519;
do ed25519 = crypto.generateKeyPairSync('ed25519'); while ((rawPublicKey(ed25519.publicKey)[31] >> 7) !== 1);
const edwardsKey = rawPublicKey(ed25519.publicKey);
const standard = crypto.sign(null, message, ed25519.privateKey);
const withSignBit = Buffer.from(standard);
withSignBit[63] |= edwardsKey[31] & 0x80;
checks['a plain Ed25519 signature of an odd-x key fails here'] = !verify(montgomeryPublicKey(edwardsKey), message, standard);
checks['with bit 7 of byte 63 set it verifies'] = verify(montgomeryPublicKey(edwardsKey), message, withSignBit);
checks['the round trip gives the Ed25519 key back'] = edwardsPublicKey(montgomeryPublicKey(edwardsKey), 1).equals(edwardsKey);

for (const [what, ok] of Object.entries(checks)) console.log(`${ok ? 'ok' : 'FAILED'}: ${what}`);
if (!Object.values(checks).every(Boolean)) process.exitCode = 1;
