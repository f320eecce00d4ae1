'use strict';
// Speed of this module's sign/verify against Node's built-in Ed25519,
// sodium-native and @noble/curves, plus the cost of a rejected call and the
// throughput of worker threads. Prints Markdown tables.
//
//   node bench/bench.js [--quick] [--sizes=32,1024] [--no-workers]
//                       [--max-workers=N] [--worker-ms=MS] [--budget-ms=MS]
//                       [--addon=PATH] [--profiles=DIR] [--also=LABEL=PATH]...
//
// Environment: BENCH_QUICK=1 is --quick; C25519_ADDON=PATH is --addon.
//
// --profiles=DIR adds one column per backend profile from the addons that
// bench/profiles.sh builds into DIR (each with its profile fixed at compile
// time; `npm run bench` does this), leaving out the profile that the
// dispatcher picks here, which is the first column. --also adds any other
// build of this module as a column (e.g. an earlier one, for a before and
// after in one process). Every such column signs with the same key as the
// first, and its signatures must equal the first column's byte for byte.
//
// Method: for every operation and message size the peers are timed in
// alternation. One sample runs a batch of calls of each peer in turn
// (starting with a different peer each sample), so that slow drift of the
// machine (frequency, other load) spreads evenly over the peers. The figure
// reported is the median over samples of the time per call.

const crypto = require('node:crypto');
const os = require('node:os');
const path = require('node:path');
const { Worker, isMainThread, parentPort, workerData } = require('node:worker_threads');
const { cpuDescription } = require('./cpu.js');

// ---------------------------------------------------------------------------
// Options

function parseOptions(argv, env) {
  const opts = {
    quick: env.BENCH_QUICK === '1',
    sizes: null,
    workers: true,
    maxWorkers: os.availableParallelism ? os.availableParallelism() : os.cpus().length,
    workerMs: null,
    budgetMs: null,
    addon: env.C25519_ADDON || null,
    profiles: null,
    also: [],
  };
  for (const arg of argv) {
    const [key, value] = arg.split(/=(.*)/s);
    switch (key) {
      case '--quick': opts.quick = true; break;
      case '--no-workers': opts.workers = false; break;
      case '--sizes': opts.sizes = value.split(',').map(parseSize); break;
      case '--max-workers': opts.maxWorkers = positiveInt(key, value); break;
      case '--worker-ms': opts.workerMs = positiveInt(key, value); break;
      case '--budget-ms': opts.budgetMs = positiveInt(key, value); break;
      case '--addon': opts.addon = value; break;
      case '--profiles': opts.profiles = value; break;
      case '--also': {
        const m = /^([^=]+)=(.+)$/s.exec(value ?? '');
        if (!m) throw new Error('--also needs LABEL=PATH');
        opts.also.push({ label: m[1], path: m[2] });
        break;
      }
      case '--help': case '-h':
        console.log('usage: node bench/bench.js [--quick] [--sizes=32,1024,64K,1M] [--no-workers]\n' +
                    '       [--max-workers=N] [--worker-ms=MS] [--budget-ms=MS] [--addon=PATH]\n' +
                    '       [--profiles=DIR] [--also=LABEL=PATH]...');
        process.exit(0);
        break;
      default:
        throw new Error(`unknown option ${arg} (try --help)`);
    }
  }
  opts.sizes ??= [32, 1024, 64 * 1024, 1024 * 1024];
  // Time spent sampling one (operation, size) pair, all peers together.
  opts.budgetMs ??= opts.quick ? 600 : 6000;
  opts.workerMs ??= opts.quick ? 300 : 1500;
  return opts;
}

function positiveInt(name, value) {
  const n = Number(value);
  if (!Number.isInteger(n) || n <= 0) throw new Error(`${name} needs a positive integer`);
  return n;
}

function parseSize(text) {
  const m = /^(\d+)([KkMm]?)$/.exec(text.trim());
  if (!m) throw new Error(`bad message size ${text}`);
  const unit = { '': 1, k: 1024, m: 1024 * 1024 }[m[2].toLowerCase()];
  return Number(m[1]) * unit;
}

function formatSize(n) {
  if (n >= 1024 * 1024 && n % (1024 * 1024) === 0) return `${n / (1024 * 1024)} MiB`;
  if (n >= 1024 && n % 1024 === 0) return `${n / 1024} KiB`;
  return `${n} B`;
}

function loadAddon(addonPath) {
  return addonPath ? require(path.resolve(addonPath)) : require('..');
}

