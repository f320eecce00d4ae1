#!/usr/bin/env node
'use strict';
// Builds the prebuilt addons that `npm pack` puts in the package (prepack):
//
//   prebuilds/linux-x64/curve25519_signatures.node    natively on x86-64
//   prebuilds/linux-arm64/curve25519_signatures.node  with Debian's
//                                                     g++-aarch64-linux-gnu
//   prebuilds/win32-x64/curve25519_signatures.node    with Debian's
//                                                     g++-mingw-w64-x86-64
//
//   node scripts/prebuild.js          build all three (Release, stripped)
//   node scripts/prebuild.js --arch arm64  only that Linux one
//   node scripts/prebuild.js --platform win32-x64  only that one
//   node scripts/prebuild.js --clean  remove prebuilds/ (postpack)
//
// Packing fails when a prebuild that package.json promises ("os" and "cpu")
// cannot be made, naming the missing tool: the package has no install
// script, so a platform without its prebuild would have no binary at all
// until the user builds one.
// Each addon must name only old symbol versions of the C and C++ runtimes, so
// that it loads on old distributions as well: checked with objdump -T.
// The Windows addon is checked for its one export, its imports (system DLLs,
// and Node-API delay-loaded from node.exe), and for aligned vector moves on a
// stack that its function has not realigned (checkWindowsBinary).
// The build trees stay in build-prebuild/ for the next run.

const { spawnSync } = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');

const root = path.resolve(__dirname, '..');
const addonName = 'curve25519_signatures.node';
const prebuilds = path.join(root, 'prebuilds');

// The newest symbol version each target's addon may need. GLIBC 2.17 is the
// oldest glibc for aarch64 at all.
const targets = {
  x64: {
    compiler: 'g++', strip: 'strip', objdump: 'objdump', format: 'elf64-x86-64',
    debian: { 'g++': 'g++', strip: 'binutils', objdump: 'binutils' },
    cmakeArgs: ['-DCMAKE_CXX_COMPILER=g++'], limits: { GLIBC: '2.14', GLIBCXX: '3.4', CXXABI: '1.3.9' },
  },
  arm64: {
    compiler: 'aarch64-linux-gnu-g++', strip: 'aarch64-linux-gnu-strip', objdump: 'aarch64-linux-gnu-objdump',
    format: 'elf64-littleaarch64',
    debian: {
      'aarch64-linux-gnu-g++': 'g++-aarch64-linux-gnu',
      'aarch64-linux-gnu-strip': 'binutils-aarch64-linux-gnu',
      'aarch64-linux-gnu-objdump': 'binutils-aarch64-linux-gnu',
    },
    cmakeArgs: [`-DCMAKE_TOOLCHAIN_FILE=${path.join(root, 'cmake', 'aarch64-linux-gnu.cmake')}`],
    limits: { GLIBC: '2.17', GLIBCXX: '3.4', CXXABI: '1.3.9' },
  },
};
// The Windows x64 addon: cmake/x86_64-w64-mingw32.cmake (the compiler of
// the win32 thread model) and cmake/win32-addon.cmake (the link).
const windows = {
  platform: 'win32-x64',
  compiler: 'x86_64-w64-mingw32-g++-win32', strip: 'x86_64-w64-mingw32-strip', objdump: 'x86_64-w64-mingw32-objdump',
  tools: ['x86_64-w64-mingw32-dlltool', 'x86_64-w64-mingw32-nm', 'x86_64-w64-mingw32-as'],
  debian: {
    'x86_64-w64-mingw32-g++-win32': 'g++-mingw-w64-x86-64',
    'x86_64-w64-mingw32-strip': 'binutils-mingw-w64-x86-64',
    'x86_64-w64-mingw32-objdump': 'binutils-mingw-w64-x86-64',
    'x86_64-w64-mingw32-dlltool': 'binutils-mingw-w64-x86-64',
    'x86_64-w64-mingw32-nm': 'binutils-mingw-w64-x86-64',
    'x86_64-w64-mingw32-as': 'binutils-mingw-w64-x86-64',
  },
  cmakeArgs: [`-DCMAKE_TOOLCHAIN_FILE=${path.join(root, 'cmake', 'x86_64-w64-mingw32.cmake')}`],
  // What the addon may import besides Node-API: the C runtime and the
  // kernel, both in every Windows.
  systemDlls: ['kernel32.dll', 'msvcrt.dll'],
};

