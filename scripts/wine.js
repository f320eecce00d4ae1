'use strict';
// Windows x64 programs under Debian's Wine (wine64), for the checks that run
// the Windows builds here (scripts/windows.js) and any other that needs a
// Windows process.
//
//   const wine = require('./wine');
//   wine.missing()   what is missing to run a program, one line each
//                    naming its Debian package ([] when nothing is)
//   wine.prefix()    the WINEPREFIX: made once, in the cache beside the
//                    packages of cached-package.js, and reused
//   wine.run(exe, args, { cwd, env, input, timeout })
//                    runs exe (a path here; Wine maps / to Z:) and returns
//                    { status, signal, stdout, stderr }
//
// Output goes through files, never pipes: Node for Windows under Wine cannot
// write to a pipe (console.log fails with EBADF), and Wine's own background
// processes would hold a pipe open after the program ends. `input` names a
// file for the program's standard input. WINEDEBUG=-all keeps Wine's
// messages out of stderr; a crash still says "wine: Unhandled ..." and ends
// the program at once.

const { spawnSync } = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { cacheRoot } = require('./cached-package');

// Debian installs the 64-bit loader off PATH.
const loaders = ['/usr/lib/wine/wine64', '/usr/bin/wine64'];
const loader = () => loaders.find((file) => fs.existsSync(file)) ?? null;

function missing() {
  return loader() ? [] : ['wine64 not found (Debian package: wine64)'];
}

// This process's environment for Wine: no messages of its own, and no
// display, where a crash could open a window.
function environment(extra = {}) {
  const env = { ...process.env, WINEDEBUG: '-all', ...extra };
  delete env.DISPLAY;
  delete env.WAYLAND_DISPLAY;
  return env;
}

function spawn(command, args, options) {
  const result = spawnSync(command, args, options);
  if (result.error) throw new Error(`${command} ${args.join(' ')}: ${result.error.message}`);
  return result;
}

// The Wine version, part of the prefix's name: another Wine makes its own.
function version() {
  const result = spawn(loader(), ['--version'], { encoding: 'utf8', env: environment() });
  return result.stdout.trim().split(/\s+/)[0].replace(/^wine-/, '').replace(/[^\w.-]+/g, '_');
}

let made = null;

// How the prefix is made, part of its name: Windows 10 as the version (Node
// 20 and 22 refuse anything before 8.1), and no debugger for a program that
// crashes (Wine would start winedbg, which waits for a click where there is
// a display). Mono and Gecko are not installed (no .NET, no HTML).
const recipe = [
  ['wineboot', '--init'],
  ['winecfg', '-v', 'win10'],
  ['reg', 'add', 'HKLM\\Software\\Microsoft\\Windows NT\\CurrentVersion\\AeDebug', '/v', 'Debugger', '/t', 'REG_SZ', '/d', '', '/f'],
];

// The prefix, made in a folder of its own and renamed into place once its
// server has stopped, so that checks that start at the same time never share
// a half-made one.
function prefix() {
  if (made) return made;
  const wine = loader();
  if (!wine) throw new Error(`cannot run Windows programs: ${missing().join(', ')}`);
  const dir = path.join(cacheRoot, `wine-prefix-${version()}-win10-nodebugger`);
  if (!fs.existsSync(path.join(dir, 'system.reg'))) {
    const partial = `${dir}.partial-${process.pid}`;
    fs.rmSync(partial, { recursive: true, force: true });
    fs.mkdirSync(partial, { recursive: true });
    const env = { ...environment(), WINEPREFIX: partial, WINEDLLOVERRIDES: 'mscoree,mshtml=' };
    const options = { env, stdio: 'ignore' };
    for (const args of recipe) {
      const result = spawn(wine, args, options);
      if (result.status !== 0) throw new Error(`wine64 ${args.join(' ')} exited with ${result.status ?? result.signal}`);
    }
    spawn(path.join(path.dirname(wine), 'wineserver'), ['--wait'], options);
    try {
      fs.renameSync(partial, dir);
    } catch (error) {
      // Another check made it meanwhile.
      fs.rmSync(partial, { recursive: true, force: true });
      if (!fs.existsSync(path.join(dir, 'system.reg'))) throw error;
    }
  }
  made = dir;
  return dir;
}

function run(exe, args = [], { cwd = process.cwd(), env = {}, input = null, timeout = 0 } = {}) {
  const scratch = fs.mkdtempSync(path.join(os.tmpdir(), 'wine-run-'));
  const out = path.join(scratch, 'stdout');
  const err = path.join(scratch, 'stderr');
  const fds = [input ? fs.openSync(input, 'r') : 'ignore', fs.openSync(out, 'w'), fs.openSync(err, 'w')];
  try {
    const result = spawn(loader(), [exe, ...args], {
      cwd, stdio: fds, timeout, env: environment({ ...env, WINEPREFIX: prefix() }),
    });
    return {
      status: result.status,
      signal: result.signal,
      stdout: fs.readFileSync(out, 'utf8'),
      stderr: fs.readFileSync(err, 'utf8'),
    };
  } finally {
    for (const fd of fds) if (typeof fd === 'number') fs.closeSync(fd);
    fs.rmSync(scratch, { recursive: true, force: true });
  }
}

module.exports = { missing, prefix, run };