// ---------------------------------------------------------------------------
// Peers. Each peer offers sign(message) and verify(message, signature) with
// its keys made once; `verifyOwn` is the check run before timing.

function base64urlBytes(text) {
  const bytes = Buffer.from(text, 'base64url');
  if (bytes.length !== 32) throw new Error('unexpected JWK key length');
  return bytes;
}

// A fresh X25519 key pair as raw 32-byte keys.
function x25519KeyPair() {
  const { privateKey, publicKey } = crypto.generateKeyPairSync('x25519');
  return {
    secretKey: base64urlBytes(privateKey.export({ format: 'jwk' }).d),
    publicKey: base64urlBytes(publicKey.export({ format: 'jwk' }).x),
  };
}

function oursPeer(addon, name = 'this module', keys = x25519KeyPair()) {
  const { secretKey, publicKey: montgomeryKey } = keys;
  return {
    name,
    sign: (m) => addon.sign(secretKey, m),
    verify: (m, sig) => addon.verify(montgomeryKey, m, sig),
    secretKey,
    montgomeryKey,
  };
}

// The builds of bench/profiles.sh in dir, in the order of the profile
// table, but for the dispatcher's pick: [{ profile, path }], and the pick.
function profileBuilds(dir) {
  const fs = require('node:fs');
  const list = fs.readFileSync(path.join(dir, 'LIST'), 'utf8').split('\n').filter(Boolean);
  const chosen = list.find((l) => l.startsWith('chosen: '))?.slice(8) ?? null;
  const builds = list.filter((l) => !l.startsWith('chosen: ') && l !== chosen)
    .map((profile) => ({ profile, path: path.join(dir, profile, 'curve25519_signatures.node') }));
  return { chosen, builds };
}

function nodePeer() {
  const { privateKey, publicKey } = crypto.generateKeyPairSync('ed25519');
  return {
    name: 'node:crypto',
    sign: (m) => crypto.sign(null, m, privateKey),
    verify: (m, sig) => crypto.verify(null, m, publicKey, sig),
  };
}

function sodiumPeer() {
  let sodium;
  try { sodium = require('sodium-native'); } catch { return null; }
  const pk = Buffer.alloc(sodium.crypto_sign_PUBLICKEYBYTES);
  const sk = sodium.sodium_malloc ? sodium.sodium_malloc(sodium.crypto_sign_SECRETKEYBYTES)
                                  : Buffer.alloc(sodium.crypto_sign_SECRETKEYBYTES);
  sodium.crypto_sign_keypair(pk, sk);
  // The natural use of libsodium writes into a caller's buffer; the copy
  // returned keeps the signatures of the pre-timing check apart.
  const out = Buffer.alloc(sodium.crypto_sign_BYTES);
  return {
    name: 'sodium-native',
    sign: (m) => { sodium.crypto_sign_detached(out, m, sk); return out; },
    signCopy: (m) => { const s = Buffer.alloc(64); sodium.crypto_sign_detached(s, m, sk); return s; },
    verify: (m, sig) => sodium.crypto_sign_verify_detached(sig, m, pk),
  };
}

async function noblePeer() {
  let mod;
  try { mod = await import('@noble/curves/ed25519.js'); } catch {
    try { mod = await import('@noble/curves/ed25519'); } catch { return null; }
  }
  const ed = mod.ed25519;
  const sk = ed.utils.randomSecretKey ? ed.utils.randomSecretKey() : ed.utils.randomPrivateKey();
  const pk = ed.getPublicKey(sk);
  return {
    name: '@noble/curves',
    sign: (m) => ed.sign(m, sk),
    verify: (m, sig) => ed.verify(sig, m, pk),
  };
}

// Every signature a peer makes must verify (with the peer's own verify, and
// for this module also by this module's verify through a fresh call), and a
// changed signature must not.
function checkPeers(peers, ours, messages) {
  for (const m of messages) {
    for (const peer of peers) {
      const sig = Buffer.from((peer.signCopy ?? peer.sign)(m));
      if (sig.length !== 64) throw new Error(`${peer.name}: signature of ${sig.length} bytes`);
      if (peer.verify(m, sig) !== true) {
        throw new Error(`${peer.name}: own signature of a ${formatSize(m.length)} message does not verify`);
      }
      const bad = Buffer.from(sig);
      bad[5] ^= 0x10;
      if (peer.verify(m, bad) !== false) throw new Error(`${peer.name}: accepted a changed signature`);
    }
    const sig = ours.sign(m);
    if (!ours.verify(m, sig) || !ours.verify(m, ours.sign(m))) {
      throw new Error('this module: signature does not verify');
    }
    if (!Buffer.from(sig).equals(ours.sign(m))) throw new Error('this module: signing is not deterministic');
    for (const peer of peers) {
      if (peer.secretKey !== ours.secretKey || peer === ours) continue;
      if (!Buffer.from(peer.sign(m)).equals(sig)) throw new Error(`${peer.name}: a different signature`);
    }
  }
}

