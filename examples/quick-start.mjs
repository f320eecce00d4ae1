// Quick start, ES module: node quick-start.mjs
import { webcrypto } from 'node:crypto';
import { sign, verify } from 'curve25519-signatures';

// An X25519 key pair from Web Crypto. exportKey gives ArrayBuffers: wrap
// them in Uint8Arrays.
const { privateKey, publicKey } = await webcrypto.subtle.generateKey({ name: 'X25519' }, true, ['deriveBits']);
const secretKey = Buffer.from((await webcrypto.subtle.exportKey('jwk', privateKey)).d, 'base64url');
const publicKeyBytes = new Uint8Array(await webcrypto.subtle.exportKey('raw', publicKey));

const message = new TextEncoder().encode('hello');
const signature = sign(secretKey, message);
console.log(verify(publicKeyBytes, message, signature)); // true
console.log(verify(publicKeyBytes, new TextEncoder().encode('hellO'), signature)); // false
