// Turns the assembled game files (STAGE) into the site decant-backend --web serves
// (SITE): every file but the page, its service worker, the web app manifest and the
// icons gets the hash of its contents in its name (so browsers may keep it a year),
// the picture and sound manifests are rewritten to those names (a picture's WebP
// first, its PNG as the fallback), the page learns them, the service worker lists
// what it caches, and each file that shrinks is compressed beside itself as
// FILE.br and FILE.gz. Files of earlier builds go.
//   node publish_site.js STAGE SITE SHELL DATA BROTLI ZOPFLI
'use strict';
const crypto = require('crypto');
const fs = require('fs');
const path = require('path');
const {execFileSync} = require('child_process');

const [stage, site, shell, data, brotli, zopfli] = process.argv.slice(2);
if (!zopfli) {
  console.error('usage: node publish_site.js STAGE SITE SHELL DATA BROTLI ZOPFLI');
  process.exit(2);
}

// Kept under their own names: what a browser asks for by a fixed address.
const FIXED = new Set(['index.html', 'sw.js', 'manifest.webmanifest', 'privacy.html', 'terms.html']);
const isFixed = (name) => FIXED.has(name) || /^icon-\d+\.png$/.test(name);
// Pictures and sounds are compressed already (and so is the file of the first
// screen's pictures); of the rest a variant is kept only when it saves at least a
// tenth of the file.
const PACKED = /\.(png|jpe?g|webp|mp3|ogg)$|^art\/first-screen\./;
const WORTH_COMPRESSING = 0.9;

const hashOf = (bytes) => crypto.createHash('sha256').update(bytes).digest('hex').slice(0, 16);
const hashedName = (name, bytes) => {
  const ext = path.extname(name);
  return `${name.slice(0, name.length - ext.length)}.${hashOf(bytes)}${ext}`;
};

function listFiles(dir, prefix = '') {
  const out = [];
  for (const entry of fs.readdirSync(dir, {withFileTypes: true})) {
    const name = prefix + entry.name;
    if (entry.isDirectory()) out.push(...listFiles(path.join(dir, entry.name), name + '/'));
    else out.push(name);
  }
  return out.sort();
}

const published = new Map();  // site name -> bytes
const renamed = {};           // stage name -> site name
const fallbacks = new Set();  // site names fetched only where the first choice fails

function publish(name, bytes) {
  const siteName = isFixed(name) ? name : hashedName(name, bytes);
  published.set(siteName, bytes);
  renamed[name] = siteName;
  return siteName;
}

// Pictures and sounds first, then the manifests naming them.
const staged = listFiles(stage);
const read = (name) => fs.readFileSync(path.join(stage, name));
for (const name of staged) {
  if (/^(art|audio)\//.test(name) && !name.endsWith('/manifest.json')) publish(name, read(name));
}
for (const [dir, list] of [['art', 'sprites'], ['audio', 'clips']]) {
  const manifestName = `${dir}/manifest.json`;
  if (!staged.includes(manifestName)) continue;
  const manifest = JSON.parse(read(manifestName));
  for (const item of manifest[list] || []) {
    const original = item.file;
    const siteName = renamed[`${dir}/${original}`];
    if (!siteName) throw new Error(`${manifestName} names ${original}, which is not in the site`);
    item.file = siteName.slice(dir.length + 1);
    const webp = renamed[`${dir}/${original.replace(/\.png$/, '.webp')}`];
    if (webp && published.get(webp).length < published.get(siteName).length) {
      item.fallback = item.file;
      item.file = webp.slice(dir.length + 1);
      fallbacks.add(siteName);
    }
  }
  publish(manifestName, Buffer.from(JSON.stringify(manifest)));
}
for (const name of staged) {
  if (!(name in renamed) && !FIXED.has(name)) publish(name, read(name));
}

// The pictures the first screen shows at once (the first complete frame waits for
// them): the images of its canvases' objects that start on the screen (pop-ups wait
// beyond its edges, or see-through), hidden ones too (the consent panel of a first
// visit shows in place). The page fetches them while the game starts; a picture
// missed here loads when first drawn, as every other does.
function firstScreenPictures() {
  const dir = path.join(data, 'screens');
  const screens = fs.readdirSync(dir).filter((n) => n.endsWith('.json'))
    .map((n) => JSON.parse(fs.readFileSync(path.join(dir, n), 'utf8')));
  if (!screens.length) return [];
  const first = screens.reduce((a, b) => ((b.build_index ?? Infinity) < (a.build_index ?? Infinity) ? b : a));
  const sprites = new Set();
  const visit = (node, x, y, width, height) => {
    if (node.template) return;
    const components = node.components || [];
    const fields = (type) => (components.find((c) => c.type === type) || {}).fields || {};
    if (components.some((c) => c.type === 'CanvasGroup') && fields('CanvasGroup').alpha === 0) return;
    const [dx, dy] = (node.rect && node.rect.anchored_position) || [0, 0];
    x += dx; y += dy;
    if (Math.abs(x) >= width || Math.abs(y) >= height) return;
    if (fields('Image').sprite) sprites.add(fields('Image').sprite);
    for (const child of node.children || []) visit(child, x, y, width, height);
  };
  for (const root of first.objects || []) {
    if (!(root.components || []).some((c) => c.type === 'Canvas')) continue;
    const [width, height] = (root.rect && root.rect.size) || [1080, 1920];
    visit(root, 0, 0, width, height);
  }
  return [...sprites];
}

// The first screen's pictures also as one file, each picture's bytes after the
// other: on a slow line a request of its own waits a round trip before its first
// byte, and a browser runs only six at a time to one server.
const artManifest = JSON.parse(published.get(renamed['art/manifest.json']));
const bundle = {file: '', size: 0, pictures: []};
const bundled = [];
for (const name of firstScreenPictures()) {
  const sprite = artManifest.sprites.find((s) => s.name === name);
  if (!sprite) continue;
  const bytes = published.get(`art/${sprite.file}`);
  bundle.pictures.push({name, offset: bundle.size, size: bytes.length,
                        type: sprite.file.endsWith('.webp') ? 'image/webp' : 'image/png'});
  bundle.size += bytes.length;
  bundled.push(bytes);
}
if (bundled.length) bundle.file = publish('art/first-screen.bin', Buffer.concat(bundled));

// The page: its scripts and preloads by their new names, and for the loader the
// names of the files it asks for by their build names (pictures and sounds it finds
// in their manifests), the first screen's pictures and the size of the game's code.
const files = {};
for (const [from, to] of Object.entries(renamed)) {
  const named = !/^(art|audio)\//.test(from) || from.endsWith('/manifest.json');  // else in the manifests
  if (from !== to && named) files[from] = to;
}
const firstScreen = {bundle, codeBytes: published.get(renamed['decant.wasm']).length};
const inline = (value) => JSON.stringify(value).replace(/</g, '\\u003c');
let page = fs.readFileSync(path.join(shell, 'index.html'), 'utf8');
page = page.replace(/(src|href)="([^"]+)"/g, (all, attr, ref) => (files[ref] ? `${attr}="${files[ref]}"` : all));
for (const [id, value] of [['decant-files', files], ['decant-first-screen', firstScreen]]) {
  const empty = `<script id="${id}" type="application/json">{}</script>`;
  if (!page.includes(empty)) throw new Error(`index.html has no ${empty}`);
  page = page.replace(empty, `<script id="${id}" type="application/json">${inline(value)}</script>`);
}
publish('index.html', Buffer.from(page));
publish('manifest.webmanifest', fs.readFileSync(path.join(shell, 'manifest.webmanifest')));
// The game's privacy and terms pages, which its buttons open (data/pages).
for (const name of ['privacy.html', 'terms.html']) publish(name, fs.readFileSync(path.join(data, 'pages', name)));

