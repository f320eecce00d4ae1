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
//   node scripts/prebuild.js          build them all (Release, stripped)
//   node scripts/prebuild.js --platform win32-x64  only that one
//                                     (--arch arm64 says linux-arm64)
//   node scripts/prebuild.js --clean  remove prebuilds/ (postpack)
//
// Every platform that package.json promises ("os" × "cpu") is one of
// `targets`, whose addon the package carries, one of `sourceBuilds`, where
// the user builds the addon after installing (the loader says so), or one of
// `withoutPrebuild`, which npm admits but nothing here builds for. Packing
// fails when a promised prebuild cannot be made, naming the missing tool:
// the package has no install script, so a platform without its prebuild
// would have no binary at all until the user builds one. It fails as well
// for a promised platform that is in none of the lists.
// The Linux addons are linked without the C++ runtime (CMake's
// C25519_NO_RUNTIME), so that one binary serves glibc and musl: each is
// checked to have nothing in DT_NEEDED, immediate binding and NODELETE, no
// code run at load, no executable stack, one exported symbol, and as
// undefined symbols only napi_* and the C functions of allowedCSymbols,
// unversioned (readelf; the symbol versions with objdump -T as well).
// The Windows addon is checked for its one export, its imports (system DLLs,
// and Node-API delay-loaded from node.exe), and for aligned vector moves on a
// stack that its function has not realigned (checkWindowsBinary).
// The build trees stay in build-prebuild/ for the next run.
//
// scripts/reproducible.js builds each prebuild a second time, from the
// packed sources in another folder, with buildPrebuild.

const { spawnSync } = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');

const root = path.resolve(__dirname, '..');
const addonName = 'curve25519_signatures.node';
const prebuilds = path.join(root, 'prebuilds');

