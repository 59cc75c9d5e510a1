// Draws the home-screen icon from the game's own art: three bottles of the levels'
// palette on the first background, the middle one sorted, all inside the circle a
// maskable icon may be cut to. Only node's zlib, so the site needs no image tools:
//   node make_icon.js DATA_DIR SIZE OUT
'use strict';
const fs = require('fs');
const path = require('path');
const zlib = require('zlib');

const [dataDir, sizeText, out] = process.argv.slice(2);
if (!out) {
  console.error('usage: node make_icon.js DATA_DIR SIZE OUT');
  process.exit(2);
}
const size = Number(sizeText);
if (!(size >= 16 && size <= 4096)) {
  console.error(`make_icon.js: SIZE must be 16 to 4096, not '${sizeText}'`);
  process.exit(2);
}

// The art tool writes 8-bit RGBA PNGs without interlacing; nothing else is read.
function readPng(file) {
  const bytes = fs.readFileSync(file);
  if (bytes.readUInt32BE(0) !== 0x89504e47) throw new Error(`${file} is not a PNG`);
  let at = 8, width = 0, height = 0;
  const idat = [];
  while (at < bytes.length) {
    const length = bytes.readUInt32BE(at), type = bytes.toString('latin1', at + 4, at + 8);
    const body = bytes.subarray(at + 8, at + 8 + length);
    if (type === 'IHDR') {
      width = body.readUInt32BE(0); height = body.readUInt32BE(4);
      if (body[8] !== 8 || body[9] !== 6 || body[12] !== 0) throw new Error(`${file} is not 8-bit RGBA`);
    } else if (type === 'IDAT') {
      idat.push(body);
    }
    at += 12 + length;
  }
  const raw = zlib.inflateSync(Buffer.concat(idat));
  const stride = width * 4, pixels = Buffer.alloc(stride * height);
  for (let y = 0; y < height; y++) {
    const filter = raw[y * (stride + 1)], line = raw.subarray(y * (stride + 1) + 1, (y + 1) * (stride + 1));
    for (let x = 0; x < stride; x++) {
      const a = x >= 4 ? pixels[y * stride + x - 4] : 0, b = y > 0 ? pixels[(y - 1) * stride + x] : 0;
      const c = x >= 4 && y > 0 ? pixels[(y - 1) * stride + x - 4] : 0;
      const paeth = () => {
        const p = a + b - c, pa = Math.abs(p - a), pb = Math.abs(p - b), pc = Math.abs(p - c);
        return pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
      };
      const predicted = [0, a, b, (a + b) >> 1, null][filter] ?? paeth();
      pixels[y * stride + x] = (line[x] + predicted) & 0xff;
    }
  }
  return {width, height, pixels};
}

// The picture's colour at (u, v) in [0, 1), nearest pixel, as [r, g, b, a] in 0..1.
function sample(picture, u, v) {
  const x = Math.min(picture.width - 1, Math.max(0, Math.floor(u * picture.width)));
  const y = Math.min(picture.height - 1, Math.max(0, Math.floor(v * picture.height)));
  const i = (y * picture.width + x) * 4, p = picture.pixels;
  return [p[i] / 255, p[i + 1] / 255, p[i + 2] / 255, p[i + 3] / 255];
}

function over(under, top, alpha) {
  return [0, 1, 2].map((k) => under[k] * (1 - alpha) + top[k] * alpha);
}

