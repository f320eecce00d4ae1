'use strict';
// The examples run as a user runs them, and what they print is a signature
// that checks out independently: with the sign bit cleared it is an Ed25519
// signature, which Node's crypto verifies under the Edwards form of the
// printed X25519 public key.

const assert = require('node:assert/strict');
const { spawnSync } = require('node:child_process');
const crypto = require('node:crypto');
const fs = require('node:fs');
const path = require('node:path');
const { test } = require('node:test');
const { addon, packageRoot, edwardsEncoding, ed25519Key } = require('./support');

function runExample(file) {
  const child = spawnSync(process.execPath, [path.join('examples', file)], { cwd: packageRoot, encoding: 'utf8' });
  assert.equal(child.status, 0, `${file} exits with 0:\n${child.stdout}${child.stderr}`);
  assert.equal(child.stderr, '');
  const lines = child.stdout.trimEnd().split('\n');
  const field = (name) => {
    const line = lines.find((l) => l.startsWith(`${name}: `));
    assert.ok(line, `${file} prints the ${name}`);
    return line.slice(name.length + 2);
  };
  return {
    publicKey: Buffer.from(field('public key'), 'hex'),
    message: Buffer.from(field('message'), 'utf8'),
    signature: Buffer.from(field('signature'), 'hex'),
    checks: lines.filter((l) => /^(ok|FAILED): /.test(l)),
  };
}

for (const file of ['sign-verify.js', 'sign-verify.mjs']) {
  test(`node examples/${file} prints a signature that verifies`, () => {
    const { publicKey, message, signature, checks } = runExample(file);
    assert.equal(publicKey.length, 32);
    assert.equal(signature.length, 64);
    assert.ok(checks.length > 0);
    assert.deepEqual(checks.filter((l) => l.startsWith('FAILED')), []);

    assert.equal(addon.verify(publicKey, message, signature), true);
    const plain = Buffer.from(signature);
    plain[63] &= 0x7f;
    const edwardsKey = ed25519Key(edwardsEncoding(publicKey, signature[63] >> 7));
    assert.equal(crypto.verify(null, message, edwardsKey, plain), true);
  });
}

// The README shows these files in full, so its snippets run as written; each
// must run and print what its comments say.
const readme = fs.readFileSync(path.join(packageRoot, 'README.md'), 'utf8');
const shown = [
  { file: 'quick-start.js', output: 'true\nfalse\n' },
  { file: 'quick-start.mjs', output: 'true\nfalse\n' },
  { file: 'interoperability.js', output: /^(ok: .*\n){5}$/ },
  { file: 'worker-pool.js', output: 'true true true false true true true true\n' },
  { file: 'verify-worker.js', output: null },
];
for (const { file, output } of shown) {
  test(`the README shows examples/${file} as it is${output === null ? '' : ', and it runs'}`, () => {
    const text = fs.readFileSync(path.join(packageRoot, 'examples', file), 'utf8');
    assert.ok(readme.includes(`\`\`\`js\n${text}\`\`\``), `README.md holds examples/${file} in a js block`);
    if (output === null) return;
    // The ExperimentalWarning of Web Crypto's X25519 on older Node versions
    // is allowed on stderr, nothing else.
    const child = spawnSync(process.execPath, [path.join('examples', file)], { cwd: packageRoot, encoding: 'utf8' });
    assert.equal(child.status, 0, child.stderr);
    assert.equal(child.stderr.replace(/^\(node:\d+\) ExperimentalWarning: .*\n(\(Use .*\n)?/m, ''), '');
    if (typeof output === 'string') assert.equal(child.stdout, output);
    else assert.match(child.stdout, output);
  });
}

// Every other snippet of the README and of docs/ as a user would paste it:
// each js block runs as a file of its own (inside the package, so that
// require('curve25519-signatures') finds it), each ts block compiles in
// strict mode against the package's declarations. The blocks that show the
// files of examples/ are run above.
const documents = ['README.md', 'SECURITY.md',
  ...fs.readdirSync(path.join(packageRoot, 'docs')).filter((name) => name.endsWith('.md')).map((name) => `docs/${name}`)];
const exampleTexts = fs.readdirSync(path.join(packageRoot, 'examples'))
  .map((name) => fs.readFileSync(path.join(packageRoot, 'examples', name), 'utf8'));
const snippets = documents.flatMap((document) => {
  const text = fs.readFileSync(path.join(packageRoot, document), 'utf8');
  return [...text.matchAll(/^```(js|ts)\n([^]*?)^```$/gm)]
    .map(([, language, code], i) => ({ document, language, code, index: i + 1 }))
    .filter(({ code }) => !exampleTexts.includes(code));
});

test('the README and docs/ hold snippets besides the examples', () => {
  assert.ok(snippets.some(({ document }) => document === 'README.md'));
  assert.ok(snippets.some(({ language }) => language === 'ts'));
});

for (const { document, language, code, index } of snippets) {
  test(`${document}: ${language} snippet ${index} ${language === 'js' ? 'runs' : 'compiles'}`, (t) => {
    fs.mkdirSync(path.join(packageRoot, 'build'), { recursive: true });
    const dir = fs.mkdtempSync(path.join(packageRoot, 'build', 'snippet-'));
    t.after(() => fs.rmSync(dir, { recursive: true, force: true }));
    if (language === 'js') {
      fs.writeFileSync(path.join(dir, 'snippet.js'), code);
      const child = spawnSync(process.execPath, ['snippet.js'], { cwd: dir, encoding: 'utf8' });
      assert.equal(child.status, 0, `${code}\n${child.stderr}`);
      assert.equal(child.stderr.replace(/^\(node:\d+\) ExperimentalWarning: .*\n(\(Use .*\n)?/m, ''), '');
      return;
    }
    fs.writeFileSync(path.join(dir, 'snippet.ts'), code);
    fs.writeFileSync(path.join(dir, 'tsconfig.json'), JSON.stringify({
      compilerOptions: { strict: true, noEmit: true, module: 'node16', moduleResolution: 'node16', target: 'es2022', types: ['node'] },
      files: ['snippet.ts'],
    }));
    const tsc = require.resolve('typescript/bin/tsc', { paths: [packageRoot] });
    const child = spawnSync(process.execPath, [tsc, '-p', dir], { encoding: 'utf8' });
    assert.equal(child.status, 0, `${code}\n${child.stdout}${child.stderr}`);
  });
}
