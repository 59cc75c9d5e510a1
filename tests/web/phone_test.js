// Plays the browser build on an emulated phone (touch, 390x844 at 3x) in Debian's
// chromium, served by decant-backend --web: the main menu shows without console
// errors, level 1 opens and is solved by touch taps at the solver's bottles, and a
// reload keeps the progress. Prints the shipped size and the time to the first frame.
//   node phone_test.js --site DIR --backend BIN --levels BIN [--docs DIR]
// Exit 77 (skipped) when chromium or playwright-core is missing.
'use strict';
const {spawn, execFileSync} = require('child_process');
const fs = require('fs');
const os = require('os');
const path = require('path');

const SKIP = 77;
const args = {};
for (let i = 2; i < process.argv.length; i += 2) args[process.argv[i].replace(/^--/, '')] = process.argv[i + 1];
for (const needed of ['site', 'backend', 'levels']) {
  if (!args[needed]) {
    console.error(`usage: node phone_test.js --site DIR --backend BIN --levels BIN [--docs DIR]`);
    process.exit(2);
  }
}

function findChromium() {
  for (const name of ['chromium', 'chromium-browser']) {
    try {
      return execFileSync('sh', ['-c', `command -v ${name}`]).toString().trim();
    } catch (e) {}
  }
  return null;
}

let playwright;
try {
  playwright = require('playwright-core');
} catch (e) {
  console.log('SKIP: playwright-core is not installed (npm install in tests/web)');
  process.exit(SKIP);
}
const chromiumPath = findChromium();
if (!chromiumPath) {
  console.log('SKIP: chromium is not on PATH (apt-get install chromium)');
  process.exit(SKIP);
}

let failures = 0, passes = 0;
function check(ok, what) {
  if (ok) { passes++; console.log(`ok: ${what}`); } else { failures++; console.log(`FAIL: ${what}`); }
  return ok;
}

// decant-backend on a free loopback port, with its own database.
function startServer(work) {
  return new Promise((resolve, reject) => {
    const server = spawn(args.backend, ['--db', `sqlite:${path.join(work, 'players.sqlite')}`,
                                        '--listen', '127.0.0.1:0', '--web', args.site],
                         {stdio: ['ignore', 'ignore', 'pipe']});
    let text = '';
    server.stderr.on('data', (chunk) => {
      text += chunk;
      const m = text.match(/serving on [^:\s]+:(\d+)/);
      if (m) resolve({server, url: `http://127.0.0.1:${m[1]}/`});
    });
    server.on('exit', (code) => reject(new Error(`decant-backend exited (${code}): ${text}`)));
  });
}

// The solver's taps for a level, as object paths.
function solverTaps(level) {
  const script = execFileSync(args.levels, ['solve', String(level), '--script']).toString();
  return script.split('\n').filter((l) => l.startsWith('tap ')).map((l) => l.slice(4).trim());
}

