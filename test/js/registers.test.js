'use strict';
// What sign() leaves in the vector registers, read from JavaScript right
// after it returns by a test addon (test/addon/registers.cpp, built with the
// C++ tests into build/test-addon/, never shipped).
//
// What can be judged from here, on a processor with AVX-512: zmm16-31 whole
// and bits 128-511 of zmm0-15. V8 keeps doubles and its own values in the
// low 128 bits of xmm0-15 between the two calls, so those are not judged;
// nor are the opmask registers, which the C library's EVEX string functions
// write between the calls with masks of other data. The C library's memcpy
// and memset do use zmm16-31 on the way (Node copies each signature through
// them), so a word is judged by how it behaves, not by being zero: a
// finding is a word that is the same after two signatures with one key,
// the same after two with another key (same message and random data), and
// differs between the two keys, unless it is a piece of the public results
// (the signature, the public key) or a memset fill; and any 8-byte limb of
// a secret of the signing (the clamped key, k, r, h*k, the nonce's digest)
// in a judged register. The C++ test (test/cpp/vector_registers_test.cpp) judges every
// register, opmasks included, without a host in between.
//
// Negative control: the same signing without its last step, the clearing
// of the vector registers (the addon's signUncleared, from the same scheme
// library), must give findings. On processors without AVX-512 nothing
// judgeable survives: every AVX function ends with vzeroupper, which zeroes
// the upper halves of ymm0-15, and V8 owns the low halves; the control is
// skipped there with a line that says so.

const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { test } = require('node:test');
const {
  addon, packageRoot, L, bytes, clamp, edwardsEncoding, fromLittleEndian, sha512, toLittleEndian,
  x25519PublicKey,
} = require('./support');

const testAddonFile = path.join(packageRoot, 'build', 'test-addon', 'registers.node');

// The processor a shared object is built for, from its ELF or PE header.
function machineOf(file) {
  const header = fs.readFileSync(file).subarray(0, 4096);
  if (header.subarray(0, 4).equals(Buffer.from('\x7fELF', 'latin1'))) {
    return { 0x3e: 'x64', 0xb7: 'arm64' }[header.readUInt16LE(18)];
  }
  if (header.subarray(0, 2).toString('latin1') === 'MZ') {
    return { 0x8664: 'x64', 0xaa64: 'arm64' }[header.readUInt16LE(header.readUInt32LE(0x3c) + 4)];
  }
  return undefined;
}

// The test addon, or why it cannot be loaded here: not built for Windows, not
// built (npm test builds it), or built for another processor (the arm64 runs
// under qemu).
function loadTestAddon() {
  const name = path.relative(packageRoot, testAddonFile);
  if (process.platform === 'win32') return { skip: `${name} is not built for Windows` };
  if (!fs.existsSync(testAddonFile)) return { skip: `${name} is not built (npm test builds it)` };
  const machine = machineOf(testAddonFile);
  if (machine !== process.arch) {
    return { skip: `${name} is built for ${machine ?? 'another processor'}, not ${process.arch}` };
  }
  return { addon: require(testAddonFile) };
}
const registers = loadTestAddon();

// The package's addon file that require() loaded: build/ or prebuilds/.
const loadedAddon = Object.keys(require.cache)
  .find((file) => file.endsWith('curve25519_signatures.node'));

const randomNoncePrefix = Buffer.concat([Buffer.from([0xfe]), Buffer.alloc(31, 0xff)]);

// The secrets of a signature, computed from the inputs with Node's SHA-512
// and BigInt arithmetic, and its public results.
function signingOf(secretKey, message, randomData, signature) {
  const c = clamp(secretKey);
  const nonceInput = randomData ? [randomNoncePrefix, c, message, randomData] : [c, message];
  const digest = sha512(...nonceInput);
  const k = fromLittleEndian(c) % L;
  const r = fromLittleEndian(digest) % L;
  const A = edwardsEncoding(x25519PublicKey(secretKey), signature[63] >> 7);
  const h = fromLittleEndian(sha512(signature.subarray(0, 32), A, message)) % L;
  const plain = Buffer.from(signature);
  plain[63] &= 0x7f;
  return {
    secrets: {
      c, k: toLittleEndian(k, 32), r: toLittleEndian(r, 32), 'h*k': toLittleEndian((h * k) % L, 32),
      'nonce digest': digest,
    },
    publicBytes: Buffer.concat([signature, plain, A]),
  };
}

// The judged bytes of each register: [name, offset of the first, bytes].
function judged(dump) {
  const out = [];
  for (let i = 0; i < dump.count; i++) {
    const offset = i < 16 ? 16 : 0;
    const bytes = dump.vectors.subarray(i * dump.width + offset, (i + 1) * dump.width);
    out.push([`${dump.file}${i}`, offset, bytes]);
  }
  return out;
}