// ---------------------------------------------------------------------------
// Timing

const now = () => process.hrtime.bigint();

function median(values) {
  const s = [...values].sort((a, b) => a - b);
  const mid = s.length >> 1;
  return s.length % 2 ? s[mid] : (s[mid - 1] + s[mid]) / 2;
}

// Runs fn for about `ms` milliseconds (warm-up) and returns calls per ms.
function warm(fn, ms) {
  let calls = 0;
  const start = now();
  const end = start + BigInt(Math.round(ms * 1e6));
  let t;
  do { fn(); calls++; t = now(); } while (t < end);
  return calls / (Number(t - start) / 1e6);
}

// Times the ops round-robin. Returns the median microseconds per call of
// each op and the number of samples taken.
function interleave(ops, { budgetMs, batchMs, warmMs, minSamples = 5, maxSamples = 1000 }) {
  const batches = ops.map((op) => {
    const perMs = warm(op.fn, warmMs);
    return Math.max(1, Math.round(perMs * batchMs));
  });
  const samples = ops.map(() => []);
  const deadline = now() + BigInt(Math.round(budgetMs * 1e6));
  let sink = 0;
  let n = 0;
  while (n < maxSamples && (n < minSamples || now() < deadline)) {
    for (let j = 0; j < ops.length; j++) {
      const k = (j + n) % ops.length;
      const fn = ops[k].fn;
      const count = batches[k];
      const t0 = now();
      for (let i = 0; i < count; i++) sink ^= fn() ? 1 : 0;
      const t1 = now();
      samples[k].push(Number(t1 - t0) / 1e3 / count);
    }
    n++;
  }
  if (sink === 2) console.log('');  // keeps `sink` alive
  return { medians: samples.map(median), samples: n };
}

function fmtUs(us) {
  if (us >= 1000) return us.toFixed(0);
  if (us >= 100) return us.toFixed(1);
  if (us >= 10) return us.toFixed(2);
  return us.toFixed(3);
}

function fmtRatio(r) {
  return `${r.toFixed(r >= 10 ? 1 : 2)}×`;
}

// ---------------------------------------------------------------------------
// Sign and verify, by message size

function runOperation(kind, peers, sizes, opts) {
  const rows = [];
  for (const size of sizes) {
    const message = crypto.randomBytes(size);
    const ops = peers.map((peer) => {
      if (kind === 'sign') return { fn: () => peer.sign(message) };
      const sig = Buffer.from((peer.signCopy ?? peer.sign)(message));
      return { fn: () => peer.verify(message, sig) };
    });
    const big = size >= 64 * 1024;
    const { medians, samples } = interleave(ops, {
      budgetMs: opts.budgetMs,
      batchMs: big ? 0.5 : 1,
      warmMs: opts.quick ? 20 : big ? 100 : 200,
    });
    rows.push({ size, medians, samples });
    process.stderr.write(`  ${kind} ${formatSize(size)}: ${samples} samples\n`);
  }
  return rows;
}

function operationTable(kind, peers, rows) {
  const head = `| ${kind}, message | ${peers.map((p) => `${p.name} µs`).join(' | ')} |`;
  const rule = `|---|${peers.map(() => '---:').join('|')}|`;
  const lines = rows.map(({ size, medians }) => {
    const cells = medians.map((us, i) =>
      i === 0 ? `**${fmtUs(us)}**` : `${fmtUs(us)} (${fmtRatio(us / medians[0])})`);
    return `| ${formatSize(size)} | ${cells.join(' | ')} |`;
  });
  return [head, rule, ...lines].join('\n');
}

