'use strict';
// A Node-API host on musl for scripts/hosts.js: Bun's musl build from the
// npm registry (@oven/bun-linux-x64-musl-baseline), run by musl's loader
// from Debian's `musl` (/lib/ld-musl-x86_64.so.1).
//
// Bun needs a libstdc++.so.6 built for musl, which neither Debian nor the
// npm registry has. This module makes one for the test only, from Debian's
// packages, and keeps it in the cache directory of scripts/cached-package.js:
// the members of Debian's glibc-built libstdc++.a that Bun refers to (its
// undefined symbols that musl's libc lacks, and its copy relocations),
// libgcc_eh.a and libgcc.a for the unwinder and helpers, stand-ins for the
// three glibc-only symbols they use (test/musl/standins.c, compiled against
// musl's headers from `musl-dev`), linked against musl-dev's libc.so. It is
// never shipped: only Bun loads it.
//
// What a run under it proves: the addon loads by musl's loader and runs on
// musl's C library under a Node-API host. What it does not: Node itself on
// Alpine (no Node built for musl is on the npm registry), nor Alpine's own
// libstdc++, which the addon does not use.
//
//   const { muslHost } = require('./musl-host');
//   const host = muslHost();  // { missing } or { bun, args(script...), version }

const { spawnSync } = require('node:child_process');
const crypto = require('node:crypto');
const fs = require('node:fs');
const path = require('node:path');
const { cachedPackage, cacheRoot } = require('./cached-package');

const root = path.resolve(__dirname, '..');
const bunPackage = '@oven/bun-linux-x64-musl-baseline@1.4';
const loader = '/lib/ld-musl-x86_64.so.1';
const muslLibc = '/usr/lib/x86_64-linux-musl/libc.so';
const muslInclude = '/usr/include/x86_64-linux-musl';
const standins = path.join(root, 'test', 'musl', 'standins.c');

function capture(command, args) {
  const result = spawnSync(command, args, { encoding: 'utf8', maxBuffer: 64 * 1024 * 1024 });
  if (result.error) throw new Error(`${command}: ${result.error.message}`);
  if (result.status !== 0) throw new Error(`${command} ${args.join(' ')} exited with ${result.status}:\n${result.stderr}`);
  return result.stdout;
}

// The dynamic symbols of an ELF file: [{ name, undefined, weak }].
function dynamicSymbols(file) {
  return capture('readelf', ['--dyn-syms', '-W', file]).split('\n')
    .map((line) => line.trim().split(/\s+/))
    .filter((fields) => /^\d+:$/.test(fields[0]) && fields.length >= 8)
    .map((fields) => ({ name: fields[7].replace(/@.*/, ''), undefined: fields[6] === 'UND', weak: fields[4] === 'WEAK' }));
}

// What is missing for the musl host, each with its Debian package.
function missingPackages() {
  const missing = [];
  if (process.platform !== 'linux' || process.arch !== 'x64') return [{ what: 'runs on x86-64 Linux only' }];
  if (!fs.existsSync(loader)) missing.push({ what: `${loader} not found`, package: 'musl' });
  if (!fs.existsSync(muslLibc) || !fs.existsSync(path.join(muslInclude, 'link.h'))) {
    missing.push({ what: `${muslLibc} and musl's headers not found`, package: 'musl-dev' });
  }
  return missing;
}

// The files of Debian's GCC that the library is made of.
function gccFile(name) {
  const file = capture('gcc', [`-print-file-name=${name}`]).trim();
  if (!path.isAbsolute(file) || !fs.existsSync(file)) throw new Error(`gcc has no ${name} (Debian package: g++)`);
  return file;
}

// What `npm test` and the hosts check print for each missing piece.
function skipLines(missing) {
  return missing.map(({ what, package: name }) =>
    `the musl host (Bun under musl's loader): ${what}${name ? ` (Debian package: ${name})` : ''}`);
}

// libstdc++.so.6 for musl, made once per set of inputs.
function libstdcxxFor(bun) {
  const archives = ['libstdc++.a', 'libgcc_eh.a', 'libgcc.a'].map(gccFile);
  const musl = new Set(dynamicSymbols(muslLibc).filter((s) => !s.undefined).map((s) => s.name));
  const copies = capture('readelf', ['-r', '-W', bun]).split('\n').filter((line) => /R_X86_64_COPY/.test(line))
    .map((line) => line.trim().split(/\s+/)[4]).filter((name) => /^_Z/.test(name));
  const needed = [...new Set([
    ...dynamicSymbols(bun).filter((s) => s.undefined && !s.weak && s.name && !musl.has(s.name)).map((s) => s.name),
    ...copies,
  ])].sort();
  const key = crypto.createHash('sha256').update(JSON.stringify({
    needed,
    standins: fs.readFileSync(standins, 'utf8'),
    inputs: [...archives, muslLibc].map((file) => [file, fs.statSync(file).size, fs.statSync(file).mtimeMs]),
  })).digest('hex').slice(0, 16);
  const dir = path.join(cacheRoot, `musl-libstdc++-${key}`);
  const library = path.join(dir, 'libstdc++.so.6');
  if (fs.existsSync(library)) return dir;
  const partial = `${dir}.partial`;
  fs.rmSync(partial, { recursive: true, force: true });
  fs.mkdirSync(partial, { recursive: true });
  const object = path.join(partial, 'standins.o');
  capture('gcc', ['-c', '-fPIC', '-O2', '-nostdinc', '-isystem', gccFile('include'), '-isystem', muslInclude,
    '-o', object, standins]);
  capture('gcc', ['-shared', '-nodefaultlibs', '-Wl,-soname,libstdc++.so.6', '-Wl,-z,defs',
    '-o', path.join(partial, 'libstdc++.so.6'), ...needed.map((name) => `-Wl,-u,${name}`),
    object, ...archives, muslLibc]);
  fs.rmSync(dir, { recursive: true, force: true });
  fs.renameSync(partial, dir);
  return dir;
}

// Bun under musl's loader, or what is missing for it.
function muslHost() {
  const missing = missingPackages();
  if (missing.length) return { missing };
  const bun = path.join(cachedPackage(bunPackage), 'bin', 'bun');
  const libraries = libstdcxxFor(bun);
  const args = (...rest) => ['--library-path', libraries, bun, ...rest];
  const version = capture(loader, args('--version')).trim();
  return { loader, bun, libraries, args, version, muslLibc };
}

module.exports = { muslHost, missingPackages, skipLines, dynamicSymbols };