// Platforms that "os" and "cpu" admit but that get no prebuild: the loader
// there finds no binary and names the source build.
const withoutPrebuild = ['win32-arm64'];

// On an aarch64 host the arm64 addon is the native one.
if (process.arch === 'arm64') {
  Object.assign(targets.arm64, {
    compiler: 'g++', strip: 'strip', objdump: 'objdump', debian: targets.x64.debian, cmakeArgs: ['-DCMAKE_CXX_COMPILER=g++'],
  });
}

function run(command, args, options = {}) {
  // Build output goes to stderr: `npm pack --json` keeps stdout for its report.
  const result = spawnSync(command, args, {
    cwd: root, encoding: 'utf8', stdio: options.capture ? 'pipe' : ['ignore', 2, 2], maxBuffer: 1 << 30,
  });
  if (result.error) throw new Error(`${command}: ${result.error.message}`);
  if (result.status !== 0) {
    throw new Error(`${command} ${args.join(' ')} exited with ${result.status ?? result.signal}\n${result.stderr ?? ''}`);
  }
  return result.stdout;
}

const onPath = (name) => spawnSync('sh', ['-c', `command -v ${name}`], { stdio: 'ignore' }).status === 0;

const newer = (version, limit) => {
  const a = version.split('.').map(Number);
  const b = limit.split('.').map(Number);
  for (let i = 0; i < Math.max(a.length, b.length); i++) {
    if ((a[i] ?? 0) !== (b[i] ?? 0)) return (a[i] ?? 0) > (b[i] ?? 0);
  }
  return false;
};

// The symbol versions the addon needs, checked against the target's limits.
function checkBinary(file, target) {
  const dump = run(target.objdump, ['-T', '-f', file], { capture: true });
  if (!dump.includes(`file format ${target.format}`)) throw new Error(`${file} is not ${target.format}`);
  const versions = [...new Set(dump.match(/\b(GLIBC|GLIBCXX|CXXABI)_[0-9.]+/g) ?? [])];
  const tooNew = versions.filter((entry) => {
    const [name, version] = entry.split('_');
    return newer(version, target.limits[name]);
  });
  if (tooNew.length) throw new Error(`${file} needs ${tooNew.join(', ')}, newer than the limits ${JSON.stringify(target.limits)}`);
  return versions.sort();
}

function build(arch, target) {
  const buildDir = path.join(root, 'build-prebuild', `linux-${arch}`);
  const { include_dir: nodeApiHeaders } = require('node-api-headers');
  const jobs = process.env.CMAKE_BUILD_PARALLEL_LEVEL ||
    String(typeof os.availableParallelism === 'function' ? os.availableParallelism() : os.cpus().length);
  run('cmake', [
    '-S', root, '-B', buildDir,
    ...(onPath('ninja') ? ['-G', 'Ninja'] : []),
    '-DCMAKE_BUILD_TYPE=Release', '-DC25519_TESTS=OFF', `-DNODE_API_HEADERS=${nodeApiHeaders}`,
    ...target.cmakeArgs,
  ]);
  run('cmake', ['--build', buildDir, '--parallel', jobs, '--target', 'addon']);
  const out = path.join(prebuilds, `linux-${arch}`, addonName);
  fs.mkdirSync(path.dirname(out), { recursive: true });
  run(target.strip, ['--strip-unneeded', '-o', out, path.join(buildDir, addonName)]);
  const versions = checkBinary(out, target);
  console.error(`prebuild ${path.relative(root, out)}: ${fs.statSync(out).size} bytes, needs ${versions.join(' ')}`);
}

// What a target needs on PATH, with the Debian package that brings it.
function missingTools(target) {
  return ['cmake', target.compiler, target.strip, target.objdump, ...(target.tools ?? [])].filter((tool) => !onPath(tool))
    .map((tool) => `${tool} (Debian package: ${target.debian[tool] ?? tool})`);
}

// --- Windows ------------------------------------------------------------------------

