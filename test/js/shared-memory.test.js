'use strict';
// Messages in memory that another thread may write while `sign` runs: a
// SharedArrayBuffer or a shared WebAssembly.Memory. Deterministic signing
// reads the message for the nonce and again for the challenge; if it saw two
// states there, two signatures with one R and two S would give away the
// secret scalar as (S1 - S2)/(h1 - h2) mod L. Such a message must be signed
// as one of its states.

const assert = require('node:assert/strict');
const { test } = require('node:test');
const { Worker } = require('node:worker_threads');
const { addon, assertModelSignature, bytes, x25519PublicKey } = require('./support');

// A Uint8Array over shared memory holding `content` at `offset`.
function sharedCopy(content, offset = 0, kind = 'SharedArrayBuffer') {
  const buffer = kind === 'SharedArrayBuffer'
    ? new SharedArrayBuffer(offset + content.length + 5)
    : new WebAssembly.Memory({ initial: 1, maximum: 1, shared: true }).buffer;
  assert.ok(buffer instanceof SharedArrayBuffer);
  const view = new Uint8Array(buffer, offset, content.length);
  view.set(content);
  return view;
}

test('messages, keys and random data in shared memory sign like the same bytes in a Buffer', () => {
  const cases = [];
  for (const kind of ['SharedArrayBuffer', 'WebAssembly.Memory']) {
    for (const [length, offset] of [[0, 0], [1, 3], [47, 0], [113, 17], [4096, 1]]) {
      cases.push({ kind, length, offset });
    }
  }
  for (const { kind, length, offset } of cases) {
    const context = `${kind}, ${length} bytes at offset ${offset}`;
    const key = bytes(32, length + 1);
    const message = bytes(length, length + 2);
    const randomData = bytes(64, length + 3);
    const plain = [Buffer.from(key), Buffer.from(message), Buffer.from(randomData)];
    const expected = addon.sign(plain[0], plain[1]);
    const expectedRandomized = addon.sign(...plain);
    assertModelSignature(expected, key, message);

    const sharedMessage = sharedCopy(message, offset, kind);
    assert.deepEqual(addon.sign(plain[0], sharedMessage), expected, context);
    assert.deepEqual(addon.sign(plain[0], sharedMessage, plain[2]), expectedRandomized, context);
    const allShared = [sharedCopy(key, 2, kind), sharedMessage, sharedCopy(randomData, 5, kind)];
    assert.deepEqual(addon.sign(allShared[0], allShared[1]), expected, context);
    assert.deepEqual(addon.sign(...allShared), expectedRandomized, context);
    assert.deepEqual(Buffer.from(sharedMessage), plain[1], `the message is not written: ${context}`);

    const publicKey = x25519PublicKey(key);
    assert.equal(addon.verify(sharedCopy(publicKey, 0, kind), sharedMessage,
      sharedCopy(expected, 1, kind)), true, context);
    const altered = sharedCopy(expected, 0, kind);
    altered[0] ^= 1;
    assert.equal(addon.verify(publicKey, sharedMessage, altered), false, context);
  }
});

test('wrong lengths in shared memory fail as in a Buffer', () => {
  assert.throws(() => addon.sign(sharedCopy(bytes(31)), sharedCopy(bytes(4))),
    { message: 'wrong secret key length: 31 (expected 32)', code: 'GenericFailure' });
  assert.throws(() => addon.sign(bytes(32), sharedCopy(bytes(4)), sharedCopy(bytes(63))),
    { message: 'wrong random data length: 63 (expected 64)', code: 'GenericFailure' });
  assert.throws(() => addon.verify(bytes(32), sharedCopy(bytes(4)), sharedCopy(bytes(65))),
    { message: 'wrong signature length: 65 (expected 64)', code: 'GenericFailure' });
});

// Flips one byte of the shared message with Atomics until told to stop,
// counting the flips. Control words: [0] started, [1] stop, [2] flips.
function flipper() {
  const { workerData } = require('node:worker_threads');
  const message = new Uint8Array(workerData.message);
  const control = new Int32Array(workerData.control);
  Atomics.store(control, 0, 1);
  Atomics.notify(control, 0);
  while (Atomics.load(control, 1) === 0) {
    for (let i = 0; i < 64; i++) Atomics.xor(message, workerData.index, workerData.mask);
    Atomics.add(control, 2, 64);
  }
}

test('a message that another thread changes during sign is signed as one of its states', async (t) => {
  const length = 4096;
  const index = 2049;
  const mask = 0x5a;
  const signingMs = 2500;
  const key = bytes(32, 77);
  const randomData = bytes(64, 78);
  const message = sharedCopy(bytes(length, 79));
  const control = new Int32Array(new SharedArrayBuffer(12));

  // The two states, as ordinary Buffers, and their signatures with and
  // without random data.
  const stateA = Buffer.from(message);
  const stateB = Buffer.from(message);
  stateB[index] ^= mask;
  const expected = new Map();
  for (const [state, content] of [['A', stateA], ['B', stateB]]) {
    for (const random of [undefined, randomData]) {
      const signature = addon.sign(key, content, random);
      assertModelSignature(signature, key, content, random);
      expected.set(signature.toString('hex'), `state ${state}${random ? ' with random data' : ''}`);
    }
  }

  const worker = new Worker(`(${flipper})()`, {
    eval: true,
    workerData: { message: message.buffer, control: control.buffer, index, mask },
  });
  const exited = new Promise((resolve, reject) => {
    worker.on('error', reject);
    worker.on('exit', resolve);
  });
  try {
    assert.notEqual(Atomics.wait(control, 0, 0, 30000), 'timed-out', 'the flipping worker starts');
    const seen = new Map();  // signature (hex) -> count
    const deadline = Date.now() + signingMs;
    for (let i = 0; Date.now() < deadline; i++) {
      for (let j = 0; j < 32; j++) {
        const hex = addon.sign(key, message, (i + j) % 2 ? randomData : undefined).toString('hex');
        seen.set(hex, (seen.get(hex) ?? 0) + 1);
      }
      if (i % 64 === 63) await new Promise(setImmediate);  // lets the result Buffers go
    }
    Atomics.store(control, 1, 1);
    assert.equal(await exited, 0);
    assert.ok(Atomics.load(control, 2) > 0, 'the message changed while it was signed');

    // No R with two different S.
    const byR = new Map();
    for (const hex of seen.keys()) {
      const [R, S] = [hex.slice(0, 64), hex.slice(64)];
      assert.ok(!byR.has(R) || byR.get(R) === S, `R ${R} came with two different S`);
      byR.set(R, S);
    }
    // Every signature is exactly the one of a state.
    for (const hex of seen.keys()) {
      assert.ok(expected.has(hex), `signature ${hex} is the signature of neither state`);
    }
    const counts = [...seen].map(([hex, n]) => `${expected.get(hex)}: ${n}`);
    t.diagnostic(`signatures seen: ${counts.join(', ')}; flips: ${Atomics.load(control, 2)}`);
  } finally {
    Atomics.store(control, 1, 1);
    await exited.catch(() => {});
  }
});
