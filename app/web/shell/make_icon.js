// Draws the home-screen icon (a bottle of three layers on the game's night blue) as a
// PNG with node's own zlib, so the site needs no image tools: node make_icon.js SIZE OUT
'use strict';
const fs = require('fs');
const zlib = require('zlib');

function crc32(buf) {
  let c, crc = 0xffffffff;
  for (let n = 0; n < buf.length; n++) {
    c = (crc ^ buf[n]) & 0xff;
    for (let k = 0; k < 8; k++) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
    crc = (crc >>> 8) ^ c;
  }
  return (crc ^ 0xffffffff) >>> 0;
}
function chunk(type, data) {
  const len = Buffer.alloc(4); len.writeUInt32BE(data.length);
  const body = Buffer.concat([Buffer.from(type), data]);
  const crc = Buffer.alloc(4); crc.writeUInt32BE(crc32(body));
  return Buffer.concat([len, body, crc]);
}

// The colour of one point of the unit square (y down), or null for the background.
function shade(x, y) {
  const inBottle = (px, py) => {
    // A tube with a round bottom and a narrower neck.
    if (py < 0.16 || py > 0.86) return false;
    if (py < 0.26) return Math.abs(px - 0.5) < 0.1;
    if (py > 0.72) return Math.hypot(px - 0.5, py - 0.72) < 0.16;
    return Math.abs(px - 0.5) < 0.16;
  };
  const inside = inBottle(x, y);
  const inner = inBottle(0.5 + (x - 0.5) / 0.8, 0.2 + (y - 0.2) / 0.92) && y < 0.85;
  if (inside && !inner) return [240, 244, 255];  // the glass
  if (inner) {
    if (y > 0.68) return [233, 71, 93];
    if (y > 0.52) return [255, 196, 61];
    if (y > 0.38) return [64, 196, 164];
    return [44, 60, 98];
  }
  return null;
}

const size = Number(process.argv[2] || 192), out = process.argv[3] || 'icon.png';
const raw = Buffer.alloc((size * 4 + 1) * size);
const samples = 4;
for (let j = 0; j < size; j++) {
  raw[j * (size * 4 + 1)] = 0;
  for (let i = 0; i < size; i++) {
    let r = 0, g = 0, b = 0;
    for (let sy = 0; sy < samples; sy++) {
      for (let sx = 0; sx < samples; sx++) {
        const c = shade((i + (sx + 0.5) / samples) / size, (j + (sy + 0.5) / samples) / size) ||
                  [30, 42, 68];
        r += c[0]; g += c[1]; b += c[2];
      }
    }
    const n = samples * samples, o = j * (size * 4 + 1) + 1 + i * 4;
    raw[o] = r / n; raw[o + 1] = g / n; raw[o + 2] = b / n; raw[o + 3] = 255;
  }
}
const header = Buffer.alloc(13);
header.writeUInt32BE(size, 0); header.writeUInt32BE(size, 4);
header[8] = 8; header[9] = 6; header[10] = 0; header[11] = 0; header[12] = 0;
fs.writeFileSync(out, Buffer.concat([
  Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]),
  chunk('IHDR', header), chunk('IDAT', zlib.deflateSync(raw, {level: 9})), chunk('IEND', Buffer.alloc(0)),
]));
