'use strict';
// The commit-msg hook of the repository (scripts/hooks/commit-msg), which
// keeps commit subjects within CONTRIBUTING.md's 72 characters: on message
// files as git passes them, and in a scratch repository through git itself,
// merges included.

const assert = require('node:assert/strict');
const { spawnSync } = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { test } = require('node:test');

const hooks = path.resolve(__dirname, '..', '..', 'scripts', 'hooks');
const hook = path.join(hooks, 'commit-msg');
const hasGit = spawnSync('git', ['--version']).status === 0;
const skip = !hasGit && 'git not found (Debian package: git)';

const scratch = fs.mkdtempSync(path.join(os.tmpdir(), 'commit-msg-hook-'));
process.on('exit', () => fs.rmSync(scratch, { recursive: true, force: true }));

// A git that reads no configuration of this machine or user.
const env = {
  ...process.env,
  HOME: scratch,
  GIT_CONFIG_NOSYSTEM: '1',
  GIT_CONFIG_GLOBAL: path.join(scratch, 'no-global-config'),
  GIT_AUTHOR_NAME: 'Hook Test',
  GIT_AUTHOR_EMAIL: 'hook@example.invalid',
  GIT_COMMITTER_NAME: 'Hook Test',
  GIT_COMMITTER_EMAIL: 'hook@example.invalid',
};

function git(cwd, ...args) {
  return spawnSync('git', args, { cwd, env, encoding: 'utf8' });
}

// The hook on a message file; its exit status and what it printed.
function runHook(message, cwd = scratch) {
  const file = path.join(scratch, 'message');
  fs.writeFileSync(file, message);
  const child = spawnSync('sh', [hook, file], { cwd, env, encoding: 'utf8' });
  return { status: child.status, stderr: child.stderr };
}

const chars = (n, c = 'x') => c.repeat(n);

test('the hook takes subjects of up to 72 characters', { skip }, async (t) => {
  const cases = [
    { name: '72 characters', message: `${chars(72)}\n\nBody.\n`, ok: true },
    { name: '73 characters', message: `${chars(73)}\n\nBody.\n`, ok: false },
    { name: 'a subject alone, no newline', message: chars(72), ok: true },
    { name: '73 without a newline', message: chars(73), ok: false },
    // Counted in characters: 72 of them in 144 bytes of UTF-8.
    { name: '72 two-byte characters', message: `${chars(72, '×')}\n`, ok: true },
    { name: '73 two-byte characters', message: `${chars(73, '×')}\n`, ok: false },
    { name: 'three-byte characters', message: `${chars(71, 'ℓ')}µ\n`, ok: true },
    // Git removes trailing blanks and the leading blank lines.
    { name: 'trailing blanks', message: `${chars(72)}   \t\n`, ok: true },
    { name: 'blank lines before it', message: `\n\n${chars(73)}\n`, ok: false },
    // The body is not the subject, however long its lines.
    { name: 'a long body line', message: `Short subject\n\n${chars(200)}\n`, ok: true },
    // Comment lines, as git leaves them in the file it passes the hook.
    {
      name: 'comment lines before the subject',
      message: `# ${chars(100)}\n#\n${chars(72)}\n# Please enter the commit message ${chars(80)}\n`,
      ok: true,
    },
    { name: 'a long subject after comments', message: `# note\n${chars(73)}\n`, ok: false },
    { name: 'only comments: an empty message', message: `# ${chars(100)}\n\n`, ok: true },
    // git commit --verbose: nothing below the scissors line counts.
    {
      name: 'the diff below the scissors',
      message: `# ------------------------ >8 ------------------------\n${chars(100)}\n`,
      ok: true,
    },
    // git commit --fixup: the prefix goes when the commits are squashed.
    { name: 'a fixup of a 72-character subject', message: `fixup! ${chars(72)}\n`, ok: true },
    { name: 'a fixup of a 73-character subject', message: `fixup! ${chars(73)}\n`, ok: false },
    { name: 'a squash', message: `squash! ${chars(72)}\n`, ok: true },
  ];
  for (const c of cases) {
    await t.test(c.name, () => {
      const { status, stderr } = runHook(c.message);
      assert.equal(status, c.ok ? 0 : 1, stderr);
      if (!c.ok) assert.match(stderr, /at most 72/);
    });
  }
});

test('the hook reads the comment character from the configuration', { skip }, () => {
  const repo = path.join(scratch, 'comment-char');
  assert.equal(git(scratch, 'init', '-q', repo).status, 0);
  assert.equal(git(repo, 'config', 'core.commentChar', ';').status, 0);
  assert.equal(runHook(`; ${chars(100)}\n${chars(72)}\n`, repo).status, 0);
  // '#' starts no comment there: that line is the subject.
  assert.equal(runHook(`# ${chars(100)}\n${chars(72)}\n`, repo).status, 1);
});

test('git runs the hook on commits and merges', { skip }, () => {
  const repo = path.join(scratch, 'repo');
  const ok = (result) => assert.equal(result.status, 0, result.stderr);
  ok(git(scratch, 'init', '-q', '-b', 'main', repo));
  ok(git(repo, 'config', 'core.hooksPath', hooks));
  fs.writeFileSync(path.join(repo, 'a'), '1\n');
  ok(git(repo, 'add', 'a'));

  const rejected = git(repo, 'commit', '-q', '-m', chars(73));
  assert.equal(rejected.status, 1);
  assert.match(rejected.stderr, /the subject has 73 characters; at most 72/);
  assert.notEqual(git(repo, 'rev-parse', '-q', '--verify', 'HEAD').status, 0, 'no commit was made');
  ok(git(repo, 'commit', '-q', '-m', chars(72), '-m', 'A body line may be longer than the subject, too.'));

  // A merge: the subject git writes is within the limit, one written by
  // hand is held to it, and a rejected merge stays staged for git commit.
  ok(git(repo, 'checkout', '-q', '-b', 'side'));
  fs.writeFileSync(path.join(repo, 'b'), '2\n');
  ok(git(repo, 'add', 'b'));
  ok(git(repo, 'commit', '-q', '-m', 'Side change'));
  ok(git(repo, 'checkout', '-q', 'main'));
  fs.writeFileSync(path.join(repo, 'c'), '3\n');
  ok(git(repo, 'add', 'c'));
  ok(git(repo, 'commit', '-q', '-m', 'Main change'));

  const longMerge = git(repo, 'merge', '--no-ff', '-q', '-m', `Merge side: ${chars(62)}`, 'side');
  assert.equal(longMerge.status, 1);
  assert.match(longMerge.stderr, /at most 72/);
  assert.match(longMerge.stderr, /The merge is staged: finish it with 'git commit'/);
  ok(git(repo, 'rev-parse', '-q', '--verify', 'MERGE_HEAD'));
  ok(git(repo, 'commit', '-q', '-m', `Merge side: ${chars(60)}`));
  assert.equal(git(repo, 'rev-list', '--count', '--merges', 'HEAD').stdout.trim(), '1');

  ok(git(repo, 'checkout', '-q', '-b', 'other', 'HEAD~1'));
  fs.writeFileSync(path.join(repo, 'd'), '4\n');
  ok(git(repo, 'add', 'd'));
  ok(git(repo, 'commit', '-q', '-m', 'Other change'));
  ok(git(repo, 'checkout', '-q', 'main'));
  ok(git(repo, 'merge', '--no-ff', '--no-edit', '-q', 'other'));
  assert.equal(git(repo, 'log', '-1', '--format=%s').stdout.trim(), "Merge branch 'other'");
});
