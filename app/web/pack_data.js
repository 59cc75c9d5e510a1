// Copies the game's authored data that the loader packs (DATA/ITEM..., files or
// folders) into OUT, each JSON file without the spaces and line breaks between its
// tokens: two fifths of the packed bytes the game reads and parses at start-up.
// Everything else, and the text inside strings, numbers as written included, stays
// byte for byte. OUT.stamp is touched when anything in OUT changed, so the link
// that packs OUT runs again only then.
//   node pack_data.js DATA OUT ITEM...
'use strict';
const fs = require('fs');
const path = require('path');

const [data, out, ...items] = process.argv.slice(2);
if (!out || !items.length) {
  console.error('usage: node pack_data.js DATA OUT ITEM...');
  process.exit(2);
}

function compact(text) {
  let result = '';
  let inString = false;
  let start = 0;  // the start of the run of kept characters
  for (let i = 0; i < text.length; ++i) {
    const c = text[i];
    if (inString) {
      if (c === '\\') ++i;
      else if (c === '"') inString = false;
    } else if (c === '"') {
      inString = true;
    } else if (c === ' ' || c === '\n' || c === '\r' || c === '\t') {
      result += text.slice(start, i);
      start = i + 1;
    }
  }
  return result + text.slice(start);
}

let changed = false;
const written = new Set();
function copy(from, to) {
  if (fs.statSync(from).isDirectory()) {
    // A folder's notes for its authors are not for the game.
    for (const name of fs.readdirSync(from)) {
      if (!name.endsWith('.md')) copy(path.join(from, name), path.join(to, name));
    }
    return;
  }
  const bytes = fs.readFileSync(from);
  const wanted = from.endsWith('.json') ? Buffer.from(compact(bytes.toString('utf8')), 'utf8') : bytes;
  written.add(to);
  let current = null;
  try { current = fs.readFileSync(to); } catch (e) {}
  if (current && current.equals(wanted)) return;
  fs.mkdirSync(path.dirname(to), {recursive: true});
  fs.writeFileSync(to, wanted);
  changed = true;
}

function removeOthers(dir) {
  let entries = [];
  try { entries = fs.readdirSync(dir, {withFileTypes: true}); } catch (e) { return; }
  for (const entry of entries) {
    const file = path.join(dir, entry.name);
    if (entry.isDirectory()) removeOthers(file);
    else if (!written.has(file)) { fs.rmSync(file); changed = true; }
  }
}

for (const item of items) copy(path.join(data, item), path.join(out, item));
removeOthers(out);
if (changed || !fs.existsSync(out + '.stamp')) fs.writeFileSync(out + '.stamp', `${Date.now()}\n`);
