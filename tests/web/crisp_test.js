// The browser build's pictures at the pixel ratios of real screens (1, 2, 2.625, 3):
// every sliced picture of the main menu and its settings panel (panels, buttons,
// counters, ribbons) is drawn without a line where its slices meet. A seam is a
// pixel row or column at a slice edge that stands out from the pixels on either side
// of it, darker or lighter than both, along most of the edge. And the bottles of
// level 1's board (the largest a board shows them) are drawn from pictures of the
// screen's density: none is enlarged more than a quarter, and at the ratios where a
// denser picture is drawn the glass's outline is steeper than the base picture's; the
// menu's other pictures of several densities (coin, logo, switches) are not enlarged
// more than a quarter either.
// With DECANT_TEST_PICTURES set to a folder, the boards are kept there to look at.
//   node crisp_test.js --site DIR --backend BIN
// Exit 77 (skipped) when chromium or playwright-core is missing.
'use strict';
const fs = require('fs');
const os = require('os');
const path = require('path');
const h = require('./harness');

const args = h.parseArgs('node crisp_test.js --site DIR --backend BIN', ['site', 'backend']);
const {check, counts} = h.makeChecks();

const RATIOS = [1, 2, 2.625, 3];
// The sliced pictures and their borders, from the art the site was built from.
const ART = JSON.parse(fs.readFileSync(path.join(__dirname, '../../data/art/manifest.json'), 'utf8'));
const SLICED = {};
for (const s of ART.sprites) if (s.border) SLICED[s.name] = s.border;
// The pictures drawn at more than one density.
const DENSE = new Set(ART.sprites.filter((s) => s.densities).map((s) => s.name));

// In the page: the worst edge of each sliced picture listed, from the canvas itself.
// For every slice edge, the two pixels on either side of it (inside the picture,
// away from its corners) are each compared with their neighbours across the edge;
// the edge's score is the share of its length where one of them stands out of both.
function seamScores(items) {
  const canvas = document.getElementById('game');
  const g = canvas.getContext('2d');
  const out = [];
  for (const it of items) {
    const [x, y, w, hgt] = it.box;
    const x0 = Math.max(0, Math.floor(x) - 3), y0 = Math.max(0, Math.floor(y) - 3);
    const x1 = Math.min(canvas.width, Math.ceil(x + w) + 3), y1 = Math.min(canvas.height, Math.ceil(y + hgt) + 3);
    if (x1 - x0 < 8 || y1 - y0 < 8) continue;
    const px = g.getImageData(x0, y0, x1 - x0, y1 - y0).data, stride = x1 - x0;
    const lum = (cx, cy) => {
      const i = ((cy - y0) * stride + (cx - x0)) * 4;
      return 0.2126 * px[i] + 0.7152 * px[i + 1] + 0.0722 * px[i + 2];
    };
    // A picture smaller than its borders shrinks them evenly, as the drawer does.
    const b = Object.assign({left: 0, right: 0, top: 0, bottom: 0}, it.border);
    if (b.left + b.right > w) { const k = w / (b.left + b.right); b.left *= k; b.right *= k; }
    if (b.top + b.bottom > hgt) { const k = hgt / (b.top + b.bottom); b.top *= k; b.bottom *= k; }
    const edges = [];
    // Vertical edges (between columns of slices) and horizontal ones.
    if (b.left) edges.push({vertical: true, at: Math.round(x + b.left)});
    if (b.right) edges.push({vertical: true, at: Math.round(x + w - b.right)});
    if (b.top) edges.push({vertical: false, at: Math.round(y + b.top)});
    if (b.bottom) edges.push({vertical: false, at: Math.round(y + hgt - b.bottom)});
    let worst = 0, where = '';
    for (const e of edges) {
      const from = Math.ceil(e.vertical ? y + (b.top || 0) : x + (b.left || 0)) + 2;
      const to = Math.floor(e.vertical ? y + hgt - (b.bottom || 0) : x + w - (b.right || 0)) - 3;
      if (to - from < 6) continue;
      let stands = 0, along = 0;
      for (let t = from; t <= to; ++t) {
        const at = (d) => (e.vertical ? lum(e.at + d, t) : lum(t, e.at + d));
        if (e.at - 3 < (e.vertical ? x0 : y0) || e.at + 2 >= (e.vertical ? x1 : y1)) break;
        ++along;
        // A line, not a step: a pixel at the edge darker (or lighter) than both its
        // neighbours across it. The picture's own change of shade there is a step.
        const line = (d) => {
          const v = at(d), l = at(d - 1), r = at(d + 1);
          return Math.sign(v - l) === Math.sign(v - r) && Math.min(Math.abs(v - l), Math.abs(v - r)) > 8;
        };
        if (line(-1) || line(0)) ++stands;
      }
      const score = along >= 6 ? stands / along : 0;
      if (score > worst) { worst = score; where = `${e.vertical ? 'x' : 'y'}=${e.at}`; }
    }
    out.push({path: it.path, sprite: it.sprite, worst, where});
  }
  return out;
}

