// The browser build on six phone and tablet shapes, portrait and landscape, with
// device emulation (touch, pixel ratio): on each, every control of the main menu,
// its settings, shop and daily rewards, the level selection, the gameplay screen
// and the level-complete panel lies inside the page and above the banner, and no
// control covers or overlaps another the player can press. Prints
// the bottles' tap-area widths per size, for level 1 and for the fullest board.
//   node layout_test.js --site DIR --backend BIN --levels BIN [--docs DIR]
// Exit 77 (skipped) when chromium or playwright-core is missing.
'use strict';
const fs = require('fs');
const os = require('os');
const path = require('path');
const h = require('./harness');

const args = h.parseArgs('node layout_test.js --site DIR --backend BIN --levels BIN [--docs DIR]',
                         ['site', 'backend', 'levels']);
const {check, counts} = h.makeChecks();

// Screenshots for the documentation: one phone, the tablet and landscape.
const SIZES = [
  {w: 360, h: 640, dpr: 2, name: 'small-phone'},
  {w: 390, h: 844, dpr: 3, name: 'phone', docs: true},
  {w: 412, h: 915, dpr: 2.625, name: 'tall-phone'},
  {w: 430, h: 932, dpr: 3, name: 'large-phone'},
  {w: 768, h: 1024, dpr: 2, name: 'tablet', docs: true, tablet: true},
  {w: 844, h: 390, dpr: 3, name: 'landscape', docs: true},
];
// The board with the most bottles the levels have (14), and the tap-area target.
const FULL_LEVEL = 741;
const MIN_TAP = 44;

function deviceFor(size) {
  return {
    viewport: {width: size.w, height: size.h}, deviceScaleFactor: size.dpr, isMobile: true, hasTouch: true,
    userAgent: size.tablet
      ? 'Mozilla/5.0 (Linux; Android 14; Tablet) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/120.0 Safari/537.36'
      : h.PHONE.userAgent,
  };
}