function writePng(file, width, height, rgba) {
  const crcTable = [];
  for (let n = 0; n < 256; n++) {
    let c = n;
    for (let k = 0; k < 8; k++) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
    crcTable.push(c >>> 0);
  }
  const crc32 = (buf) => {
    let crc = 0xffffffff;
    for (const byte of buf) crc = crcTable[(crc ^ byte) & 0xff] ^ (crc >>> 8);
    return (crc ^ 0xffffffff) >>> 0;
  };
  const chunk = (type, data) => {
    const length = Buffer.alloc(4); length.writeUInt32BE(data.length);
    const body = Buffer.concat([Buffer.from(type), data]);
    const crc = Buffer.alloc(4); crc.writeUInt32BE(crc32(body));
    return Buffer.concat([length, body, crc]);
  };
  const raw = Buffer.alloc((width * 4 + 1) * height);
  for (let y = 0; y < height; y++) rgba.copy(raw, y * (width * 4 + 1) + 1, y * width * 4, (y + 1) * width * 4);
  const header = Buffer.alloc(13);
  header.writeUInt32BE(width, 0); header.writeUInt32BE(height, 4);
  header[8] = 8; header[9] = 6;
  fs.writeFileSync(file, Buffer.concat([Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]),
    chunk('IHDR', header), chunk('IDAT', zlib.deflateSync(raw, {level: 9})), chunk('IEND', Buffer.alloc(0))]));
}

const art = (name) => readPng(path.join(dataDir, 'art', `${name}.png`));
const background = art('background_0'), skin = art('bottle_skin_0'), mask = art('bottle_mask_0');
const palette = JSON.parse(fs.readFileSync(path.join(dataDir, 'levels', 'levels.json'), 'utf8')).palette;
const colour = (key) => {
  const entry = palette.find((p) => p.key === key);
  if (!entry) throw new Error(`the levels' palette has no colour '${key}'`);
  return [1, 3, 5].map((i) => parseInt(entry.color.slice(i, i + 2), 16) / 255);
};
// Each bottle's layers, bottom to top, and its place across the icon.
const bottles = [{x: -0.18, layers: ['R', 'Y', 'G', 'B']}, {x: 0, layers: ['B', 'B', 'B', 'B']},
                 {x: 0.18, layers: ['Y', 'B', 'R', 'G']}]
  .map((b) => ({x: b.x, layers: b.layers.map(colour)}));

// The bottle's rows that hold liquid, from the mask, and where each layer ends.
let top = mask.height, bottom = -1;
for (let y = 0; y < mask.height; y++) {
  for (let x = 0; x < mask.width; x++) {
    if (mask.pixels[(y * mask.width + x) * 4 + 3] > 16) { top = Math.min(top, y); bottom = Math.max(bottom, y); }
  }
}
const filled = 0.85;  // of the liquid's height, from the bottom

// The bottles stand 0.56 of the icon high: their corners stay inside the 0.4 radius
// that survives any mask shape.
const bottleH = 0.56, bottleW = bottleH * skin.width / skin.height;
const square = background.width / background.height;  // the background's centre, square
const samples = 4, pixels = Buffer.alloc(size * size * 4);
for (let j = 0; j < size; j++) {
  for (let i = 0; i < size; i++) {
    const sum = [0, 0, 0];
    for (let sy = 0; sy < samples; sy++) {
      for (let sx = 0; sx < samples; sx++) {
        const x = (i + (sx + 0.5) / samples) / size, y = (j + (sy + 0.5) / samples) / size;
        let c = sample(background, x, 0.5 + (y - 0.5) * square).slice(0, 3);
        for (const bottle of bottles) {
          const u = (x - 0.5 - bottle.x) / bottleW + 0.5, v = (y - 0.5) / bottleH + 0.5;
          if (u < 0 || u >= 1 || v < 0 || v >= 1) continue;
          const row = v * mask.height, level = (bottom + 1 - row) / (bottom + 1 - top);
          const coverage = sample(mask, u, v)[3];
          if (level <= filled && coverage > 0) {
            c = over(c, bottle.layers[Math.min(3, Math.floor(level / filled * 4))], coverage);
          }
          const glass = sample(skin, u, v);
          c = over(c, glass, glass[3]);
        }
        for (let k = 0; k < 3; k++) sum[k] += c[k];
      }
    }
    const o = (j * size + i) * 4;
    for (let k = 0; k < 3; k++) pixels[o + k] = Math.round(sum[k] / (samples * samples) * 255);
    pixels[o + 3] = 255;
  }
}
writePng(out, size, size, pixels);