// In the page: how steep the left outline of a bottle's glass is, on the row through
// the middle of its body. The steepest change between two neighbouring pixels, as a
// share of the whole change across the outline (1: all in one step; an enlarged
// picture spreads it over more pixels). The skin of a new player has its outer wall
// at 34 of its 160 pixels.
function outlineSteepness(box) {
  const g = document.getElementById('game').getContext('2d');
  const r = window.devicePixelRatio;
  const y = Math.round((box[1] + box[3] * 240 / 512) * r);
  const x0 = Math.floor((box[0] + box[2] * 18 / 160) * r), x1 = Math.ceil((box[0] + box[2] * 50 / 160) * r);
  const px = g.getImageData(x0, y, x1 - x0, 1).data;
  const lum = [];
  for (let i = 0; i < x1 - x0; ++i) lum.push(0.2126 * px[i * 4] + 0.7152 * px[i * 4 + 1] + 0.0722 * px[i * 4 + 2]);
  let steepest = 0;
  for (let i = 1; i < lum.length; ++i) steepest = Math.max(steepest, Math.abs(lum[i] - lum[i - 1]));
  const range = Math.max(...lum) - Math.min(...lum);
  return range > 0 ? steepest / range : 0;
}

// Level 1's board, its how-to-play panel closed: the bottles' figures.
async function levelOneBottles(page, hands, dpr) {
  await page.evaluate(() => { window.decant.pref('levelvalue1', 1); window.decant.screen('GamePlay'); });
  await hands.waitFor('the board of level 1', (x) => x.screen === 'GamePlay' && x.board && x.board.bottles.length > 0);
  await hands.settle(1200);
  const d = await hands.dump();
  const gotIt = hands.find(d.objects, (n) => typeof n.text === 'string' && /^got it$/i.test(n.text.trim()));
  if (gotIt) {
    await hands.tapObject(gotIt);
    await hands.settle(1200);
  }
  const box = await page.evaluate(() => window.decant.box('Board/Grid0/Slot0/Bottle'));
  const drawn = await page.evaluate(() => window.decant.enlargements());
  let most = 0;
  for (const [name, enlarged] of Object.entries(drawn)) if (name.startsWith('bottle_')) most = Math.max(most, enlarged);
  return {most, steepness: box ? await page.evaluate(outlineSteepness, box) : 0};
}

