#!/usr/bin/env node
'use strict';
// Fails when an entry of the fuzz build's ignore lists matches nothing in the
// build it steers. The lists name functions by mangled name and files by
// path; a renamed function or a moved file leaves an entry that clang accepts
// in silence and that spares nothing, while the code it meant goes back to
// being instrumented. So every `fun:` pattern must match a function defined
// in the objects the list applies to, and every `src:` pattern a source file
// compiled into them:
//
// - fuzz/coverage_ignore.txt and fuzz/asan_ignore.txt go to every object
//   (scripts/fuzz.sh's CMAKE_CXX_FLAGS): functions of the three fuzz targets
//   as linked, sources of every compile command;
// - fuzz/sanitizer_ignore.txt goes to the fuzz targets' own sources
//   (CMakeLists.txt): functions and sources of their objects only.
//
// The patterns are read as clang 14 reads them (special case lists: `*` for
// any run of characters, the whole name matched); an entry that uses other
// wildcard or regular-expression syntax, or another kind than fun: and src:,
// is refused rather than left unchecked. As a negative control, a bogus
// fun: and a bogus src: entry must be reported as matching nothing.
//
//   node scripts/check-ignore-lists.js BUILD   (scripts/fuzz.sh: build-fuzz)

const { spawnSync } = require('node:child_process');
const fs = require('node:fs');
const path = require('node:path');

const root = path.resolve(__dirname, '..');
const build = path.resolve(process.argv[2] || path.join(root, 'build-fuzz'));
const targets = ['fuzz_verify', 'fuzz_sign', 'fuzz_arith'];

function fail(message) {
  console.error(`check-ignore-lists: ${message}`);
  process.exit(1);
}

// Functions defined in a file (mangled names), from nm.
function functionsOf(file) {
  const result = spawnSync('nm', ['--defined-only', '-P', file], { encoding: 'utf8', maxBuffer: 1 << 28 });
  if (result.error || result.status !== 0) fail(`nm ${file}: ${result.error?.message ?? result.stderr.trim()}`);
  const names = [];
  for (const line of result.stdout.split('\n')) {
    const [name, type] = line.split(' ');
    if (type && 'TtWw'.includes(type)) names.push(name);
  }
  return names;
}

function objectsUnder(dir) {
  const out = [];
  for (const entry of fs.readdirSync(dir, { withFileTypes: true })) {
    const full = path.join(dir, entry.name);
    if (entry.isDirectory()) out.push(...objectsUnder(full));
    else if (entry.name.endsWith('.o')) out.push(full);
  }
  return out;
}

// The build's compile commands: source file and object of each.
function compileCommands() {
  const file = path.join(build, 'compile_commands.json');
  if (!fs.existsSync(file)) fail(`${file} is missing (configure with -DCMAKE_EXPORT_COMPILE_COMMANDS=ON)`);
  return JSON.parse(fs.readFileSync(file, 'utf8')).map((c) => {
    // "output" where the generator writes it (Ninja), else the -o of the command.
    const output = c.output ?? /\s-o\s+(\S+)/.exec(c.command ?? '')?.[1];
    if (!output) fail(`${file}: no object for ${c.file}`);
    return { source: path.resolve(c.directory, c.file), object: path.resolve(c.directory, output) };
  });
}

// One entry of a special case list as a regular expression over whole names.
function patternRegExp(pattern) {
  if (/[?[\]\\{}()+|^$]/.test(pattern)) return null;
  return new RegExp(`^${pattern.replace(/[.]/g, '\\.').replace(/\*/g, '.*')}$`);
}

// The entries of a list: [{line, kind, pattern}], sections and comments left out.
function entriesOf(file, text = fs.readFileSync(file, 'utf8')) {
  const entries = [];
  text.split('\n').forEach((raw, i) => {
    const line = raw.trim();
    if (line === '' || line.startsWith('#') || /^\[.*\]$/.test(line)) return;
    const match = /^([a-z]+):(.+?)(=[a-z]+)?$/.exec(line);
    if (!match) fail(`${file}:${i + 1}: not an entry: ${line}`);
    entries.push({ line: i + 1, kind: match[1], pattern: match[2] });
  });
  return entries;
}

// The entries that match nothing, as "file:line: entry" texts.
function deadEntries(file, entries, scope) {
  const dead = [];
  for (const { line, kind, pattern } of entries) {
    const where = `${path.relative(root, file)}:${line}: ${kind}:${pattern}`;
    const names = { fun: scope.functions, src: scope.sources }[kind];
    if (!names) fail(`${where}: only fun: and src: entries are checked; another kind needs a check here`);
    const re = patternRegExp(pattern);
    if (!re) fail(`${where}: only '*' as a wildcard is checked; other pattern syntax needs a check here`);
    if (!names.some((name) => re.test(name))) dead.push(where);
  }
  return dead;
}

const commands = compileCommands();
const binaries = targets.map((t) => path.join(build, t));
for (const b of binaries) if (!fs.existsSync(b)) fail(`${b} is missing: build the fuzz targets first`);
const targetDirs = targets.map((t) => path.join(build, 'CMakeFiles', `${t}.dir`) + path.sep);
const ownCommands = commands.filter((c) => targetDirs.some((d) => c.object.startsWith(d)));
const ownObjects = targetDirs.flatMap((d) => objectsUnder(d));
if (ownCommands.length === 0 || ownObjects.length === 0) fail(`no objects of ${targets.join(', ')} in ${build}`);

const everything = {
  functions: [...new Set(binaries.flatMap(functionsOf))],
  sources: commands.map((c) => c.source),
};
const harnesses = {
  functions: [...new Set(ownObjects.flatMap(functionsOf))],
  sources: ownCommands.map((c) => c.source),
};
const lists = [
  ['fuzz/coverage_ignore.txt', everything],
  ['fuzz/asan_ignore.txt', everything],
  ['fuzz/sanitizer_ignore.txt', harnesses],
];

const dead = [];
const counts = [];
for (const [name, scope] of lists) {
  const file = path.join(root, name);
  const entries = entriesOf(file);
  dead.push(...deadEntries(file, entries, scope));
  counts.push(`${path.basename(name)} ${entries.length}`);
}

// The control: entries that match nothing must be reported as such.
const control = path.join(root, 'fuzz', 'control');
const bogus = entriesOf(control, 'fun:_ZN6c2551920noSuchFunctionAnyway*\nsrc:*/no/such/file.cpp\n');
for (const scope of [everything, harnesses]) {
  if (deadEntries(control, bogus, scope).length !== bogus.length) fail('the control: a bogus entry was found to match');
}

if (dead.length > 0) {
  fail(`entries that match nothing in ${path.relative(root, build) || build} (rename or remove them):\n  ${dead.join('\n  ')}`);
}
console.log(`check-ignore-lists: every entry matches (${counts.join(', ')}); control: bogus fun: and src: entries are reported`);