async function main() {
  const work = fs.mkdtempSync(path.join(os.tmpdir(), 'decant-web-'));
  const size = require('./harness').cachedGame(args.site);
  console.log(`figure: shipped files ${(size.raw / 1048576).toFixed(2)} MB, ` +
              `${(size.bytes / 1048576).toFixed(2)} MB as sent compressed (target <= 2 MB)`);

  const {server, url} = await startServer(work);
  const launchArgs = ['--headless', '--disable-gpu', '--disable-quic', '--no-first-run',
                      '--disable-background-networking', '--disable-component-update', '--disable-sync'];
  if (process.getuid && process.getuid() === 0) launchArgs.push('--no-sandbox');
  const browser = await playwright.chromium.launch({executablePath: chromiumPath, args: launchArgs});
  try {
    const context = await browser.newContext({
      viewport: {width: 390, height: 844}, deviceScaleFactor: 3, isMobile: true, hasTouch: true,
      userAgent: 'Mozilla/5.0 (Linux; Android 14; Pixel 8) AppleWebKit/537.36 (KHTML, like Gecko) ' +
                 'Chrome/120.0 Mobile Safari/537.36',
    });
    const page = await context.newPage();
    const errors = [];
    page.on('console', (m) => { if (m.type() === 'error') errors.push(m.text()); });
    page.on('pageerror', (e) => errors.push(String(e)));

    const dump = (p) => page.evaluate((q) => window.decant.dump(q), p || '');
    const waitFor = async (what, test, seconds = 10) => {
      const end = Date.now() + seconds * 1000;
      for (;;) {
        const d = await dump();
        if (test(d)) return d;
        if (Date.now() > end) { check(false, `${what} (timed out)`); return d; }
        await page.waitForTimeout(100);
      }
    };
    const find = (tree, test, at = '') => {
      for (const node of tree || []) {
        const p = at ? `${at}/${node.name}` : node.name;
        if (node.active && test(node)) return p;
        const inner = find(node.children, test, p);
        if (inner) return inner;
      }
      return null;
    };
    const tapObject = async (p) => {
      const at = await page.evaluate((q) => window.decant.centre(q), p);
      if (!at) return false;
      await page.touchscreen.tap(at[0], at[1]);
      return true;
    };

    // --- the main menu ------------------------------------------------------
    await page.goto(url);
    await page.waitForFunction(() => window.decant && window.decant.timings.firstCompleteFrameMs !== null,
                               null, {timeout: 30000});
    const timings = await page.evaluate(() => window.decant.timings);
    console.log(`figure: navigation to the first drawn frame of the main menu ` +
                `${Math.round(timings.firstCompleteFrameMs)} ms (target <= 1500 ms)`);
    let d = await waitFor('the backend login answers', (x) => x.backend && x.backend.loggedIn);
    check(d.screen === 'MainMenu', `the main menu shows (screen ${d.screen})`);
    const layout = await page.evaluate(() => ({
      canvas: [document.getElementById('game').width, document.getElementById('game').height],
      scroll: [document.scrollingElement.scrollWidth, document.scrollingElement.scrollHeight],
      touchAction: getComputedStyle(document.body).touchAction,
    }));
    check(layout.canvas[0] === 1170 && layout.canvas[1] === 2532,
          `the picture fills the phone at its pixel ratio (${layout.canvas})`);
    check(layout.scroll[0] <= 390 && layout.scroll[1] <= 844 && layout.touchAction === 'none',
          'the page neither scrolls nor zooms');
    if (args.docs) await page.screenshot({path: path.join(args.docs, 'web-phone-mainmenu.png')});

    // The consent panel asks once; accept it by touch when it shows.
    const consent = find(d.objects, (n) => n.name === 'Accept' && n.usable);
    if (consent) {
      await tapObject(consent);
      d = await waitFor('the consent panel closes',
                        (x) => !find(x.objects, (n) => n.name === 'Accept' && n.usable), 5);
    }

    // --- level 1, by touch ---------------------------------------------------------
    const play = find(d.objects, (n) => n.name === 'PlayButton');
    if (check(!!play, 'the menu has its play button')) await tapObject(play);
    d = await waitFor('play leaves the main menu', (x) => x.screen !== 'MainMenu', 5);
    if (d.screen !== 'GamePlay' && d.screen !== 'MainMenu') {
      // The level selection: level 1's button carries the caption "1".
      await page.waitForTimeout(1200);  // its entry movement
      d = await dump();
      const one = find(d.objects, (n) => n.text === '1');
      if (check(!!one, `the level selection shows level 1 (screen ${d.screen})`)) await tapObject(one);
      d = await waitFor('level 1 opens', (x) => x.screen === 'GamePlay', 5);
    }
    if (d.screen !== 'GamePlay') {
      console.log(`note: no way to the gameplay screen from ${d.screen} yet; opening it directly`);
      await page.evaluate(() => window.decant.screen('GamePlay'));
    }
    d = await waitFor('the board of level 1 is built',
                      (x) => x.screen === 'GamePlay' && x.board && x.board.bottles.length > 0);
    check(d.board && d.board.level === 1, `the gameplay screen plays level 1 (level ${d.board && d.board.level})`);
    await page.waitForTimeout(1200);
    // A first visit may open with the how-to-play panel: close it by touch.
    d = await dump();
    const gotIt = find(d.objects, (n) => typeof n.text === 'string' && /^got it$/i.test(n.text.trim()));
    if (gotIt) {
      if (args.docs) await page.screenshot({path: path.join(args.docs, 'web-phone-how-to-play.png')});
      check(await tapObject(gotIt), 'close the how-to-play panel');
      await page.waitForTimeout(1500);
    }
    if (args.docs) await page.screenshot({path: path.join(args.docs, 'web-phone-level1.png')});

    const taps = solverTaps(1);
    for (let i = 0; i < taps.length; i += 2) {
      const before = JSON.stringify((await dump()).board.bottles.map((b) => b.layers));
      check(await tapObject(taps[i]), `tap ${taps[i]}`);
      await page.waitForTimeout(100);
      check(await tapObject(taps[i + 1]), `tap ${taps[i + 1]}`);
      await waitFor(`pour ${i / 2 + 1} lands`, (x) => x.board &&
        JSON.stringify(x.board.bottles.map((b) => b.layers)) !== before &&
        !x.board.bottles.some((b) => b.selected), 8);
      await page.waitForTimeout(1800);  // the bottle goes back to its slot
    }
    d = await waitFor('level 1 is solved',
                      (x) => x.board && x.board.CurrentfilledBottles >= x.board.TotalFillingBottles, 5);
    check(d.board.CurrentfilledBottles >= d.board.TotalFillingBottles,
          `level 1 solved by touch (${d.board.CurrentfilledBottles}/${d.board.TotalFillingBottles} filled)`);
    // On the frontier level the hand-off raises the backend level; where the hand-off
    // is not built yet the level stays, and the reload below still checks it is kept.
    const end = Date.now() + 8000;
    while (Date.now() < end && !((await dump()).backend.userLevel >= 2)) await page.waitForTimeout(200);
    d = await dump();
    if (d.backend.userLevel >= 2) check(true, 'the backend level rises to 2');
    else console.log('note: the backend level stayed at ' + d.backend.userLevel + ' after level 1');
    await page.waitForTimeout(1500);
    if (args.docs) await page.screenshot({path: path.join(args.docs, 'web-phone-solved.png')});
    // The level-complete panel's collect button pays its coins on the server after a
    // (simulated) rewarded advertisement.
    d = await dump();
    const collect = find(d.objects, (n) => typeof n.text === 'string' && /^collect$/i.test(n.text.trim()));
    if (collect) {
      const coins = d.backend.userCoins;
      check(await tapObject(collect), 'tap collect on the level-complete panel');
      d = await waitFor('the collected coins reach the server', (x) => x.backend.userCoins > coins, 15);
      check(d.backend.userCoins > coins, `collect pays coins on the server (${coins} -> ${d.backend.userCoins})`);
    } else {
      console.log('note: no level-complete panel with a collect button yet');
    }
    const before = await dump();
    const deviceBefore = await page.evaluate(() => localStorage.getItem('decant.device-id'));

    // --- a reload keeps the progress ---------------------------------------------------
    await page.reload();
    await page.waitForFunction(() => window.decant && window.decant.frames() > 0, null, {timeout: 30000});
    d = await waitFor('the backend answers after the reload',
                      (x) => x.backend && x.backend.loggedIn && x.backend.userLevel >= 1, 10);
    await page.waitForTimeout(500);
    d = await dump();
    check(d.backend.userLevel === before.backend.userLevel && d.backend.userCoins === before.backend.userCoins,
          `the backend keeps level ${before.backend.userLevel} and ${before.backend.userCoins} coins after a reload ` +
          `(now ${d.backend.userLevel}, ${d.backend.userCoins})`);
    check(deviceBefore && deviceBefore === await page.evaluate(() => localStorage.getItem('decant.device-id')),
          'the device identifier survives the reload');
    check(JSON.stringify(d.preferences) === JSON.stringify(before.preferences),
          `the preferences are the same after a reload (${Object.keys(before.preferences).length} keys)`);
    check(errors.length === 0, `no console errors${errors.length ? ': ' + errors.join(' | ') : ''}`);
  } finally {
    await browser.close();
    server.kill('SIGTERM');
    fs.rmSync(work, {recursive: true, force: true});
  }
  console.log(`${passes} passed, ${failures} failed`);
  process.exit(failures ? 1 : 0);
}

main().catch((e) => {
  console.log(`FAIL: ${e.stack || e}`);
  process.exit(1);
});
