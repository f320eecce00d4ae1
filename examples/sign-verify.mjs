// The same as an ES module, starting from keys kept as raw bytes: they are
// turned back into Node KeyObjects for an X25519 key agreement, and the
// same bytes sign and verify. Exits with status 1 if a check fails.
//
//   node examples/sign-verify.mjs

import crypto from 'node:crypto';
import { sign, verify } from 'curve25519-signatures';

// Raw keys as an application might have stored them.
function newRawKeyPair() {
  const jwk = crypto.generateKeyPairSync('x25519').privateKey.export({ format: 'jwk' });
  return { secretKey: Buffer.from(jwk.d, 'base64url'), publicKey: Buffer.from(jwk.x, 'base64url') };
}

// Raw bytes back to KeyObjects, through JWK.
function toKeyObjects({ secretKey, publicKey }) {
  const d = secretKey.toString('base64url');
  const x = publicKey.toString('base64url');
  return {
    privateKey: crypto.createPrivateKey({ key: { kty: 'OKP', crv: 'X25519', d, x }, format: 'jwk' }),
    publicKey: crypto.createPublicKey({ key: { kty: 'OKP', crv: 'X25519', x }, format: 'jwk' }),
  };
}

const alice = newRawKeyPair();
const bob = newRawKeyPair();

// Key agreement with the KeyObjects...
const aliceKeys = toKeyObjects(alice);
const bobKeys = toKeyObjects(bob);
const aliceSecret = crypto.diffieHellman({ privateKey: aliceKeys.privateKey, publicKey: bobKeys.publicKey });
const bobSecret = crypto.diffieHellman({ privateKey: bobKeys.privateKey, publicKey: aliceKeys.publicKey });

// ...and signatures with the same raw keys.
const message = new TextEncoder().encode('Alice to Bob: the shared secret is ready.');
const signature = sign(alice.secretKey, message, crypto.randomBytes(64));

const checks = {
  'both sides derive the same shared secret': aliceSecret.equals(bobSecret),
  "Alice's signature verifies under her public key": verify(alice.publicKey, message, signature),
  "it does not verify under Bob's public key": !verify(bob.publicKey, message, signature),
};

console.log(`public key: ${alice.publicKey.toString('hex')}`);
console.log(`message: ${new TextDecoder().decode(message)}`);
console.log(`signature: ${signature.toString('hex')}`);
for (const [what, ok] of Object.entries(checks)) console.log(`${ok ? 'ok' : 'FAILED'}: ${what}`);

if (!Object.values(checks).every(Boolean)) process.exitCode = 1;