// The service worker caches every file of this build (but the fallbacks, and the fonts
// of the languages the player does not use, each cached once used); its version changes
// with any of them, so a new build installs a new cache.
const onUse = new Set(fallbacks);
for (const [from, to] of Object.entries(renamed)) {
  if (/^fonts\//.test(from) && !/^fonts\/(base\.woff2|manifest\.json)$/.test(from)) onUse.add(to);
}
const cached = ['./', ...[...published.keys()].filter((n) => n !== 'index.html' && !onUse.has(n))].sort();
const version = hashOf(Buffer.from([...published].map(([n, b]) => `${n} ${hashOf(b)}`).sort().join('\n')));
const worker = `// Generated for this build by publish_site.js.\n` +
               `self.DECANT_VERSION = ${JSON.stringify(version)};\n` +
               `self.DECANT_FILES = ${JSON.stringify(cached)};\n` +
               fs.readFileSync(path.join(shell, 'sw.js'), 'utf8');
publish('sw.js', Buffer.from(worker));

// FILE.br and FILE.gz beside `file` when they pay; returns the names kept. A variant
// newer than an unchanged file is current and is not made again.
function compressBeside(file, size, unchanged) {
  const kept = [];
  for (const [suffix, command] of [['.br', [brotli, '-q', '11', '-k', '-f', '-o', file + '.br', file]],
                                    ['.gz', [zopfli, '--gzip', file]]]) {
    const variant = file + suffix;
    let current = false;
    // Whole seconds: brotli copies the file's time to the second.
    const seconds = (p) => Math.floor(fs.statSync(p).mtimeMs / 1000);
    try { current = unchanged && seconds(variant) >= seconds(file); } catch (e) {}
    if (!current) execFileSync(command[0], command.slice(1));
    if (fs.statSync(variant).size <= size * WORTH_COMPRESSING) kept.push(variant);
  }
  return kept;
}

// Write what changed; keep the times of what did not, so variants stay current.
const wanted = new Set();
const offline = new Set(cached.map((n) => (n === './' ? 'index.html' : n)));
let raw = 0, sent = 0;
for (const [name, bytes] of published) {
  const file = path.join(site, name);
  fs.mkdirSync(path.dirname(file), {recursive: true});
  let unchanged = false;
  try { unchanged = fs.readFileSync(file).equals(bytes); } catch (e) {}
  if (!unchanged) fs.writeFileSync(file, bytes);
  wanted.add(name);
  let smallest = bytes.length;
  for (const variant of PACKED.test(name) ? [] : compressBeside(file, bytes.length, unchanged)) {
    wanted.add(path.relative(site, variant));
    smallest = Math.min(smallest, fs.statSync(variant).size);
  }
  if (offline.has(name)) {
    raw += bytes.length;
    sent += smallest;
  }
}
for (const name of listFiles(site)) {
  if (!wanted.has(name)) fs.rmSync(path.join(site, name));
}
console.log(`decant: site of ${published.size} files; the game, as cached for offline play, is ` +
            `${offline.size} of them, ${(raw / 1024).toFixed(0)} KB, ${(sent / 1024).toFixed(0)} KB as sent`);
