// The main-thread side: a small pool of workers running verify-worker.js,
// so that verification does not block this thread's event loop.
//   node examples/worker-pool.js
const crypto = require('node:crypto');
const os = require('node:os');
const path = require('node:path');
const { Worker } = require('node:worker_threads');
const { sign } = require('curve25519-signatures');

const size = Math.min(4, os.availableParallelism?.() ?? os.cpus().length);
const workers = Array.from({ length: size }, () => new Worker(path.join(__dirname, 'verify-worker.js')));
const pending = new Map(); // job id -> resolve
for (const worker of workers) {
  worker.on('message', ({ id, valid }) => { pending.get(id)(valid); pending.delete(id); });
}
let nextId = 0;
function verifyInPool(publicKey, message, signature) {
  const id = nextId++;
  return new Promise((resolve) => {
    pending.set(id, resolve);
    workers[id % size].postMessage({ id, publicKey, message, signature });
  });
}

async function main() {
  const jwk = crypto.generateKeyPairSync('x25519').privateKey.export({ format: 'jwk' });
  const secretKey = Buffer.from(jwk.d, 'base64url');
  const publicKey = Buffer.from(jwk.x, 'base64url');
  const messages = Array.from({ length: 8 }, (_, i) => Buffer.from(`message ${i}`));
  const signatures = messages.map((message) => sign(secretKey, message));
  signatures[3] = sign(secretKey, Buffer.from('something else')); // one that must fail

  const results = await Promise.all(messages.map((message, i) => verifyInPool(publicKey, message, signatures[i])));
  console.log(results.join(' ')); // true true true false true true true true
  await Promise.all(workers.map((worker) => worker.terminate()));
}
main();
