'use strict';
// Under load: several worker threads at once, each making thousands of mixed
// calls (valid signing and verification, wrong types, wrong lengths), with
// forced garbage collection. Resident memory must stay bounded, and the
// arguments of failed calls must be collectable. Runs in a child process
// started with --expose-gc, so that every thread can force a collection.

const assert = require('node:assert/strict');
const crypto = require('node:crypto');
const { spawnSync } = require('node:child_process');
const { test } = require('node:test');

const addon = require('../..');
const packageRoot = require.resolve('../..');

const workerCount = 4;
const slices = 4; // the first one warms up
const roundsPerSlice = 500;
const totalRounds = slices * roundsPerSlice;
const bigLength = 64 * 1024; // large arguments make a kept reference visible in RSS
const rssMarginBytes = 64 * 1024 * 1024;

// The X25519 public key of a secret key, by Node's own X25519.
function x25519PublicKey(secretKey) {
  const pkcs8 = Buffer.concat([Buffer.from('302e020100300506032b656e04220420', 'hex'), secretKey]);
  const privateKey = crypto.createPrivateKey({ key: pkcs8, format: 'der', type: 'pkcs8' });
  return crypto.createPublicKey(privateKey).export({ format: 'der', type: 'spki' }).subarray(-32);
}

// Keys, messages and the signatures the main thread makes for them; every
// worker must get the same bytes.
const cases = Array.from({ length: 6 }, (_, i) => {
  const secretKey = crypto.createHash('sha256').update(`load key ${i}`).digest();
  const message = crypto.createHash('sha512').update(`load message ${i}`).digest().subarray(0, 17 * i);
  const randomData = i % 2 ? crypto.createHash('sha512').update(`load random ${i}`).digest() : undefined;
  return {
    secretKey,
    message,
    randomData,
    publicKey: x25519PublicKey(secretKey),
    signature: addon.sign(secretKey, message, randomData),
  };
});

// --- runs in each worker ---------------------------------------------------------

async function workerMain() {
  const { parentPort, workerData } = require('node:worker_threads');
  const { sign, verify } = require(workerData.root);
  const { cases, slices, roundsPerSlice, bigLength } = workerData;
  const toBytes = (c) => ({
    secretKey: new Uint8Array(c.secretKey),
    message: new Uint8Array(c.message),
    randomData: c.randomData && new Uint8Array(c.randomData),
    publicKey: new Uint8Array(c.publicKey),
    signature: new Uint8Array(c.signature),
  });
  const inputs = cases.map(toBytes);

  let registered = 0;
  let collected = 0;
  const registry = new FinalizationRegistry(() => { collected++; });
  const watch = (value) => {
    if (Object(value) === value) {
      registry.register(value, null);
      registered++;
    }
  };
  // A watched object that stays reachable: it must never be reported collected.
  const control = new Uint8Array(32);
  let controlCollected = false;
  new FinalizationRegistry(() => { controlCollected = true; }).register(control, null);

  const stats = { signed: 0, verifiedTrue: 0, verifiedFalse: 0, errors: {} };
  const fail = (text) => { throw new Error(text); };

  // Calls that must throw, with the reason each must give. The big arguments
  // are new on every call and watched afterwards.
  const failing = [
    () => [sign, [new Uint8Array(31), new Uint8Array(bigLength)], 'wrong secret key length: 31 (expected 32)'],
    () => [sign, [new Uint8Array(32), new Uint8Array(bigLength), new Uint8Array(63)],
      'wrong random data length: 63 (expected 64)'],
    () => [sign, [new Uint8Array(32), new Float64Array(bigLength / 8)], 'Expected Uint8Array, got Float64Array'],
    () => [sign, [new Uint8Array(32), new Uint8Array(bigLength), 'not bytes'], null],
    () => [sign, [{ length: 32 }, new Uint8Array(bigLength)], 'Get TypedArray info failed'],
    () => [verify, [new Uint8Array(33), new Uint8Array(bigLength), new Uint8Array(64)],
      'wrong public key length: 33 (expected 32)'],
    () => [verify, [new Uint8Array(32), new Uint8Array(bigLength), new Uint8Array(65)],
      'wrong signature length: 65 (expected 64)'],
    () => [verify, [new Uint8Array(32), new Uint8Array(bigLength), new ArrayBuffer(64)], 'Get TypedArray info failed'],
    () => [verify, [new Int16Array(16), new Uint8Array(bigLength), new Uint8Array(64)],
      'Expected Uint8Array, got Int16Array'],
    () => [verify, [new Uint8Array(32), new Uint8Array(bigLength)], null],
  ];

  // One round in a frame of its own, so that nothing of it stays on the stack.
  function round(i) {
    const c = inputs[i % inputs.length];
    const signature = sign(c.secretKey, c.message, c.randomData);
    if (signature.length !== 64) fail('signature of the wrong length');
    if (i % 16 === 0 && !Buffer.from(signature).equals(Buffer.from(c.signature))) fail('signature differs from the main thread');
    stats.signed++;
    watch(signature);

    if (!verify(c.publicKey, c.message, signature)) fail('a valid signature was rejected');
    stats.verifiedTrue++;
    const tampered = new Uint8Array(signature);
    tampered[i % 64] ^= 1 << (i % 8);
    if (verify(c.publicKey, c.message, tampered)) fail('a tampered signature was accepted');
    stats.verifiedFalse++;

    for (const make of [failing[i % failing.length], failing[(i * 7 + 3) % failing.length]]) {
      const [fn, args, reason] = make();
      try {
        fn(...args);
        fail(`no error from ${fn.name}`);
      } catch (error) {
        if (Object.getPrototypeOf(error) !== Error.prototype || typeof error.code !== 'string') throw error;
        if (reason !== null && error.message !== reason) fail(`"${error.message}" instead of "${reason}"`);
        stats.errors[error.code] = (stats.errors[error.code] ?? 0) + 1;
      }
      args.forEach(watch);
    }
  }

  const settle = async () => {
    for (let i = 0; i < 3; i++) {
      globalThis.gc();
      await new Promise(setImmediate);
    }
  };

  // Slice by slice; after each the main thread takes the resident size.
  for (let slice = 0; slice < slices; slice++) {
    for (let i = 0; i < roundsPerSlice; i++) {
      round(slice * roundsPerSlice + i);
      if (i % 250 === 249) globalThis.gc();
    }
    await settle();
    parentPort.postMessage({ phase: 'slice' });
    await new Promise((resolve) => parentPort.once('message', resolve));
  }
  for (let i = 0; i < 20 && collected < registered; i++) await settle();
  parentPort.postMessage({
    phase: 'done', stats, registered, collected, controlCollected, controlLength: control.length,
  });
}

