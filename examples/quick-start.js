// Quick start, CommonJS: node quick-start.js
const crypto = require('node:crypto');
const { sign, verify } = require('curve25519-signatures');

// An X25519 key pair from Node's crypto, as the raw 32-byte keys.
const { privateKey } = crypto.generateKeyPairSync('x25519');
const jwk = privateKey.export({ format: 'jwk' });
const secretKey = Buffer.from(jwk.d, 'base64url');
const publicKey = Buffer.from(jwk.x, 'base64url');

const message = Buffer.from('hello');
const signature = sign(secretKey, message);
console.log(verify(publicKey, message, signature)); // true
console.log(verify(publicKey, Buffer.from('hellO'), signature)); // false
