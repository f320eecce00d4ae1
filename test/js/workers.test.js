'use strict';
// Every environment that loads the module gets its own working functions.

const assert = require('node:assert/strict');
const { test } = require('node:test');
const { Worker } = require('node:worker_threads');
const { addon, packageRoot, bytes, x25519PublicKey } = require('./support');

const inputs = Array.from({ length: 4 }, (_, i) => ({
  key: bytes(32, 10 + i),
  message: bytes(20 * i, 20 + i),
  randomData: i % 2 ? bytes(64, 30 + i) : undefined,
  publicKey: x25519PublicKey(bytes(32, 10 + i)),
}));

// Loads the package root in a worker, signs and verifies the inputs there.
function inWorker() {
  const { parentPort, workerData } = require('node:worker_threads');
  const module = require(workerData.root);
  const signatures = workerData.inputs.map(({ key, message, randomData }) =>
    module.sign(key, message, randomData));
  const verdicts = workerData.inputs.map(({ publicKey, message }, i) =>
    module.verify(publicKey, message, signatures[i]));
  let error;
  try { module.sign(new Uint8Array(1), new Uint8Array(0)); } catch (e) {
    error = { message: e.message, code: e.code, plain: Object.getPrototypeOf(e) === Error.prototype };
  }
  parentPort.postMessage({ keys: Object.keys(module), signatures, verdicts, error });
}

function runWorker() {
  return new Promise((resolve, reject) => {
    const worker = new Worker(`(${inWorker})()`, {
      eval: true,
      workerData: { root: packageRoot, inputs },
    });
    let result;
    worker.on('message', (message) => { result = message; });
    worker.on('error', reject);
    worker.on('exit', (code) => (code === 0 && result ? resolve(result) : reject(new Error(`worker exit ${code}`))));
  });
}

function assertLikeMainThread(result) {
  assert.deepEqual(result.keys, ['sign', 'verify']);
  inputs.forEach(({ key, message, randomData }, i) => {
    assert.deepEqual(Buffer.from(result.signatures[i]), addon.sign(key, message, randomData));
  });
  assert.deepEqual(result.verdicts, inputs.map(() => true));
  assert.deepEqual(result.error, {
    message: 'wrong secret key length: 1 (expected 32)', code: 'GenericFailure', plain: true,
  });
}

test('a worker thread loads the module and gets the main thread\'s results', async () => {
  assertLikeMainThread(await runWorker());
});

test('two workers at once, then more one after another', async () => {
  for (const result of await Promise.all([runWorker(), runWorker()])) assertLikeMainThread(result);
  for (let i = 0; i < 3; i++) assertLikeMainThread(await runWorker());
  // The main thread's functions still work after the workers' environments
  // have gone.
  const { key, message, publicKey } = inputs[0];
  assert.equal(addon.verify(publicKey, message, addon.sign(key, message)), true);
});
