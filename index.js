'use strict';
// The package entry. It loads the addon built here from the sources
// (build/), when there is one, else the prebuilt addon for this platform
// and processor, and returns the addon's own exports object.
//
// When none loads, the error tells the two cases apart:
//  - no binary for this platform: code MODULE_NOT_FOUND, and the advice to
//    build one from the sources;
//  - a binary is here but could not be loaded: the host's code (for Node
//    ERR_DLOPEN_FAILED, or ERR_DLOPEN_DISABLED under the permission model),
//    and why, as far as the host's message tells it.
// Either way the first error of the host is the `cause`, unchanged.

const fs = require('node:fs');
const path = require('node:path');

const file = 'curve25519_signatures.node';
const platform = `${process.platform}-${process.arch}`;
const buildCommand = 'npx curve25519-signatures-build';
// The Linux prebuilds need no C++ runtime and name no C library; these are
// tested under musl as well as glibc. Under musl, a prebuild tested under
// glibc only that does not load counts as none: the source build is the way.
const muslPrebuilds = ['linux-x64'];

// The C library of this process, from the shared objects mapped into it:
// 'glibc', 'musl', or null when that cannot be read. Asked only when a
// prebuild does not load.
function libc() {
  if (process.platform !== 'linux') return null;
  try {
    const maps = fs.readFileSync('/proc/self/maps', 'utf8');
    // Alpine maps /lib/ld-musl-<arch>.so.1, Debian's musl its libc.so.
    if (/\/ld-musl-[\w-]+\.so\.1$|-linux-musl\/libc\.so$/m.test(maps)) return 'musl';
    if (/\/libc\.so\.6$/m.test(maps)) return 'glibc';
  } catch {
    // not readable here (a permission model, no /proc)
  }
  return null;
}

// Whether a file is there, as far as this process may look (Deno without
// --allow-read throws).
function exists(candidate) {
  try {
    return fs.existsSync(candidate);
  } catch {
    return false;
  }
}

const candidates = [
  path.join(__dirname, 'build', file),
  path.join(__dirname, 'prebuilds', platform, file),
];

// What a host's error says about a binary that is there and does not load.
function why(error) {
  const message = String(error?.message);
  if (error?.code === 'ERR_DLOPEN_DISABLED' || error?.code === 'ERR_ACCESS_DENIED' || error?.name === 'NotCapable' ||
      /--allow-ffi|--allow-addons/.test(message)) {
    return 'the permission model forbids native addons (Node: --allow-addons; Deno: --allow-ffi)';
  }
  if (/GLIBC_[\d.]+' not found|GLIBCXX_[\d.]+' not found|ld-linux|ld-musl|libc\.musl|libc\.so/.test(message)) {
    return 'it was built for another C library than this system\'s (glibc or musl), or for a newer one';
  }
  // Windows gives the system's text for the error (Wine has texts of its
  // own): ERROR_PROC_NOT_FOUND, ERROR_MOD_NOT_FOUND, ERROR_BAD_EXE_FORMAT.
  if (/undefined symbol|symbol not found|The specified procedure could not be found|^Procedure not found/i.test(message)) {
    return 'a symbol it needs is missing from the host or the system\'s libraries';
  }
  if (/The specified module could not be found|^Module not found/i.test(message)) {
    return 'a DLL it needs is missing from this system';
  }
  if (/invalid ELF header|file too short|wrong ELF class|ELF file|Exec format|is not a valid Win32 application|Bad EXE format/i.test(message)) {
    return 'the file is damaged or built for another processor';
  }
  return 'the host refused it';
}

function load() {
  const found = [];
  const absent = [];
  for (const candidate of candidates) {
    try {
      return require(candidate);
    } catch (error) {
      // Not there is the ordinary case; a binary that is there and fails
      // counts only if no other candidate loads.
      if (error?.code === 'MODULE_NOT_FOUND' && !exists(candidate)) absent.push({ candidate, error });
      else found.push({ candidate, error });
    }
  }
  // A prebuild tested under glibc only, failing under musl, counts as none.
  const musl = found.length > 0 && found.every(({ candidate }) => candidate === candidates[1]) &&
    !muslPrebuilds.includes(platform) && libc() === 'musl';
  if (found.length === 0 || musl) {
    const error = new Error(
      `curve25519-signatures: no binary for ${platform}${musl ? ' (musl)' : ''}: ` +
      'the package has no prebuilt addon for it and none was built here\n' +
      `${absent.map(({ candidate }) => `  ${candidate}: not found`).join('\n')}\n` +
      `${musl ? `  ${candidates[1]}: tested under glibc only, and does not load here: ` +
        `${String(found[0].error?.message).split('\n')[0]}\n` : ''}` +
      `Build it from the sources with \`${buildCommand}\` in your project ` +
      '(needs cmake, make or Ninja and a C++20 compiler; see docs/install.md).',
      { cause: musl ? found[0].error : absent[0]?.error });
    error.code = 'MODULE_NOT_FOUND';
    throw error;
  }
  const [first] = found;
  const error = new Error(
    `curve25519-signatures: a binary for ${platform} is here but could not be loaded: ${why(first.error)}\n` +
    `${found.map(({ candidate, error: e }) => `  ${candidate}: ${String(e?.message).split(/\r?\n/)[0]}`).join('\n')}`,
    { cause: first.error });
  error.code = first.error?.code ?? 'ERR_DLOPEN_FAILED';
  throw error;
}

module.exports = load();