async function main() {
  const work = fs.mkdtempSync(path.join(os.tmpdir(), 'decant-web-layout-'));
  const {server, url} = await h.startServer(args.backend, args.site, path.join(work, 'players.sqlite'));
  const browser = await h.launchChromium();
  const widths = [];
  try {
    for (const size of SIZES) {
      const label = `${size.w}x${size.h}`;
      console.log(`== ${label} (${size.name})`);
      const context = await browser.newContext(deviceFor(size));
      const page = await context.newPage();
      const errors = [];
      page.on('pageerror', (e) => errors.push(String(e)));
      page.on('console', (m) => { if (m.type() === 'error') errors.push(m.text()); });
      const hands = h.gameHands(page, check);
      const {dump, waitFor, find, settle} = hands;
      const box = (p) => page.evaluate((q) => window.decant.box(q), p);
      const shot = async (name) => {
        if (args.docs && size.docs) await page.screenshot({path: path.join(args.docs, `web-${size.w}x${size.h}-${name}.png`)});
      };

      await page.goto(url);
      await page.waitForFunction(() => window.decant && window.decant.frames() > 2, null, {timeout: 30000});
      await waitFor('the backend login answers', (x) => x.backend && x.backend.loggedIn);

      // The banner's top edge on the page (the page's bottom when none is shown).
      const bannerTop = async () => {
        const banner = find((await dump()).objects, (n) => n.name === 'AdBanner');
        const strip = banner ? await box(`${banner}/Strip`) : null;
        return strip ? strip[1] : size.h;
      };
      // Controls named in `needed` must show; every control that shows at all must
      // lie wholly inside the page and above the banner. Controls wholly off the page
      // are panels parked there until they slide in.
      const layoutOk = async (what, needed = [], over = null) => {
        // One trip into the page for the whole tree: every shown control and its box.
        const {found, scrolls, targets} = await page.evaluate(() => {
          const out = [], views = [];
          const walk = (nodes, at) => {
            for (const n of nodes || []) {
              const p = at ? `${at}/${n.name}` : n.name;
              if (!n.active) continue;
              if (n.usable !== undefined) out.push([p, window.decant.box(p)]);
              if (n.name === 'Scroll') views.push([p, window.decant.box(p)]);
              walk(n.children, p);
            }
          };
          walk(window.decant.dump().objects, '');
          return {found: out, scrolls: views, targets: window.decant.tapTargets()};
        });
        const floor = await bannerTop();
        const bad = [];
        let seen = 0;
        const outside = (b) => b[0] < -0.5 || b[1] < -0.5 || b[0] + b[2] > size.w + 0.5 || b[1] + b[3] > floor + 0.5;
        for (const [p, b] of found) {
          if (/^AdBanner\//.test(p) || !b || b[2] < 1 || b[3] < 1) continue;
          const onPage = b[0] < size.w && b[0] + b[2] > 0 && b[1] < size.h && b[1] + b[3] > 0;
          const isNeeded = needed.some((n) => p.endsWith(n));
          if (!onPage && !isNeeded) continue;
          // A scrolling list's items pass under its edges; the list itself must fit.
          const inList = scrolls.some(([v]) => p.startsWith(`${v}/`));
          seen++;
          if (!inList && outside(b)) bad.push(`${p} at ${b.map((v) => Math.round(v)).join(',')}`);
        }
        for (const [v, b] of scrolls)
          if (b && outside(b)) bad.push(`the list ${v} at ${b.map((x) => Math.round(x)).join(',')}`);
        for (const n of needed)
          if (!found.some(([p]) => p.endsWith(n))) bad.push(`${n} does not show`);
        // A control another one covers cannot be pressed: its centre must be its own,
        // and two controls a tap reaches must not overlap (a corner of one under the
        // other would take that part of its taps). Controls behind a panel or a dimmed
        // backdrop are not meant to be pressed and the game reaches neither.
        // `over` names the pop-up open over the screen: what it covers is meant to be.
        for (const [p, by] of targets.covered)
          if (!(over && by.startsWith(`${over}/`) && !p.startsWith(`${over}/`))) bad.push(`${p} is covered by ${by}`);
        const boxes = new Map(found);
        const reach = targets.reachable.filter((p) => boxes.get(p) &&
          !scrolls.some(([v]) => p.startsWith(`${v}/`)));
        const related = (a, b) => a.startsWith(`${b}/`) || b.startsWith(`${a}/`);
        for (let i = 0; i < reach.length; i++)
          for (let j = i + 1; j < reach.length; j++) {
            const a = boxes.get(reach[i]), b = boxes.get(reach[j]);
            if (related(reach[i], reach[j])) continue;
            const ox = Math.min(a[0] + a[2], b[0] + b[2]) - Math.max(a[0], b[0]);
            const oy = Math.min(a[1] + a[3], b[1] + b[3]) - Math.max(a[1], b[1]);
            if (ox > 1 && oy > 1) bad.push(`${reach[i]} and ${reach[j]} overlap by ${Math.round(ox)}x${Math.round(oy)} px`);
          }
        check(bad.length === 0 && seen > 0,
              `${label} ${what}: ${seen} controls inside the page and above the banner (at ${Math.round(floor)}), ` +
              `none covering another${bad.length ? '; wrong: ' + bad.join('; ') : ''}`);
      };
      const tapPath = async (p) => check(await hands.tapObject(p), `${label}: tap ${p}`);
      const backToMenu = async () => {
        await page.evaluate(() => window.decant.screen('MainMenu'));
        await waitFor('the main menu shows', (x) => x.screen === 'MainMenu', 5);
        await settle(600);
      };

      // --- the main menu and its panels -------------------------------------------
      await h.acceptConsent(hands);
      await settle(600);
      await layoutOk('main menu', ['PlayButton', 'ShopButton', 'SettingsButton', 'DailyRewardsButton']);
      await shot('mainmenu');
      for (const [what, button, panel] of [['settings', 'Canvas/SettingsCorner/SettingsButton', 'Canvas/Settings'],
                                           ['shop', 'Canvas/BottomBar/ShopButton', 'Canvas/Shop'],
                                           ['daily rewards', 'Canvas/LeftColumn/DailyRewardsButton', 'Canvas/DailyRewards']]) {
        await tapPath(button);
        await settle(600);
        await layoutOk(what, [], panel);
        await shot(what.replace(' ', '-'));
        await backToMenu();
      }

      // --- the fullest board: tap areas -------------------------------------------------
      const tapWidths = async () => {
        return page.evaluate(() => {
          const board = window.decant.dump().board;
          const w = board.bottles.map((b) => window.decant.box(b.path)).filter(Boolean).map((r) => r[2]);
          return {count: board.bottles.length, min: Math.min(...w), level: board.level};
        });
      };
      await page.evaluate((n) => window.decant.pref('levelvalue1', n), FULL_LEVEL);
      await page.evaluate(() => window.decant.screen('GamePlay'));
      await waitFor('the full board is built', (x) => x.screen === 'GamePlay' && x.board && x.board.bottles.length > 0);
      await settle(600);
      const full = await tapWidths();
      await layoutOk(`gameplay, level ${full.level}`);
      await shot('gameplay-full');
      await page.evaluate(() => window.decant.pref('levelvalue1', 1));
      await backToMenu();

      // --- level selection, level 1 and the level-complete panel ---------------------
      let one = null;
      await h.playLevelOne(page, hands, check, args.levels, async (stage) => {
        if (stage === 'level1') {
          one = await tapWidths();
          await layoutOk('gameplay, level 1', ['PauseButton']);
          await shot('gameplay');
        }
      });
      const d = await waitFor('the level-complete panel shows', (x) =>
        !!find(x.objects, (n) => typeof n.text === 'string' && /^collect$/i.test(n.text.trim())), 8);
      await settle(600);
      await layoutOk('level-complete panel', ['CollectButton'], 'Canvas/LevelComplete');
      await shot('level-complete');
      void d;
      await backToMenu();
      await tapPath(find((await dump()).objects, (n) => n.name === 'PlayButton'));
      await waitFor('the level selection shows', (x) => x.screen === 'LevelSelection', 5);
      await settle(600);
      await layoutOk('level selection');
      await shot('level-selection');

      if (one) {
        widths.push({label, one, full});
        // Portrait phones and the tablet; in landscape the side columns leave the
        // fullest board less room than that (the figure shows how much).
        const phone = size.h > size.w;
        console.log(`figure: ${label}: bottle tap areas ${one.min.toFixed(1)} CSS px wide at least on level 1 ` +
                    `(${one.count} bottles), ${full.min.toFixed(1)} px on level ${full.level} (${full.count} bottles); ` +
                    `target >= ${MIN_TAP} px`);
        if (phone) check(one.min >= MIN_TAP && full.min >= MIN_TAP,
                         `${label}: every bottle's tap area is at least ${MIN_TAP} CSS px wide`);
      }
      check(errors.length === 0, `${label}: no console errors${errors.length ? ': ' + errors.join(' | ') : ''}`);
      await context.close();
    }
  } finally {
    await h.closeAll(browser, server, work);
  }
}

h.runTest(main, counts);