// Each build of this module against the peers that its speed is judged by:
// its time over sodium-native's for the smallest message and over
// node:crypto's for the largest, as ratios (below 1 is faster). Rows whose
// peer or size is missing are left out.
function ratioTable(peers, signRows, verifyRows) {
  const ours = peers.map((p, i) => ({ p, i })).filter(({ p }) => p.secretKey !== undefined);
  const column = (name) => peers.findIndex((p) => p.name === name);
  const wanted = [];
  for (const [kind, rows] of [['sign', signRows], ['verify', verifyRows]]) {
    if (rows.length === 0) continue;
    const smallest = rows.reduce((a, b) => (b.size < a.size ? b : a));
    const largest = rows.reduce((a, b) => (b.size > a.size ? b : a));
    wanted.push({ kind, row: smallest, peer: 'sodium-native' });
    if (largest !== smallest) wanted.push({ kind, row: largest, peer: 'node:crypto' });
  }
  const lines = wanted.filter(({ peer }) => column(peer) >= 0).map(({ kind, row, peer }) => {
    const theirs = row.medians[column(peer)];
    const cells = ours.map(({ i }) => (row.medians[i] / theirs).toFixed(2));
    return `| ${kind} ${formatSize(row.size)} / ${peer} | ${cells.join(' | ')} |`;
  });
  if (lines.length === 0) return null;
  return [
    `| ratio | ${ours.map(({ p }) => p.name).join(' | ')} |`,
    `|---|${ours.map(() => '---:').join('|')}|`,
    ...lines,
  ].join('\n');
}

// ---------------------------------------------------------------------------
// Rejected calls: a wrong key length throws before any arithmetic.

function runRejections(addon, ours, opts) {
  const m = crypto.randomBytes(32);
  const sig = ours.sign(m);
  const shortKey = new Uint8Array(31);
  const cases = [
    { label: 'verify, 31-byte public key (throws)', fn: () => addon.verify(shortKey, m, sig) },
    { label: 'sign, 31-byte secret key (throws)', fn: () => addon.sign(shortKey, m) },
  ];
  for (const c of cases) {
    try { c.fn(); } catch (e) {
      if (e.code !== 'GenericFailure') throw new Error(`${c.label}: code ${e.code}`);
      continue;
    }
    throw new Error(`${c.label}: did not throw`);
  }
  // What V8 charges for any thrown Error, most of it for capturing the stack
  // trace: a plain JavaScript throw, and the rejected call with no trace.
  const withoutTrace = (fn) => () => {
    const limit = Error.stackTraceLimit;
    Error.stackTraceLimit = 0;
    try { fn(); } finally { Error.stackTraceLimit = limit; }
  };
  const scale = [
    { label: 'sign, 31-byte secret key, Error.stackTraceLimit = 0', fn: withoutTrace(cases[1].fn) },
    { label: 'JavaScript `throw new Error()` (for scale)', fn: () => { throw new Error('wrong length'); } },
    { label: 'the same, Error.stackTraceLimit = 0', fn: withoutTrace(() => { throw new Error('wrong length'); }) },
  ];
  const all = [...cases, ...scale];
  const ops = [
    { fn: () => ours.verify(m, sig) },
    ...all.map((c) => ({ fn: () => { try { c.fn(); } catch { return true; } return false; } })),
  ];
  const { medians } = interleave(ops, { budgetMs: opts.budgetMs / 2, batchMs: 1, warmMs: 50 });
  const lines = [
    '| call | µs per call |',
    '|---|---:|',
    `| verify, valid 32 B message (for scale) | ${fmtUs(medians[0])} |`,
    ...all.map((c, i) => `| ${c.label} | ${fmtUs(medians[i + 1])} |`),
  ];
  return lines.join('\n');
}

// ---------------------------------------------------------------------------
// Worker threads: every worker loads the addon itself, waits for a common
// start signal, then signs and verifies 32-byte messages until its time is
// up.

function workerMain() {
  const { addonPath, ms, flag, secretKey: sk, publicKey: pk } = workerData;
  const addon = loadAddon(addonPath);
  const m = crypto.randomBytes(32);
  const pair = () => {
    const sig = addon.sign(sk, m);
    if (!addon.verify(pk, m, sig)) throw new Error('worker: signature does not verify');
    m[0] ^= sig[0];
  };
  for (let i = 0; i < 200; i++) pair();  // warm-up
  const start = new Int32Array(flag);
  parentPort.postMessage({ ready: true });
  Atomics.wait(start, 0, 0);
  let pairs = 0;
  const t0 = now();
  const end = t0 + BigInt(ms * 1e6);
  let t;
  do {
    for (let i = 0; i < 16; i++) pair();
    pairs += 16;
    t = now();
  } while (t < end);
  parentPort.postMessage({ pairs, seconds: Number(t - t0) / 1e9 });
}

