// The worker side of worker-pool.js: each worker loads the module itself and
// answers one message per job.
const { parentPort } = require('node:worker_threads');
const { verify } = require('curve25519-signatures');

parentPort.on('message', ({ id, publicKey, message, signature }) => {
  parentPort.postMessage({ id, valid: verify(publicKey, message, signature) });
});
