// Makes the page's fonts from Debian's DejaVu and Noto faces, cut down to the letters
// the game's texts use, so a visit downloads only what its language draws:
//   base.woff2       DejaVu Sans Bold with every Latin, Greek and Cyrillic letter and
//                    sign of every language (the desktop's first face): every visit;
//   LANG.woff2       for a language in another script, its Noto face with the letters of
//                    its texts and of every language's name: when that language is used;
//   names-LANG.woff2 the Noto face with only that language's own name, for the language
//                    list of a player of another language: when the list is drawn;
//   manifest.json    the files, and the letters each names face serves (a CSS unicode
//                    range, so the browser fetches it only for a text that has them).
// A face is made again only when the texts, the face or this script are newer.
//   node make_fonts.js STRINGS OUT WORK PYFTSUBSET LATIN CJK ARABIC DEVANAGARI
// (WORK keeps the letters each face was last made with.)
'use strict';
const fs = require('fs');
const path = require('path');
const {execFileSync} = require('child_process');

const [strings, out, work, pyftsubset, latin, cjk, arabic, devanagari] = process.argv.slice(2);
if (!devanagari) {
  console.error('usage: node make_fonts.js STRINGS OUT WORK PYFTSUBSET LATIN CJK ARABIC DEVANAGARI');
  process.exit(2);
}

// The languages written in another script than the base face's, with the face (and for
// the CJK collection, the member whose letter shapes the language expects).
const SCRIPT_FACES = {
  ja: {file: cjk, number: 0, script: 'cjk'},
  ko: {file: cjk, number: 1, script: 'cjk'},
  'zh-Hans': {file: cjk, number: 2, script: 'cjk'},
  'zh-Hant': {file: cjk, number: 3, script: 'cjk'},
  ar: {file: arabic, script: 'arabic'},
  hi: {file: devanagari, script: 'devanagari'},
};
const within = (cp, ranges) => ranges.some(([from, to]) => cp >= from && cp <= to);
const SCRIPTS = {
  cjk: [[0x1100, 0x11FF], [0x2E80, 0x9FFF], [0xA960, 0xA97F], [0xAC00, 0xD7FF], [0xF900, 0xFAFF],
        [0xFE30, 0xFE4F], [0xFF00, 0xFFEF]],
  arabic: [[0x0600, 0x06FF], [0x0750, 0x077F], [0xFB50, 0xFDFF], [0xFE70, 0xFEFF]],
  devanagari: [[0x0900, 0x097F], [0xA8E0, 0xA8FF]],
};

// Letters the base face draws: Latin, Greek and Cyrillic, and the general punctuation,
// signs and arrows every script's texts share. Everything else is a script face's.
const inBase = (cp) => cp < 0x0590 || (cp >= 0x1E00 && cp <= 0x1FFF) || (cp >= 0x2000 && cp <= 0x2BFF);

function lettersOf(entry, into) {
  if (typeof entry === 'string') {
    // Markup and argument names are not drawn; what fills an argument is digits.
    for (const ch of entry.replace(/<[^>]*>/g, '').replace(/\{[a-z_]+\}/g, '')) {
      if (ch !== '\n') into.add(ch.codePointAt(0));
    }
  } else if (entry && typeof entry === 'object') {
    for (const value of Object.values(entry)) lettersOf(value, into);
  }
  return into;
}

const languages = JSON.parse(fs.readFileSync(path.join(strings, 'languages.json'), 'utf8'));
const tables = {};
for (const {code} of languages) {
  tables[code] = JSON.parse(fs.readFileSync(path.join(strings, `${code}.json`), 'utf8'));
}
const names = lettersOf(languages.map((l) => l.name).join(''), new Set());

const printable = [];
for (let cp = 0x20; cp < 0x7F; ++cp) printable.push(cp);
const base = new Set(printable);
for (const table of Object.values(tables)) for (const cp of lettersOf(table, new Set())) if (inBase(cp)) base.add(cp);
for (const cp of names) if (inBase(cp)) base.add(cp);

const hex = (cp) => cp.toString(16).toUpperCase().padStart(4, '0');
// The CSS unicode-range of a set of code points: runs of neighbours as one range.
function unicodeRange(set) {
  const cps = [...set].sort((a, b) => a - b);
  const parts = [];
  for (let i = 0; i < cps.length;) {
    let j = i;
    while (j + 1 < cps.length && cps[j + 1] === cps[j] + 1) ++j;
    parts.push(j > i ? `U+${hex(cps[i])}-${hex(cps[j])}` : `U+${hex(cps[i])}`);
    i = j + 1;
  }
  return parts.join(',');
}

fs.mkdirSync(out, {recursive: true});
fs.mkdirSync(work, {recursive: true});
const script = fs.statSync(__filename).mtimeMs;
const wanted = new Set(['manifest.json']);
function subset(name, face, letters) {
  const file = path.join(out, name);
  const textFile = path.join(work, `${name}.letters`);
  const text = String.fromCodePoint(...[...letters].sort((a, b) => a - b));
  wanted.add(name);
  let current = false;
  try {
    current = fs.readFileSync(textFile, 'utf8') === text &&
              fs.statSync(file).mtimeMs >= Math.max(script, fs.statSync(face.file).mtimeMs);
  } catch (e) {}
  if (current) return name;
  fs.writeFileSync(textFile, text);
  // Every layout feature stays: Arabic joining and Devanagari conjuncts are features.
  const args = [face.file, `--text-file=${textFile}`, '--flavor=woff2', `--output-file=${file}`,
                '--layout-features=*', '--no-hinting', '--desubroutinize', '--drop-tables+=FFTM'];
  if (face.number !== undefined) args.push(`--font-number=${face.number}`);
  execFileSync(pyftsubset, args, {stdio: ['ignore', 'ignore', 'inherit']});
  return name;
}

const manifest = {base: subset('base.woff2', {file: latin}, base), scripts: {}, names: []};
for (const [code, face] of Object.entries(SCRIPT_FACES)) {
  if (!tables[code]) continue;
  // Its texts, and the other languages' names its face can draw.
  const own = new Set([...lettersOf(tables[code], new Set())].filter((cp) => !inBase(cp)));
  for (const cp of names) if (within(cp, SCRIPTS[face.script])) own.add(cp);
  manifest.scripts[code] = subset(`${code}.woff2`, face, own);
  const name = lettersOf(languages.find((l) => l.code === code).name, new Set());
  const letters = new Set([...name].filter((cp) => !inBase(cp)));
  manifest.names.push({file: subset(`names-${code}.woff2`, face, letters), range: unicodeRange(letters)});
}
const manifestText = JSON.stringify(manifest);
const manifestFile = path.join(out, 'manifest.json');
let old = null;
try { old = fs.readFileSync(manifestFile, 'utf8'); } catch (e) {}
if (old !== manifestText) fs.writeFileSync(manifestFile, manifestText);
for (const name of fs.readdirSync(out)) if (!wanted.has(name)) fs.rmSync(path.join(out, name));