// The platforms whose addon the package carries, each with its tools, the
// Debian packages that bring them, and its check: for the ELF targets, the
// newest symbol version the addon may need (GLIBC 2.17 is the oldest glibc
// for aarch64 at all).
const targets = {
  'linux-x64': {
    compiler: 'g++', strip: 'strip', objdump: 'objdump', format: 'elf64-x86-64',
    debian: { 'g++': 'g++', strip: 'binutils', objdump: 'binutils' },
    cmakeArgs: ['-DCMAKE_CXX_COMPILER=g++', '-DC25519_NO_RUNTIME=ON'],
    limits: { GLIBC: '2.14', GLIBCXX: '3.4', CXXABI: '1.3.9' },
    check: checkLinuxBinary,
  },
  'linux-arm64': {
    compiler: 'aarch64-linux-gnu-g++', strip: 'aarch64-linux-gnu-strip', objdump: 'aarch64-linux-gnu-objdump',
    format: 'elf64-littleaarch64',
    debian: {
      'aarch64-linux-gnu-g++': 'g++-aarch64-linux-gnu',
      'aarch64-linux-gnu-strip': 'binutils-aarch64-linux-gnu',
      'aarch64-linux-gnu-objdump': 'binutils-aarch64-linux-gnu',
    },
    cmakeArgs: (source) => [`-DCMAKE_TOOLCHAIN_FILE=${path.join(source, 'cmake', 'aarch64-linux-gnu.cmake')}`,
      '-DC25519_NO_RUNTIME=ON'],
    limits: { GLIBC: '2.17', GLIBCXX: '3.4', CXXABI: '1.3.9' },
    check: checkLinuxBinary,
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
  cmakeArgs: (source) => [`-DCMAKE_TOOLCHAIN_FILE=${path.join(source, 'cmake', 'x86_64-w64-mingw32.cmake')}`],
  // What the addon may import besides Node-API: the C runtime and the
  // kernel, both in every Windows.
  systemDlls: ['kernel32.dll', 'msvcrt.dll'],
};
targets[windows.platform] = windows;

// Platforms that "os" and "cpu" admit but that get no prebuild: the loader
// there finds no binary and names the source build.
const withoutPrebuild = ['win32-arm64'];

// On an aarch64 host the arm64 addon is the native one.
if (process.arch === 'arm64') {
  Object.assign(targets['linux-arm64'], {
    compiler: 'g++', strip: 'strip', objdump: 'objdump', debian: targets['linux-x64'].debian,
    cmakeArgs: targets['linux-x64'].cmakeArgs,
  });
}

// The platforms that package.json lets install and that build the addon
// from the sources (npx curve25519-signatures-build): no binary that
// nothing here has loaded goes into the package. scripts/macos-check.js
// compiles and links the macOS addon in CI; nothing runs it.
const sourceBuilds = ['darwin-x64', 'darwin-arm64'];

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

// The C functions a Linux addon may leave undefined: each one exported by
// glibc and by musl, under the same name and unversioned in musl (glibc's
// loader binds an unversioned reference to the default version).
const allowedCSymbols = ['abort', 'fflush', 'fprintf', 'free', 'malloc', 'memcmp', 'memcpy', 'memmove', 'memset',
  'sched_yield', 'stderr', 'strcmp', 'strlen'];

// The dynamic section, stack header and symbols of a Linux addon, with
// readelf (which reads any ELF machine): the problems found, none when it
// loads alike under glibc and musl and keeps the link's promises.
function linkageProblems(file) {
  const dynamic = run('readelf', ['-d', '-W', file], { capture: true });
  const problems = [];
  const needed = [...dynamic.matchAll(/\(NEEDED\)\s+Shared library: \[(.*)\]/g)].map(([, name]) => name);
  if (needed.length) problems.push(`DT_NEEDED names ${needed.join(', ')}`);
  if (!/\(FLAGS\)\s+.*\bBIND_NOW\b/.test(dynamic)) problems.push('no BIND_NOW in FLAGS');
  const flags1 = dynamic.match(/\(FLAGS_1\)\s+Flags:(.*)/)?.[1] ?? '';
  for (const flag of ['NOW', 'NODELETE']) if (!flags1.split(/\s+/).includes(flag)) problems.push(`no ${flag} in FLAGS_1`);
  const atLoad = [...dynamic.matchAll(/\((INIT|INIT_ARRAY|PREINIT_ARRAY)\)/g)].map(([, tag]) => tag);
  if (atLoad.length) problems.push(`code runs at load (${atLoad.join(', ')})`);
  const stack = run('readelf', ['-l', '-W', file], { capture: true }).match(/^\s*GNU_STACK\s.*\s(RWE?)\s+0x\w+$/m)?.[1];
  if (stack !== 'RW') problems.push(stack ? 'an executable stack (GNU_STACK RWE)' : 'no GNU_STACK header');
  const symbols = run('readelf', ['--dyn-syms', '-W', file], { capture: true }).split('\n')
    .map((line) => line.trim().split(/\s+/))
    .filter((fields) => /^\d+:$/.test(fields[0]) && fields.length >= 8)
    .map(([, , , type, bind, , ndx, name]) => ({ type, bind, undefined: ndx === 'UND', name }));
  const versioned = symbols.filter(({ name }) => name.includes('@')).map(({ name }) => name);
  if (versioned.length) problems.push(`versioned symbols: ${versioned.join(', ')}`);
  const foreign = symbols.filter((symbol) => symbol.undefined && symbol.name &&
    !/^napi_\w+$/.test(symbol.name) && !allowedCSymbols.includes(symbol.name)).map(({ name }) => name);
  if (foreign.length) problems.push(`undefined symbols besides napi_* and the C functions allowed: ${foreign.join(', ')}`);
  const exported = symbols.filter((symbol) => !symbol.undefined && symbol.bind !== 'LOCAL').map(({ name }) => name);
  if (exported.join() !== 'napi_register_module_v1') problems.push(`exports ${exported.join(', ') || 'nothing'}, not napi_register_module_v1 alone`);
  return problems;
}

// The symbol versions a Linux addon needs, checked against the target's
// limits, and its linkage.
function checkLinuxBinary(file, target) {
  const dump = run(target.objdump, ['-T', '-f', file], { capture: true });
  if (!dump.includes(`file format ${target.format}`)) throw new Error(`${file} is not ${target.format}`);
  const versions = [...new Set(dump.match(/\b(GLIBC|GLIBCXX|CXXABI)_[0-9.]+/g) ?? [])];
  const tooNew = versions.filter((entry) => {
    const [name, version] = entry.split('_');
    return newer(version, target.limits[name]);
  });
  if (tooNew.length) throw new Error(`${file} needs ${tooNew.join(', ')}, newer than the limits ${JSON.stringify(target.limits)}`);
  const problems = linkageProblems(file);
  if (problems.length) throw new Error(`${file}: ${problems.join('; ')}`);
  return versions.sort();
}

// Builds the prebuild of a platform from the sources in `source` (this
// repository, or the packed sources elsewhere), in `buildDir`, stripped into
// `out`, and checks it.
function buildPrebuild(platform, {
  source = root, buildDir = path.join(root, 'build-prebuild', platform),
  out = path.join(prebuilds, platform, addonName),
} = {}) {
  const target = targets[platform];
  if (target === windows) return buildWindows(target, { source, buildDir, out });
  const { include_dir: nodeApiHeaders } = require('node-api-headers');
  const jobs = process.env.CMAKE_BUILD_PARALLEL_LEVEL ||
    String(typeof os.availableParallelism === 'function' ? os.availableParallelism() : os.cpus().length);
  const cmakeArgs = typeof target.cmakeArgs === 'function' ? target.cmakeArgs(source) : target.cmakeArgs;
  run('cmake', [
    '-S', source, '-B', buildDir,
    ...(onPath('ninja') ? ['-G', 'Ninja'] : []),
    '-DCMAKE_BUILD_TYPE=Release', '-DC25519_TESTS=OFF', `-DNODE_API_HEADERS=${nodeApiHeaders}`,
    ...cmakeArgs,
  ]);
  run('cmake', ['--build', buildDir, '--parallel', jobs, '--target', 'addon']);
  fs.mkdirSync(path.dirname(out), { recursive: true });
  run(target.strip, ['--strip-unneeded', '-o', out, path.join(buildDir, addonName)]);
  const needs = target.check(out, target);
  const shown = out.startsWith(root + path.sep) ? path.relative(root, out) : out;
  console.error(`prebuild ${shown}: ${fs.statSync(out).size} bytes, needs ${needs.join(' ') || 'no symbol versions'}`);
  return out;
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

function buildWindows(target, { source, buildDir, out }) {
  const { include_dir: nodeApiHeaders, def_paths: defPaths } = require('node-api-headers');
  const jobs = process.env.CMAKE_BUILD_PARALLEL_LEVEL ||
    String(typeof os.availableParallelism === 'function' ? os.availableParallelism() : os.cpus().length);
  run('cmake', [
    '-S', source, '-B', buildDir,
    ...(onPath('ninja') ? ['-G', 'Ninja'] : []),
    '-DCMAKE_BUILD_TYPE=Release', '-DC25519_TESTS=OFF', `-DNODE_API_HEADERS=${nodeApiHeaders}`,
    `-DC25519_NODE_API_DEFS=${Object.values(defPaths).join(';')}`,
    ...target.cmakeArgs(source),
  ]);
  run('cmake', ['--build', buildDir, '--parallel', jobs, '--target', 'addon']);
  checkWindowsObjects(target, buildDir);
  checkStackMoveControl(target, buildDir);
  const linked = path.join(buildDir, addonName);
  fs.mkdirSync(path.dirname(out), { recursive: true });
  // --preserve-dates keeps the link's zero timestamp: strip would write the
  // time of day into the header.
  run(target.strip, ['--strip-unneeded', '--preserve-dates', '-o', out, linked]);
  const { dlls, delayed } = checkWindowsBinary(out, linked, target);
  const shown = out.startsWith(root + path.sep) ? path.relative(root, out) : out;
  console.error(`prebuild ${shown}: ${fs.statSync(out).size} bytes, imports ${dlls.join(' ')}, ` +
    `delay-loads ${delayed.functions.length} functions from ${delayed.dll}; no misaligned stack move`);
  return out;
}

function main() {
  fs.rmSync(prebuilds, { recursive: true, force: true });
  if (process.argv.includes('--clean')) return;
  // Every platform that "os" and "cpu" of package.json name gets its
  // prebuild or is a known source build, or there is no package: a user
  // there would find no binary and no way to make one.
  const manifest = JSON.parse(fs.readFileSync(path.join(root, 'package.json'), 'utf8'));
  const promised = manifest.os.flatMap((os) => manifest.cpu.map((cpu) => `${os}-${cpu}`))
    .filter((platform) => !withoutPrebuild.includes(platform));
  const unknown = promised.filter((platform) => !targets[platform] && !sourceBuilds.includes(platform));
  if (unknown.length) {
    throw new Error(`package.json promises ${unknown.join(', ')}, for which no prebuild is made and no source build is known`);
  }
  const binaries = promised.filter((platform) => targets[platform]);
  if (process.platform !== 'linux' || (process.arch !== 'x64' && process.arch !== 'arm64')) {
    throw new Error(`the prebuilds for ${binaries.join(', ')} are made on Linux on x86-64 (or arm64 for its own), ` +
      `not on ${process.platform}-${process.arch}`);
  }
  const option = (name) => (process.argv.includes(name) ? process.argv[process.argv.indexOf(name) + 1] : null);
  const only = option('--platform') ?? (option('--arch') ? `linux-${option('--arch')}` : null);
  if (only && !targets[only]) throw new Error(`no prebuild is made for ${only}`);
  const wanted = Object.entries(targets).filter(([platform]) => (only ? platform === only : binaries.includes(platform)));
  for (const [platform, target] of wanted) {
    // Debian's cross compilers run on x86-64 hosts only.
    const arch = platform.slice(platform.indexOf('-') + 1);
    if (arch !== process.arch && process.arch !== 'x64') {
      throw new Error(`the prebuild for ${platform} is made on x86-64 or on ${arch} itself, not on ${process.arch}`);
    }
    const missing = missingTools(target);
    if (missing.length) {
      throw new Error(`no prebuild for ${platform}, which package.json promises: ${missing.join(', ')} not found on PATH`);
    }
  }
  for (const [platform] of wanted) buildPrebuild(platform);
  const fromSources = promised.filter((platform) => sourceBuilds.includes(platform));
  if (fromSources.length && !only) console.error(`no prebuild for ${fromSources.join(', ')}: built from the sources there`);
}

// The lists, for the pack check (which installs the package on each
// platform that npm should let install it); the builds and checks, for the
// reproducibility check, the hosts check, the Windows check and the tests.
module.exports = {
  targets, sourceBuilds, withoutPrebuild, binaryPlatforms: Object.keys(targets), buildPrebuild, missingTools,
  linkageProblems, allowedCSymbols, windows, misalignedStackMoves, readPe, checkWindowsBinary,
};

if (require.main === module) {
  try {
    main();
  } catch (error) {
    fs.rmSync(prebuilds, { recursive: true, force: true });
    console.error(`prebuild failed: ${error.message}`);
    process.exit(1);
  }
}