async function main() {
  const work = fs.mkdtempSync(path.join(os.tmpdir(), 'decant-web-crisp-'));
  const {server, url} = await h.startServer(args.backend, args.site, path.join(work, 'players.sqlite'));
  const browser = await h.launchChromium();
  try {
    for (const dpr of RATIOS) {
      const context = await browser.newContext({...h.PHONE, deviceScaleFactor: dpr});
      const page = await context.newPage();
      const hands = h.gameHands(page, check);
      await page.goto(url);
      await page.waitForFunction(() => window.decant && window.decant.frames() > 2, null, {timeout: 30000});
      await hands.waitFor('the backend login answers', (x) => x.backend && x.backend.loggedIn);
      await h.acceptConsent(hands);
      await hands.settle(800);
      // The menu, then the settings panel over it (only its own pictures: the menu's
      // lie under its dimmed backdrop and the panel's frame).
      for (const [view, under] of [['main menu', ''], ['settings', 'Canvas/Settings/']]) {
        if (view === 'settings') {
          await hands.tapObject('Canvas/SettingsCorner/SettingsButton');
          await hands.settle(1200);
        }
        // Every sliced picture shown whole on the page, with its box in canvas pixels.
        const items = await page.evaluate(([sliced, under]) => {
          const found = [];
          const walk = (nodes, at) => {
            for (const n of nodes || []) {
              if (!n.active) continue;
              const p = at ? `${at}/${n.name}` : n.name;
              if (n.sprite && sliced[n.sprite] && p.startsWith(under)) {
                const b = window.decant.box(p);
                const r = window.devicePixelRatio;
                if (b && b[0] >= 0 && b[1] >= 0 && b[0] + b[2] <= innerWidth && b[1] + b[3] <= innerHeight)
                  found.push({path: p, sprite: n.sprite, border: sliced[n.sprite],
                              box: [b[0] * r, b[1] * r, b[2] * r, b[3] * r]});
              }
              walk(n.children, p);
            }
          };
          walk(window.decant.dump().objects, '');
          return found;
        }, [SLICED, under]);
        const scores = await page.evaluate(seamScores, items);
        const seams = scores.filter((s) => s.worst > 0.5);
        check(scores.length >= 5, `${dpr}x ${view}: ${scores.length} sliced pictures measured`);
        check(seams.length === 0, `${dpr}x ${view}: no seam where slices meet` +
              seams.map((s) => `; ${s.path} (${s.sprite}) ${Math.round(s.worst * 100)} % of ${s.where}`).join(''));
        // Pictures of several densities drawn enlarged at most a quarter (the coin, the
        // logo, the switches), once the denser ones came after the first frame.
        const drawn = await page.evaluate(() => window.decant.enlargements());
        const enlarged = Object.entries(drawn).filter(([name, e]) => DENSE.has(name) && e > 1.25 + 1e-3);
        check(enlarged.length === 0, `${dpr}x ${view}: no picture of several densities drawn more than 1.25 ` +
              `times its pixels` + enlarged.map(([name, e]) => `; ${name} ${e.toFixed(2)}`).join(''));
        const most = Object.entries(drawn).filter(([name]) => DENSE.has(name))
          .map(([name, e]) => `${name} ${e.toFixed(2)}`).join(', ');
        console.log(`figure: crisp ${dpr}x ${view}: pictures of several densities drawn at most (target <= 1.25): ${most || 'none'}`);
        if (process.env.DECANT_TEST_PICTURES)
          await page.screenshot({path: path.join(process.env.DECANT_TEST_PICTURES, `web-${view.replace(/ /g, '-')}-${dpr}x.png`)});
        const worst = scores.reduce((m, s) => Math.max(m, s.worst), 0);
        console.log(`figure: crisp ${dpr}x ${view}: ${scores.length} sliced pictures, worst slice edge ` +
                    `${Math.round(worst * 100)} % of its length off its neighbours (a seam: > 50 %)`);
      }
      // The bottles, first from the pictures the page chooses, then from the base ones.
      const dense = await levelOneBottles(page, hands, dpr);
      if (process.env.DECANT_TEST_PICTURES)
        await page.screenshot({path: path.join(process.env.DECANT_TEST_PICTURES, `web-bottles-${dpr}x.png`)});
      await page.evaluate(() => window.decant.useDensities(false));
      const base = await levelOneBottles(page, hands, dpr);
      if (process.env.DECANT_TEST_PICTURES)
        await page.screenshot({path: path.join(process.env.DECANT_TEST_PICTURES, `web-bottles-${dpr}x-base.png`)});
      await page.evaluate(() => window.decant.useDensities(true));
      check(dense.most > 0 && dense.most <= 1.25 + 1e-3,
            `${dpr}x: no bottle picture drawn more than 1.25 times its pixels (${dense.most.toFixed(2)})`);
      if (base.most > 1.25 + 1e-3)
        check(dense.steepness > base.steepness * 1.1,
              `${dpr}x: the glass's outline is steeper from the denser picture (${dense.steepness.toFixed(2)} ` +
              `against ${base.steepness.toFixed(2)})`);
      console.log(`figure: crisp ${dpr}x bottles: drawn at most ${dense.most.toFixed(2)} times their pixels ` +
                  `(target <= 1.25; from the base pictures ${base.most.toFixed(2)}), outline steepness ` +
                  `${dense.steepness.toFixed(2)} (base pictures ${base.steepness.toFixed(2)})`);
      await context.close();
    }
  } finally {
    await h.closeAll(browser, server, work);
  }
}

h.runTest(main, counts);
