'use strict';
// Turns micro_bench's JSON report (--benchmark_format=json, on stdin) into a
// Markdown table. Used by bench/micro.sh --markdown.

const { cpuDescription } = require('./cpu.js');

const names = {
  BM_FieldMul: 'field multiply',
  BM_FieldSquare: 'field square',
  BM_FieldInvert: 'field invert',
  BM_FieldInvertFermat: 'field invert, addition chain',
  BM_FieldInvertVartime: 'field invert, variable time',
  BM_FieldPowP58: 'field x^((p-5)/8)',
  BM_FieldSquareTimes10: 'field x^(2^10)',
  BM_Fe64Mul: 'field multiply, 4 x 64 (MULX/ADX)',
  BM_Fe64Square: 'field square, 4 x 64 (MULX/ADX)',
  BM_Fe64SquareTimes10: 'field x^(2^10), 4 x 64 (MULX/ADX)',
  BM_MulBase: 'edwards [s]B, constant time',
  BM_DoubleMulVartime: 'edwards [a]P + [b]B, variable time',
  BM_QuadMulVartime: 'edwards four 128-bit scalars, variable time',
  BM_DoubleMulVartimePortable: 'edwards [a]P + [b]B, portable',
  BM_QuadMulVartimePortable: 'edwards four 128-bit scalars, portable',
  BM_PointDecode: 'point decode',
  BM_PointEncode: 'point encode',
  BM_MapToEdwards: 'Montgomery key to Edwards point',
  BM_Sha512: 'SHA-512',
  BM_Sha512Compress: 'SHA-512 compression, whole blocks',
  BM_ScalarReduce64: 'scalar reduce, 64 bytes',
  BM_HalfSizeScalars: 'half-size scalars (mu, delta)',
  BM_SignMessage: 'signMessage, 32 B',
  BM_SignMessageRandomized: 'signMessage with random data, 32 B',
  BM_VerifyMessage: 'verifyMessage, 32 B',
  BM_CheckSignatureFullSize: 'signature check, full-size equation, 32 B',
  BM_CheckSignature: 'signature check, 32 B',
  BM_SignMessageUnscrubbed: 'signMessage without the stack and register clearing, 32 B',
  BM_SignStackScrub: 'stack clearing after a signature',
  BM_ClearVectorRegisters: 'vector register clearing after a signature',
  BM_PointEncodeBoth: 'two point encodings, one inversion',
  BM_TableScan: 'constant-time table lookup',
  BM_MulBasePair: 'edwards [k]B and [r]B of a signature, constant time',
  BM_EncodeBoth: "a signature's two encodings, one inversion",
  BM_KeyMapThenDecode: 'key map, then R decoded',
  BM_KeyMapAndDecode: 'key map and R decoded together',
  BM_SelfCheck: 'self-check of the first selection',
};

// "BM_Name[backend]/arg": the backend in brackets follows the label.
function label(runName) {
  const [name, arg] = runName.split('/');
  const [, base, backend] = name.match(/^([^[]*)(?:\[(.*)\])?$/);
  const text = (names[base] ?? base) + (backend ? ` [${backend}]` : '');
  if (arg === undefined) return text;
  const n = Number(arg);
  const size = n >= 1024 && n % 1024 === 0 ? `${n / 1024} KiB` : `${n} B`;
  return `${text}, ${size}`;
}

function nanoseconds(b) {
  const scale = { ns: 1, us: 1e3, ms: 1e6, s: 1e9 }[b.time_unit ?? 'ns'];
  return b.real_time * scale;
}

function fmt(ns) {
  if (ns >= 1e6) return `${(ns / 1e6).toFixed(2)} ms`;
  if (ns >= 1e4) return `${(ns / 1e3).toFixed(1)} µs`;
  if (ns >= 1e3) return `${(ns / 1e3).toFixed(2)} µs`;
  return `${ns.toFixed(1)} ns`;
}

let input = '';
process.stdin.setEncoding('utf8');
process.stdin.on('data', (chunk) => { input += chunk; });
process.stdin.on('end', () => {
  const report = JSON.parse(input);
  const ctx = report.context ?? {};
  const lines = [
    `CPU: ${cpuDescription()} (${ctx.num_cpus ?? '?'} CPUs, ` +
      `${ctx.mhz_per_cpu ?? '?'} MHz), Google Benchmark`,
    '',
    '| operation | time per call | throughput |',
    '|---|---:|---:|',
  ];
  if (ctx.profile) {
    lines.splice(1, 0, '', `The dispatcher picks the profile ${ctx.profile}; rows without a profile in ` +
      'brackets run it.');
  }
  // With repetitions, only the medians.
  const aggregated = report.benchmarks.some((b) => b.run_type === 'aggregate');
  for (const b of report.benchmarks) {
    if (aggregated && b.run_type !== 'aggregate') continue;
    if (b.run_type === 'aggregate' && b.aggregate_name !== 'median') continue;
    if (b.error_occurred) {
      lines.push(`| ${label(b.run_name ?? b.name)} | error: ${b.error_message} | |`);
      continue;
    }
    const ns = nanoseconds(b);
    const rate = b.bytes_per_second ? `${(b.bytes_per_second / 2 ** 20).toFixed(0)} MiB/s`
                                    : `${Math.round(1e9 / ns).toLocaleString('en-US')} /s`;
    lines.push(`| ${label(b.run_name ?? b.name)} | ${fmt(ns)} | ${rate} |`);
  }
  console.log(lines.join('\n'));
});