function runWorkers(n, addonPath, ms) {
  const flag = new SharedArrayBuffer(4);
  const workers = [];
  const ready = [];
  const done = [];
  for (let i = 0; i < n; i++) {
    // The keys are made here and handed over: generateKeyPairSync inside a
    // worker has been seen to hang (Node 20.20.2), with no addon loaded.
    const { secretKey, publicKey } = x25519KeyPair();
    const w = new Worker(__filename, { workerData: { addonPath, ms, flag, secretKey, publicKey } });
    workers.push(w);
    let onReady;
    ready.push(new Promise((r) => { onReady = r; }));
    done.push(new Promise((resolve, reject) => {
      w.on('message', (msg) => (msg.ready ? onReady() : resolve(msg)));
      w.on('error', reject);
      w.on('exit', (code) => code !== 0 && reject(new Error(`worker exited with ${code}`)));
    }));
  }
  return Promise.all(ready).then(() => {
    const start = new Int32Array(flag);
    Atomics.store(start, 0, 1);
    Atomics.notify(start, 0);
    return Promise.all(done);
  }).then((results) => results.reduce((sum, r) => sum + r.pairs / r.seconds, 0));
}

async function runThroughput(addonPath, opts) {
  const counts = [];
  for (let n = 1; n < opts.maxWorkers; n *= 2) counts.push(n);
  counts.push(opts.maxWorkers);
  const lines = [
    '| workers | sign+verify pairs/s (total) | per worker | vs N × one worker |',
    '|---:|---:|---:|---:|',
  ];
  let single = 0;
  for (const n of counts) {
    const total = await runWorkers(n, addonPath, opts.workerMs);
    if (n === 1) single = total;
    lines.push(`| ${n} | ${Math.round(total)} | ${Math.round(total / n)} | ${(total / (n * single) * 100).toFixed(0)}% |`);
    process.stderr.write(`  ${n} worker(s): ${Math.round(total)} pairs/s\n`);
  }
  return lines.join('\n');
}

// ---------------------------------------------------------------------------

async function main() {
  const opts = parseOptions(process.argv.slice(2), process.env);
  const addon = loadAddon(opts.addon);
  const keys = x25519KeyPair();
  let ours = oursPeer(addon, 'this module', keys);
  const peers = [ours];
  if (opts.profiles) {
    const { chosen, builds } = profileBuilds(opts.profiles);
    if (chosen) ours.name = `this module (${chosen})`;
    for (const b of builds) peers.push(oursPeer(require(path.resolve(b.path)), `profile ${b.profile}`, keys));
  }
  for (const a of opts.also) peers.push(oursPeer(require(path.resolve(a.path)), a.label, keys));
  peers.push(nodePeer());
  const missing = [];
  const sodium = sodiumPeer();
  if (sodium) peers.push(sodium); else missing.push('sodium-native');
  const noble = await noblePeer();
  if (noble) peers.push(noble); else missing.push('@noble/curves');

  checkPeers(peers, ours, opts.sizes.map((s) => crypto.randomBytes(s)));

  const started = Date.now();
  process.stderr.write('timing sign...\n');
  const signRows = runOperation('sign', peers, opts.sizes, opts);
  process.stderr.write('timing verify...\n');
  const verifyRows = runOperation('verify', peers, opts.sizes, opts);
  process.stderr.write('timing rejected calls...\n');
  const rejections = runRejections(addon, ours, opts);
  let throughput = null;
  if (opts.workers) {
    process.stderr.write('timing worker threads...\n');
    throughput = await runThroughput(opts.addon, opts);
  }

  const cpu = cpuDescription();
  const out = [
    `CPU: ${cpu} (${os.availableParallelism ? os.availableParallelism() : os.cpus().length} logical CPUs), ` +
      `Node ${process.version}, ${os.platform()} ${os.arch()}${opts.quick ? ', quick run' : ''}`,
    '',
    'Median microseconds per call (lower is better); in parentheses the time ' +
      'relative to this module (above 1× is slower than this module). ' +
      'Peers are timed in alternation within each sample.' +
      (missing.length ? ` Not installed, skipped: ${missing.join(', ')}.` : ''),
    '',
    operationTable('sign', peers, signRows),
    '',
    operationTable('verify', peers, verifyRows),
  ];
  const ratios = ratioTable(peers, signRows, verifyRows);
  if (ratios) out.push('', 'This module\'s time over the peer\'s, from the same samples:', '', ratios);
  out.push('', rejections);
  if (throughput) {
    out.push('', `Worker threads, each signing and verifying 32-byte messages for ${opts.workerMs} ms:`, '', throughput);
  }
  console.log(out.join('\n'));
  process.stderr.write(`done in ${((Date.now() - started) / 1000).toFixed(1)} s\n`);
}

if (isMainThread) {
  main().catch((e) => {
    console.error(e);
    process.exitCode = 1;
  });
} else {
  workerMain();
}