// Signs twice with each key, in the order a, b, b, a, reading the registers
// right after each signature: [[a, a], [b, b]]. In that order a value that
// changes once over the run (the host's state drifting) is not the same for
// both signatures of a key. The secrets are worked out afterwards, so that
// no other code on them runs between the signatures.
function runs(signWith, { secretKeys, message, randomData }) {
  const calls = [[], []];
  for (const i of [0, 1, 1, 0]) {
    const signature = signWith(secretKeys[i], message, randomData);
    calls[i].push({ dump: registers.addon.readVectorRegisters(), signature });
  }
  return calls.map((pair, i) => pair.map((call) => ({
    ...call, ...signingOf(secretKeys[i], message, randomData, call.signature),
  })));
}

// A word of one repeated byte: what memset leaves (zero, or the fill bytes
// of AddressSanitizer's allocator in the sanitized runs).
const isFill = (word) => word.every((byte) => byte === word[0]);

const word = (bytes, at) => Buffer.from(bytes.subarray(at, at + 8));

function findings([[a1, a2], [b1, b2]]) {
  const out = [];
  const isPublic = (value, run) => run.publicBytes.indexOf(value) >= 0;
  const [ja1, ja2, jb1, jb2] = [a1, a2, b1, b2].map((run) => judged(run.dump));
  for (let i = 0; i < ja1.length; i++) {
    const [name, offset, x1] = ja1[i];
    for (let at = 0; at + 8 <= x1.length; at += 8) {
      const [wx1, wx2, wy1, wy2] =
        [x1, ja2[i][2], jb1[i][2], jb2[i][2]].map((bytes) => word(bytes, at));
      const keyDependent = wx1.equals(wx2) && wy1.equals(wy2) && !wx1.equals(wy1);
      const explained = (isPublic(wx1, a1) || isFill(wx1)) && (isPublic(wy1, b1) || isFill(wy1));
      if (keyDependent && !explained) {
        out.push(`${name} bytes ${offset + at}-${offset + at + 7} depend on the key`);
      }
    }
  }
  for (const run of [a1, b1]) {
    for (const [secret, value] of Object.entries(run.secrets)) {
      for (let at = 0; at + 8 <= value.length; at += 8) {
        const limb = word(value, at);
        if (!limb.some(Boolean)) continue;
        for (const [name, , bytes] of judged(run.dump)) {
          if (Buffer.from(bytes).indexOf(limb) >= 0) {
            out.push(`${secret} limb ${at / 8} in ${name}`);
          }
        }
      }
    }
  }
  return out;
}

// Pairs of keys with the same message and random data. The control leaves
// out the long message: its challenge hash, the signing's last vector code,
// runs over public bytes and writes over what the fixed-base loop left in
// zmm16-31.
const cases = [
  ['an empty message', { message: new Uint8Array(0) }],
  ['100 bytes with random data', { message: bytes(100, 5), randomData: bytes(64, 6) }],
  ['1000 bytes', { message: bytes(1000, 7) }],
].map(([what, inputs]) => [what, { ...inputs, secretKeys: [bytes(32, 11), bytes(32, 12)] }]);

const judgeable = registers.addon && registers.addon.readVectorRegisters().file === 'zmm';

// Without AVX-512 every vzeroupper, V8's included, clears all that this test
// can judge: both tests would pass whatever the signing left.
const leftAlone = 'the vector registers that V8 leaves alone';
const skip = registers.skip ??
  (judgeable ? false : `no AVX-512 here: every vzeroupper clears ${leftAlone} (the C++ test covers this processor)`);
test(`sign() leaves no secret in ${leftAlone}`, { skip }, (t) => {
  t.diagnostic(`package addon: ${path.relative(packageRoot, loadedAddon ?? '?')}; registers: ` +
    `${registers.addon.readVectorRegisters().file}`);
  for (const [what, inputs] of cases) {
    const found = findings(runs(addon.sign, inputs));
    assert.deepEqual(found, [], what);
  }
});

test('without the clearing, the same check finds the key in the registers', { skip }, (t) => {
  for (const [what, inputs] of cases.slice(0, 2)) {
    const uncleared = runs(registers.addon.signUncleared, inputs);
    inputs.secretKeys.forEach((secretKey, i) => {
      const expected = addon.sign(secretKey, inputs.message, inputs.randomData);
      for (const run of uncleared[i]) {
        assert.deepEqual(run.signature, expected, `${what}: the same signing`);
      }
    });
    const found = findings(uncleared);
    const named = [...new Set(found.map((finding) => finding.split(' ')[0]))];
    t.diagnostic(`${what}, not cleared: ${named.join(' ')}`);
    assert.ok(found.length > 0, `${what}: the check cannot see what the signing leaves`);
  }
});
