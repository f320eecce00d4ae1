// The ES module entry beside require: both give the one native exports
// object and its functions, through the package name and its "exports".

import assert from 'node:assert/strict';
import crypto from 'node:crypto';
import fs from 'node:fs';
import { createRequire } from 'node:module';
import path from 'node:path';
import { test } from 'node:test';
import { fileURLToPath, pathToFileURL } from 'node:url';
import addon, { sign, verify } from 'curve25519-signatures';
import * as namespace from 'curve25519-signatures';
import support from './support.js';

const require = createRequire(import.meta.url);
const { packageRoot, bytes, x25519PublicKey, assertCallError } = support;
// The addon that the entry loads: the source build when it loads here, else
// the package's prebuild for this platform (in an installed package, or
// under qemu, where build/ holds the x86-64 addon).
const sourceBuild = path.join(packageRoot, 'build', 'curve25519_signatures.node');
const prebuild = path.join(packageRoot, 'prebuilds', `${process.platform}-${process.arch}`, 'curve25519_signatures.node');
const loads = (file) => {
  try {
    require(file);
    return true;
  } catch {
    return false;
  }
};
const binary = fs.existsSync(sourceBuild) && loads(sourceBuild) ? sourceBuild : prebuild;

test('import and require give the same exports object and functions', async () => {
  const required = require('curve25519-signatures');
  assert.equal(required, require(binary));
  assert.equal(required, require(packageRoot));
  assert.deepEqual(Object.keys(required), ['sign', 'verify']);

  assert.equal(addon, required);
  assert.equal(sign, required.sign);
  assert.equal(verify, required.verify);
  assert.deepEqual(Object.keys(namespace).sort(), ['default', 'sign', 'verify']);
  assert.equal(await import(pathToFileURL(path.join(packageRoot, 'index.mjs')).href), namespace);
});

test('the package name resolves to index.mjs for import and to index.js for require', () => {
  assert.equal(fileURLToPath(import.meta.resolve('curve25519-signatures')), path.join(packageRoot, 'index.mjs'));
  assert.equal(require.resolve('curve25519-signatures'), path.join(packageRoot, 'index.js'));
  assert.equal(require.resolve(packageRoot), path.join(packageRoot, 'index.js'));
  assert.equal(require(packageRoot), require(binary));
});

test('the imported functions sign and verify with keys from Node\'s crypto', () => {
  const jwk = crypto.generateKeyPairSync('x25519').privateKey.export({ format: 'jwk' });
  const secretKey = Buffer.from(jwk.d, 'base64url');
  const publicKey = Buffer.from(jwk.x, 'base64url');
  const message = bytes(100, 5);
  const signature = sign(secretKey, message, null);
  assert.equal(verify(publicKey, message, signature), true);
  assert.equal(verify(x25519PublicKey(bytes(32, 6)), message, signature), false);
  assertCallError(() => verify(publicKey, message, signature.subarray(1)), 'GenericFailure',
    'wrong signature length: 63 (expected 64)');
});