// The parts of a PE32+ image that the checks read: the headers, the
// sections, the exports and the imports by DLL.
function readPe(file) {
  const b = fs.readFileSync(file);
  const pe = b.readUInt32LE(0x3c);
  if (b.toString('latin1', pe, pe + 4) !== 'PE\0\0') throw new Error(`${file} is not a PE file`);
  const coff = pe + 4;
  const optional = coff + 20;
  const optionalSize = b.readUInt16LE(coff + 16);
  const directories = Array.from({ length: b.readUInt32LE(optional + 108) },
    (_, i) => ({ rva: b.readUInt32LE(optional + 112 + 8 * i), size: b.readUInt32LE(optional + 116 + 8 * i) }));
  const sections = Array.from({ length: b.readUInt16LE(coff + 2) }, (_, i) => {
    const at = optional + optionalSize + 40 * i;
    return {
      name: b.toString('latin1', at, at + 8).replace(/\0+$/, ''),
      rva: b.readUInt32LE(at + 12), size: b.readUInt32LE(at + 8),
      raw: b.subarray(b.readUInt32LE(at + 20), b.readUInt32LE(at + 20) + b.readUInt32LE(at + 16)),
    };
  });
  const at = (rva) => {
    const section = sections.find((s) => rva >= s.rva && rva < s.rva + Math.max(s.size, s.raw.length));
    if (!section) throw new Error(`${file}: RVA 0x${rva.toString(16)} is in no section`);
    return { bytes: section.raw, offset: rva - section.rva };
  };
  const string = (rva) => {
    const { bytes, offset } = at(rva);
    return bytes.toString('latin1', offset, bytes.indexOf(0, offset));
  };
  // A zero-terminated table of 64-bit thunks: names by RVA, or ordinals.
  const thunkNames = (rva) => {
    const names = [];
    for (let { bytes, offset } = at(rva); ; offset += 8) {
      const thunk = bytes.readBigUInt64LE(offset);
      if (thunk === 0n) return names;
      names.push(thunk >> 63n ? `#${thunk & 0xffffn}` : string(Number(thunk) + 2));
    }
  };
  const exports = [];
  if (directories[0].rva) {
    const { bytes, offset } = at(directories[0].rva);
    const names = bytes.readUInt32LE(offset + 32);
    for (let i = 0; i < bytes.readUInt32LE(offset + 24); i++) {
      const entry = at(names + 4 * i);
      exports.push(string(entry.bytes.readUInt32LE(entry.offset)));
    }
  }
  const imports = [];
  for (let rva = directories[1].rva; rva; rva += 20) {
    const { bytes, offset } = at(rva);
    if (bytes.readUInt32LE(offset + 12) === 0) break;
    const names = bytes.readUInt32LE(offset) || bytes.readUInt32LE(offset + 16);
    imports.push({ dll: string(bytes.readUInt32LE(offset + 12)), functions: thunkNames(names) });
  }
  return {
    machine: b.readUInt16LE(coff), timestamp: b.readUInt32LE(coff + 4), characteristics: b.readUInt16LE(coff + 18),
    magic: b.readUInt16LE(optional), imageBase: b.readBigUInt64LE(optional + 24),
    dllCharacteristics: b.readUInt16LE(optional + 70), directories, sections, exports, imports, at, string, thunkNames,
  };
}

// The symbols of a linked image (nm): name -> { rva, type }.
function symbolsOf(file, image, nm) {
  const text = run(nm, ['--defined-only', file], { capture: true });
  return new Map([...text.matchAll(/^([0-9a-f]+) (\w) (\S+)$/gm)]
    .map(([, address, type, name]) => [name, { rva: Number(BigInt(`0x${address}`) - image.imageBase), type }]));
}

// The delay-import descriptors of a linked image, found by the symbols that
// dlltool's delay-import library gives them (GNU ld leaves the delay-import
// directory of the header empty): the DLL each names, and the functions.
function delayImports(file, image, symbols) {
  return [...symbols].filter(([name]) => name.startsWith('__DELAY_IMPORT_DESCRIPTOR_')).map(([, { rva }]) => {
    const { bytes, offset } = image.at(rva);
    if (bytes.readUInt32LE(offset) !== 1) throw new Error(`${file}: a delay-import descriptor without RVAs`);
    return { dll: image.string(bytes.readUInt32LE(offset + 4)), functions: image.thunkNames(bytes.readUInt32LE(offset + 16)) };
  });
}

// Whether the hook that the delay-load helper asks is set: the pointer
// __pfnDliNotifyHook2 holds an address in .text (without
// delay_load_win32.cpp, mingw-w64's own null pointer in .bss is linked).
function hookIsSet(image, symbols) {
  const hook = symbols.get('__pfnDliNotifyHook2');
  const text = image.sections.find((section) => section.name === '.text');
  if (!hook || hook.type !== 'D' || !text) return false;
  const { bytes, offset } = image.at(hook.rva);
  const target = Number(bytes.readBigUInt64LE(offset) - image.imageBase);
  return target >= text.rva && target < text.rva + text.size;
}

