'use strict';
// Signs a message with an X25519 key pair made by Node's crypto and verifies
// the signature; exits with status 1 if anything does not check out.
//
//   node examples/sign-verify.js

const crypto = require('node:crypto');
const { sign, verify } = require('curve25519-signatures');

// A new X25519 key pair, as the raw 32-byte keys that sign and verify take.
const { privateKey } = crypto.generateKeyPairSync('x25519');
const jwk = privateKey.export({ format: 'jwk' });
const secretKey = Buffer.from(jwk.d, 'base64url');
const publicKey = Buffer.from(jwk.x, 'base64url');

const message = Buffer.from('Signed with an X25519 key.');
const signature = sign(secretKey, message);

const checks = {
  'the signature verifies': verify(publicKey, message, signature),
  'signing is deterministic': signature.equals(sign(secretKey, message)),
  'a signature with random data verifies': verify(publicKey, message, sign(secretKey, message, crypto.randomBytes(64))),
  'another message does not verify': !verify(publicKey, Buffer.from('Another message.'), signature),
};

console.log(`public key: ${publicKey.toString('hex')}`);
console.log(`message: ${message.toString('utf8')}`);
console.log(`signature: ${signature.toString('hex')}`);
for (const [what, ok] of Object.entries(checks)) console.log(`${ok ? 'ok' : 'FAILED'}: ${what}`);

if (!Object.values(checks).every(Boolean)) process.exitCode = 1;