// --- runs in the child process ------------------------------------------------------

async function childMain(config) {
  const { Worker } = require('node:worker_threads');
  const rss = () => {
    for (let i = 0; i < 3; i++) globalThis.gc();
    return process.memoryUsage().rss;
  };
  // Each worker's messages in arrival order; an error of the worker ends the wait.
  const mailbox = (worker) => {
    const queue = [];
    let wake = () => {};
    let failure;
    worker.on('message', (message) => { queue.push(message); wake(); });
    worker.on('error', (error) => { failure = error; wake(); });
    return async () => {
      while (queue.length === 0) {
        if (failure) throw failure;
        await new Promise((resolve) => { wake = resolve; });
      }
      return queue.shift();
    };
  };
  const workers = Array.from({ length: config.workerCount }, () =>
    new Worker(`(${config.workerMain})()`, { eval: true, workerData: config }));
  const next = workers.map(mailbox);

  const rssAfterSlice = [];
  for (let slice = 0; slice < config.slices; slice++) {
    await Promise.all(next.map((receive) => receive()));
    rssAfterSlice.push(rss());
    for (const worker of workers) worker.postMessage('go');
  }
  const results = await Promise.all(next.map((receive) => receive()));
  await Promise.all(workers.map((worker) => worker.terminate()));
  console.log(JSON.stringify({ rssAfterSlice, results }));
}

test('workers under load keep memory bounded and leave failed arguments collectable', () => {
  const config = {
    root: packageRoot,
    workerCount,
    slices,
    roundsPerSlice,
    bigLength,
    cases: cases.map((c) => ({
      secretKey: [...c.secretKey],
      message: [...c.message],
      randomData: c.randomData && [...c.randomData],
      publicKey: [...c.publicKey],
      signature: [...c.signature],
    })),
    workerMain: workerMain.toString(),
  };
  const script = `(${childMain})(${JSON.stringify(config)}).catch((e) => { console.error(e); process.exit(1); })`;
  const child = spawnSync(process.execPath, ['--expose-gc', '-e', script], {
    encoding: 'utf8',
    maxBuffer: 16 * 1024 * 1024,
  });
  assert.equal(child.status, 0, child.stderr);
  const { rssAfterSlice, results } = JSON.parse(child.stdout);

  assert.equal(results.length, workerCount);
  for (const { phase, stats, registered, collected, controlCollected } of results) {
    assert.equal(phase, 'done');
    assert.equal(stats.signed, totalRounds);
    assert.equal(stats.verifiedTrue, totalRounds);
    assert.equal(stats.verifiedFalse, totalRounds);
    const errors = Object.values(stats.errors).reduce((a, b) => a + b, 0);
    assert.equal(errors, 2 * totalRounds);
    assert.ok(stats.errors.GenericFailure > 0 && stats.errors.InvalidArg > 0, JSON.stringify(stats.errors));
    // Every watched argument and result went away; the kept control did not.
    assert.ok(registered > 4 * totalRounds, `${registered} watched`);
    assert.equal(collected, registered, `${registered - collected} of ${registered} watched objects kept`);
    assert.equal(controlCollected, false);
  }
  // After the warm-up slice the resident size levels off. Every later slice
  // passes 2 * roundsPerSlice * 64 KiB per worker through failing calls
  // (250 MiB for all workers); keeping those arguments, or their backing
  // stores, would show far above the margin.
  const mib = (n) => (n / 2 ** 20).toFixed(1);
  const growth = rssAfterSlice.at(-1) - rssAfterSlice[0];
  assert.ok(growth < rssMarginBytes,
    `RSS grew by ${mib(growth)} MiB after the warm-up (MiB per slice: ${rssAfterSlice.map(mib).join(', ')})`);
});