// Aligned vector moves of 32 or 64 bytes whose memory operand is addressed
// from rsp or rbp, in a function that has not realigned rsp (and rsp, -32 or
// -64) before: the Windows x64 ABI aligns the stack to 16 bytes only, so such
// a move faults whenever the frame lies off a 32-byte boundary (GCC bug
// 54412; Debian's mingw-w64 GCC emits unaligned moves for its spills). A run
// cannot show their absence: where the stack happens to sit decides. The
// text is `objdump -d -M intel` of the unstripped file; a cold part
// (NAME.cold) belongs to the function NAME. Returns "function: instruction"
// for each one found.
function misalignedStackMoves(disassembly) {
  const found = [];
  const realignedFunctions = new Set();
  let name = null;
  let realigned = false;
  for (const line of disassembly.split('\n')) {
    const label = line.match(/^[0-9a-f]+ <(.+)>:$/);
    if (label) {
      [, name] = label;
      realigned = realignedFunctions.has(name.replace(/\.cold(\.\d+)?$/, ''));
      continue;
    }
    const instruction = line.match(/^\s*[0-9a-f]+:\s+(.+)$/)?.[1].trim();
    if (!instruction) continue;
    if (/^and\s+rsp,\s*(0xf+[ce]0|-32|-64)$/i.test(instruction)) {
      realigned = true;
      realignedFunctions.add(name);
    }
    if (!realigned && /^vmov(dqa(32|64)?|aps|apd|nt(dq|ps|pd|dqa))\s/i.test(instruction) &&
        /\b[yz]mm\d+\b/i.test(instruction) && /\[(rsp|rbp)\b/i.test(instruction)) {
      found.push(`${name}: ${instruction}`);
    }
  }
  return found;
}

// The negative control of misalignedStackMoves, assembled for the purpose:
// the check must flag exactly the moves marked here, and pass the aligned
// frame, the unaligned moves and the 16-byte ones.
const stackMoveControl = {
  source: `	.intel_syntax noprefix
	.text
spill32:
	sub rsp, 72
	vmovdqa YMMWORD PTR [rsp+32], ymm0
	add rsp, 72
	ret
frame64:
	push rbp
	mov rbp, rsp
	sub rsp, 128
	vmovdqa64 zmm1, ZMMWORD PTR [rbp-128]
	vmovaps YMMWORD PTR [rbp-64], ymm2
	leave
	ret
realigned:
	push rbp
	mov rbp, rsp
	and rsp, -32
	sub rsp, 64
	vmovdqa YMMWORD PTR [rsp], ymm0
	vmovdqa64 ZMMWORD PTR [rsp], zmm1
	leave
	ret
unaligned:
	sub rsp, 72
	vmovdqu YMMWORD PTR [rsp+32], ymm0
	vmovups ymm1, YMMWORD PTR [rsp]
	vmovdqa XMMWORD PTR [rsp+16], xmm0
	vmovdqa ymm3, YMMWORD PTR [rcx]
	add rsp, 72
	ret
`,
  flagged: [
    'spill32: vmovdqa YMMWORD PTR [rsp+0x20],ymm0',
    'frame64: vmovdqa64 zmm1,ZMMWORD PTR [rbp-0x80]',
    'frame64: vmovaps YMMWORD PTR [rbp-0x40],ymm2',
  ],
};

function checkStackMoveControl(target, dir) {
  const source = path.join(dir, 'stack-move-control.s');
  const object = path.join(dir, 'stack-move-control.o');
  fs.writeFileSync(source, stackMoveControl.source);
  run(target.tools.find((tool) => tool.endsWith('-as')), ['-o', object, source]);
  const found = misalignedStackMoves(run(target.objdump, ['-d', '-M', 'intel', '--no-show-raw-insn', object], { capture: true }));
  if (JSON.stringify(found) !== JSON.stringify(stackMoveControl.flagged)) {
    throw new Error(`the stack alignment check misjudges its control: it flags ${JSON.stringify(found)}, ` +
      `not ${JSON.stringify(stackMoveControl.flagged)}`);
  }
}

// Sections that make code run when a DLL is loaded: constructors and TLS
// callbacks. The runtime brings its own; the objects of this project must
// have none (nothing of ours runs at load but the export table's constant
// initialisation).
const loadTimeSections = /^(\.ctors|\.init_array|\.CRT\$X[CIL]|\.tls)/;

function checkWindowsObjects(target, buildDir) {
  const objects = [];
  const walk = (dir) => {
    for (const entry of fs.readdirSync(dir, { withFileTypes: true })) {
      const file = path.join(dir, entry.name);
      if (entry.isDirectory()) walk(file);
      else if (/\.(obj|a)$/.test(entry.name) && !file.includes(`${path.sep}host-tools${path.sep}`) &&
        !file.includes(`${path.sep}node-api${path.sep}`)) objects.push(file);
    }
  };
  walk(path.join(buildDir, 'CMakeFiles', 'addon.dir'));
  for (const entry of fs.readdirSync(buildDir)) if (/^libc25519_\w+\.a$/.test(entry)) objects.push(path.join(buildDir, entry));
  const dump = run(target.objdump, ['-h', ...objects], { capture: true });
  const offending = [...dump.matchAll(/^\s*\d+\s+(\S+)/gm)].map(([, name]) => name).filter((name) => loadTimeSections.test(name));
  if (offending.length) throw new Error(`code of this project would run at load: sections ${[...new Set(offending)].join(', ')}`);
}

// The Windows addon: its one export, what it imports, its hardening, no
// timestamp, and no misaligned stack move. `unstripped` is the linked file
// before strip, whose symbols locate the functions and the delay-import
// descriptor; its sections must equal the shipped file's.
function checkWindowsBinary(file, unstripped, target) {
  const image = readPe(file);
  const full = readPe(unstripped);
  const problems = [];
  if (image.machine !== 0x8664 || image.magic !== 0x20b) problems.push('not a PE32+ image for x86-64');
  if (!(image.characteristics & 0x2000)) problems.push('not a DLL');
  if (image.timestamp !== 0) problems.push(`a timestamp (${image.timestamp}) in the header`);
  // DYNAMIC_BASE, NX_COMPAT, HIGH_ENTROPY_VA.
  if ((image.dllCharacteristics & 0x160) !== 0x160) problems.push(`DllCharacteristics 0x${image.dllCharacteristics.toString(16)}`);
  if (JSON.stringify(image.exports) !== '["napi_register_module_v1"]') problems.push(`exports ${image.exports.join(', ')}`);
  const dlls = image.imports.map(({ dll }) => dll.toLowerCase());
  const foreign = dlls.filter((dll) => !target.systemDlls.includes(dll));
  if (foreign.length) problems.push(`imports from ${foreign.join(', ')}`);
  const same = (a, b) => a.name === b.name && a.rva === b.rva && a.raw.equals(b.raw);
  const kept = full.sections.filter((section) => section.raw.length && !section.name.startsWith('/'));
  if (!kept.every((section) => image.sections.some((other) => same(section, other)))) {
    problems.push('its sections differ from those of the linked file');
  }
  const symbols = symbolsOf(unstripped, full, target.tools.find((tool) => tool.endsWith('-nm')));
  const delayed = delayImports(unstripped, full, symbols);
  if (!hookIsSet(full, symbols)) problems.push('no delay-load hook: Node-API would bind to whatever node.exe the search finds');
  const { def_paths: defPaths } = require('node-api-headers');
  const nodeApi = new Set(Object.values(defPaths).flatMap((def) => fs.readFileSync(def, 'utf8').split(/\r?\n/)).map((line) => line.trim()));
  if (delayed.length !== 1 || delayed[0].dll.toLowerCase() !== 'node.exe') {
    problems.push(`delay-loads ${delayed.map(({ dll }) => dll).join(', ') || 'nothing'}, not node.exe alone`);
  } else if (!delayed[0].functions.every((name) => nodeApi.has(name))) {
    problems.push(`delay-loads from node.exe what Node-API lacks: ${delayed[0].functions.filter((name) => !nodeApi.has(name)).join(', ')}`);
  }
  const moves = misalignedStackMoves(run(target.objdump, ['-d', '-M', 'intel', '--no-show-raw-insn', unstripped], { capture: true }));
  if (moves.length) problems.push(`aligned vector moves on an unaligned stack:\n  ${moves.join('\n  ')}`);
  if (problems.length) throw new Error(`${file}: ${problems.join('; ')}`);
  return { dlls: image.imports.map(({ dll }) => dll), delayed: delayed[0] };
}

function buildWindows(target) {
  const buildDir = path.join(root, 'build-prebuild', target.platform);
  const { include_dir: nodeApiHeaders, def_paths: defPaths } = require('node-api-headers');
  const jobs = process.env.CMAKE_BUILD_PARALLEL_LEVEL ||
    String(typeof os.availableParallelism === 'function' ? os.availableParallelism() : os.cpus().length);
  run('cmake', [
    '-S', root, '-B', buildDir,
    ...(onPath('ninja') ? ['-G', 'Ninja'] : []),
    '-DCMAKE_BUILD_TYPE=Release', '-DC25519_TESTS=OFF', `-DNODE_API_HEADERS=${nodeApiHeaders}`,
    `-DC25519_NODE_API_DEFS=${Object.values(defPaths).join(';')}`,
    ...target.cmakeArgs,
  ]);
  run('cmake', ['--build', buildDir, '--parallel', jobs, '--target', 'addon']);
  checkWindowsObjects(target, buildDir);
  checkStackMoveControl(target, buildDir);
  const linked = path.join(buildDir, addonName);
  const out = path.join(prebuilds, target.platform, addonName);
  fs.mkdirSync(path.dirname(out), { recursive: true });
  // --preserve-dates keeps the link's zero timestamp: strip would write the
  // time of day into the header.
  run(target.strip, ['--strip-unneeded', '--preserve-dates', '-o', out, linked]);
  const { dlls, delayed } = checkWindowsBinary(out, linked, target);
  console.error(`prebuild ${path.relative(root, out)}: ${fs.statSync(out).size} bytes, imports ${dlls.join(' ')}, ` +
    `delay-loads ${delayed.functions.length} functions from ${delayed.dll}; no misaligned stack move`);
}

function main() {
  fs.rmSync(prebuilds, { recursive: true, force: true });
  if (process.argv.includes('--clean')) return;
  // Every platform that "os" and "cpu" of package.json name gets its
  // prebuild, or there is no package: a user there would find no binary.
  const manifest = JSON.parse(fs.readFileSync(path.join(root, 'package.json'), 'utf8'));
  const promised = manifest.os.flatMap((os) => manifest.cpu.map((cpu) => `${os}-${cpu}`))
    .filter((platform) => !withoutPrebuild.includes(platform));
  const unknown = promised.filter((platform) => platform !== windows.platform &&
    (!platform.startsWith('linux-') || !targets[platform.slice(6)]));
  if (unknown.length) throw new Error(`package.json promises ${unknown.join(', ')}, for which no prebuild is made`);
  if (process.platform !== 'linux' || (process.arch !== 'x64' && process.arch !== 'arm64')) {
    throw new Error(`the prebuilds for ${promised.join(', ')} are made on Linux on x86-64 (or arm64 for its own), ` +
      `not on ${process.platform}-${process.arch}`);
  }
  const option = (name) => (process.argv.includes(name) ? process.argv[process.argv.indexOf(name) + 1] : null);
  const only = option('--arch');
  const onlyPlatform = option('--platform');
  const wanted = Object.entries(targets).filter(([arch]) => (onlyPlatform ? `linux-${arch}` === onlyPlatform
    : only ? arch === only : promised.includes(`linux-${arch}`)));
  const withWindows = onlyPlatform ? onlyPlatform === windows.platform : !only && promised.includes(windows.platform);
  for (const [arch, target] of wanted) {
    // Debian's cross compiler runs on x86-64 hosts only.
    if (arch !== process.arch && process.arch !== 'x64') {
      throw new Error(`the prebuild for linux-${arch} is made on x86-64 or on ${arch} itself, not on ${process.arch}`);
    }
    const missing = missingTools(target);
    if (missing.length) {
      throw new Error(`no prebuild for linux-${arch}, which package.json promises: ${missing.join(', ')} not found on PATH`);
    }
  }
  if (withWindows) {
    // Debian's mingw-w64 runs on x86-64 hosts only.
    if (process.arch !== 'x64') throw new Error(`the prebuild for ${windows.platform} is made on x86-64, not on ${process.arch}`);
    const missing = missingTools(windows);
    if (missing.length) {
      throw new Error(`no prebuild for ${windows.platform}, which package.json promises: ${missing.join(', ')} not found on PATH`);
    }
  }
  for (const [arch, target] of wanted) build(arch, target);
  if (withWindows) buildWindows(windows);
}

if (require.main === module) {
  try {
    main();
  } catch (error) {
    fs.rmSync(prebuilds, { recursive: true, force: true });
    console.error(`prebuild failed: ${error.message}`);
    process.exit(1);
  }
}

module.exports = { windows, misalignedStackMoves, readPe, checkWindowsBinary };
