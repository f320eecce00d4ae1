'use strict';
// The relative links of a Markdown document, and whether each resolves in a
// directory tree: to a file there and, for a link with a fragment into a
// Markdown file, to one of its headings (GitHub's anchors: lower case,
// punctuation dropped, spaces as hyphens). Links in code are not links.
//
//   const { brokenLinks } = require('./markdown-links');
//   brokenLinks(dir, 'README.md')   [{ link, why }], empty when all resolve
//   brokenLinks(dir, 'README.md', files)   the same, with each target also
//                                   among `files` (paths relative to dir)

const fs = require('node:fs');
const path = require('node:path');

const withoutCode = (text) => text.replace(/^```[^]*?^```$/gm, '').replace(/`[^`\n]*`/g, '');

function relativeLinks(text) {
  return [...withoutCode(text).matchAll(/\]\(([^)\s]+)(?:\s+"[^"]*")?\)/g)].map(([, target]) => target)
    // A URL is no relative link, nor is "[b]([2^128]B)" in a formula.
    .filter((target) => !/^[a-z][a-z0-9+.-]*:/i.test(target) && !target.startsWith('['));
}

function anchors(text) {
  return withoutCode(text).split('\n').filter((line) => /^#{1,6} /.test(line))
    .map((line) => line.replace(/^#+ /, '').trim().toLowerCase().replace(/[^\p{L}\p{N} _-]/gu, '').replace(/ /g, '-'));
}

function brokenLinks(dir, document, files = null) {
  const text = fs.readFileSync(path.join(dir, document), 'utf8');
  const broken = [];
  for (const link of relativeLinks(text)) {
    const [file, fragment] = link.split('#');
    const target = file ? path.join(path.dirname(document), decodeURIComponent(file)) : document;
    const full = path.join(dir, target);
    if (!fs.existsSync(full) || !fs.statSync(full).isFile()) {
      broken.push({ link, why: `${target} is not there` });
    } else if (files && !files.includes(target.split(path.sep).join('/'))) {
      broken.push({ link, why: `${target} is not among the files` });
    } else if (fragment && target.endsWith('.md') && !anchors(fs.readFileSync(full, 'utf8')).includes(fragment)) {
      broken.push({ link, why: `${target} has no heading #${fragment}` });
    }
  }
  return broken;
}

module.exports = { relativeLinks, brokenLinks };
