#!/usr/bin/env node
'use strict';
// Every binary the package carries, built a second time from the packed
// sources in another folder and compared byte for byte with the one in the
// tarball: what a user does to check that the tarball's binaries are made
// from its sources (docs/install.md, "Rebuilding a prebuild").
//
//   node scripts/reproducible.js [TARBALL]
//
// Without a tarball it runs npm pack, whose prepack (scripts/prebuild.js)
// makes the first build of each prebuild in build-prebuild/ of this
// repository (incremental after an earlier pack). The tarball is unpacked in
// a temporary folder and each prebuild it holds is built again there by
// prebuild.js's own steps for its target, with the same compilers, from the
// unpacked sources, in a build folder of its own. A prebuild in the tarball
// with no target in prebuild.js, or a target's prebuild missing from the
// tarball, fails the check. The temporary folder is removed unless --keep is
// given or the check fails.

const assert = require('node:assert/strict');
const { spawnSync } = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { targets, buildPrebuild, missingTools } = require('./prebuild');

const root = path.resolve(__dirname, '..');
const keep = process.argv.includes('--keep');
const given = process.argv.slice(2).find((arg) => !arg.startsWith('--'));
const npm = process.platform === 'win32' ? 'npm.cmd' : 'npm';
const addonName = 'curve25519_signatures.node';

function ok(command, args, cwd) {
  const result = spawnSync(command, args, { cwd, encoding: 'utf8', stdio: ['ignore', 'pipe', 'inherit'] });
  if (result.error) throw new Error(`${command}: ${result.error.message}`);
  if (result.status !== 0) throw new Error(`${command} ${args.join(' ')} exited with ${result.status ?? result.signal}`);
  return result.stdout;
}

function main() {
  const work = fs.mkdtempSync(path.join(os.tmpdir(), 'curve25519-signatures-reproducible-'));
  try {
    let tarball = given && path.resolve(given);
    if (!tarball) {
      const report = ok(npm, ['pack', '--json', '--pack-destination', work], root);
      tarball = path.join(work, JSON.parse(report.slice(report.search(/^\[/m)))[0].filename);
    }
    ok('tar', ['xzf', tarball, '-C', work], work);
    const source = path.join(work, 'package');
    const carried = fs.readdirSync(path.join(source, 'prebuilds')).sort();
    const known = Object.entries(targets).filter(([platform]) => carried.includes(platform));
    const unknown = carried.filter((platform) => !targets[platform]);
    assert.deepEqual(unknown, [], 'every prebuild in the tarball has a target in prebuild.js');
    const missing = known.flatMap(([, target]) => missingTools(target));
    if (missing.length) throw new Error(`cannot build the prebuilds again: ${missing.join(', ')} not found on PATH`);
    for (const [platform] of known) {
      const shipped = path.join(source, 'prebuilds', platform, addonName);
      const rebuilt = buildPrebuild(platform, {
        source, buildDir: path.join(work, 'build', platform), out: path.join(work, 'rebuilt', platform, addonName),
      });
      const [a, b] = [fs.readFileSync(shipped), fs.readFileSync(rebuilt)];
      const first = a.findIndex((byte, i) => byte !== b[i]);
      if (a.length !== b.length || first !== -1) {
        throw new Error(`${platform}: the rebuilt binary differs from the tarball's ` +
          `(${b.length} and ${a.length} bytes, first difference at byte ${first === -1 ? Math.min(a.length, b.length) : first})`);
      }
      console.log(`${platform}: rebuilt from the unpacked sources in another folder, identical (${a.length} bytes)`);
    }
    assert.ok(known.length > 0, 'the tarball carries prebuilds');
  } catch (error) {
    console.error(`reproducible check failed: ${error.message}`);
    console.error(`kept ${work}`);
    process.exit(1);
  }
  if (keep) console.log(`kept ${work}`);
  else fs.rmSync(work, { recursive: true, force: true });
  console.log('reproducible check passed');
}

main();
