'use strict';
// The processor, as the benchmark reports name it.

const fs = require('node:fs');
const os = require('node:os');

// The processor's name with its CPUID vendor, family and model, which say
// more about its execution units than the marketing name: an AMD family 0x17
// core below model 0x30 (Zen, Zen+) runs 256-bit AVX2 as two 128-bit halves.
function cpuDescription() {
  const name = os.cpus()[0]?.model?.trim() ?? 'unknown CPU';
  let info = '';
  try { info = fs.readFileSync('/proc/cpuinfo', 'utf8'); } catch { return name; }
  const field = (key) => info.match(new RegExp(`^${key}\\s*:\\s*(.+)$`, 'm'))?.[1]?.trim();
  const vendor = field('vendor_id');
  const family = Number(field('cpu family'));
  const model = Number(field('model'));
  if (!vendor || !Number.isInteger(family) || !Number.isInteger(model)) return name;
  const hex = (n) => `0x${n.toString(16).padStart(2, '0')}`;
  let core = '';
  if (vendor === 'AuthenticAMD' && family === 0x17) core = model < 0x30 ? 'Zen/Zen+' : 'Zen 2';
  else if (vendor === 'AuthenticAMD' && family === 0x19) {
    core = (model >= 0x10 && model < 0x20) || (model >= 0x60 && model < 0x80) || (model >= 0xa0 && model < 0xb0)
      ? 'Zen 4' : 'Zen 3';
  } else if (vendor === 'AuthenticAMD' && family === 0x1a) core = 'Zen 5';
  else if (vendor === 'HygonGenuine' && family === 0x18) core = 'Dhyana';
  return `${name}, ${vendor} family ${hex(family)} model ${hex(model)}${core ? ` (${core})` : ''}`;
}

module.exports = { cpuDescription };
