// What the browser tests share: chromium through playwright-core (or a skip when
// either is missing), decant-backend serving the site on a free loopback port, the
// emulated phone, and a player's hands on the game through its debug view.
'use strict';
const {spawn, execFileSync} = require('child_process');
const fs = require('fs');

const SKIP = 77;

function parseArgs(usage, needed) {
  const args = {};
  for (let i = 2; i < process.argv.length; i += 2) args[process.argv[i].replace(/^--/, '')] = process.argv[i + 1];
  for (const name of needed) {
    if (!args[name]) {
      console.error(`usage: ${usage}`);
      process.exit(2);
    }
  }
  return args;
}

function findChromium() {
  for (const name of ['chromium', 'chromium-browser']) {
    try {
      return execFileSync('sh', ['-c', `command -v ${name}`]).toString().trim();
    } catch (e) {}
  }
  return null;
}

// Launches chromium, or exits with SKIP saying what is missing.
async function launchChromium() {
  let playwright;
  try {
    playwright = require('playwright-core');
  } catch (e) {
    console.log('SKIP: playwright-core is not installed (npm install in tests/web)');
    process.exit(SKIP);
  }
  const executablePath = findChromium();
  if (!executablePath) {
    console.log('SKIP: chromium is not on PATH (apt-get install chromium)');
    process.exit(SKIP);
  }
  const args = ['--headless', '--disable-gpu', '--disable-quic', '--no-first-run',
                '--disable-background-networking', '--disable-component-update', '--disable-sync'];
  if (process.getuid && process.getuid() === 0) args.push('--no-sandbox');
  return playwright.chromium.launch({executablePath, args});
}

// A phone in the hand: 390x844 CSS pixels at 3x, touch.
const PHONE = {
  viewport: {width: 390, height: 844}, deviceScaleFactor: 3, isMobile: true, hasTouch: true,
  userAgent: 'Mozilla/5.0 (Linux; Android 14; Pixel 8) AppleWebKit/537.36 (KHTML, like Gecko) ' +
             'Chrome/120.0 Mobile Safari/537.36',
};

function makeChecks() {
  const counts = {passes: 0, failures: 0};
  const check = (ok, what) => {
    if (ok) { counts.passes++; console.log(`ok: ${what}`); } else { counts.failures++; console.log(`FAIL: ${what}`); }
    return ok;
  };
  return {check, counts};
}

// decant-backend on a free loopback port (or `port`), with its own database.
function startServer(backend, site, database, port = 0) {
  return new Promise((resolve, reject) => {
    const server = spawn(backend, ['--db', `sqlite:${database}`, '--listen', `127.0.0.1:${port}`,
                                   '--web', site], {stdio: ['ignore', 'ignore', 'pipe']});
    let text = '';
    server.stderr.on('data', (chunk) => {
      text += chunk;
      const m = text.match(/serving on [^:\s]+:(\d+)/);
      if (m) resolve({server, port: Number(m[1]), url: `http://127.0.0.1:${m[1]}/`});
    });
    server.on('exit', (code) => reject(new Error(`decant-backend exited (${code}): ${text}`)));
  });
}

function stopServer(server) {
  return new Promise((resolve) => {
    if (server.exitCode !== null || server.signalCode !== null) return resolve();
    server.removeAllListeners('exit');
    server.on('exit', () => resolve());
    server.kill('SIGTERM');
  });
}

// The whole game as the service worker caches it: the files its list names, each
// as it is sent (its smallest compressed form) and as it is.
function cachedGame(site) {
  const path = require('path');
  const worker = fs.readFileSync(path.join(site, 'sw.js'), 'utf8');
  const names = JSON.parse(worker.match(/self\.DECANT_FILES = (\[.*\]);/)[1]);
  let bytes = 0, raw = 0;
  for (const name of names) {
    const file = path.join(site, name === './' ? 'index.html' : name);
    const sizes = ['', '.br', '.gz'].filter((s) => fs.existsSync(file + s)).map((s) => fs.statSync(file + s).size);
    raw += sizes[0];
    bytes += Math.min(...sizes);
  }
  return {files: names.length, bytes, raw};
}

// The game as a player's hands and eyes reach it: its state, where its objects lie
// on the page, and taps there.
function gameHands(page, check) {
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
  // Waits until the controls and bottles stop moving (entry slides, a pour's return),
  // at least `least` ms and at most `most`; quicker than a fixed pause long enough for
  // the slowest animation.
  const settle = async (least = 300, most = 2500) => {
    const start = Date.now();
    const where = () => page.evaluate(() => {
      const out = [];
      // Boxes, so a pop-up scaling in counts as moving.
      const walk = (nodes, at) => {
        for (const n of nodes || []) {
          if (!n.active) continue;
          const p = at ? `${at}/${n.name}` : n.name;
          if (n.usable !== undefined || n.name === 'Bottle')
            out.push((window.decant.box(p) || []).map((v) => Math.round(v)).join(','));
          walk(n.children, p);
        }
      };
      walk(window.decant.dump().objects, '');
      return out.join(';');
    });
    let last = await where();
    for (;;) {
      await page.waitForTimeout(150);
      const now = await where();
      const elapsed = Date.now() - start;
      if ((now === last && elapsed >= least) || elapsed >= most) return;
      last = now;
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
  return {dump, waitFor, find, tapObject, settle};
}

// The solver's taps for a level, as object paths.
function solverTaps(levels, level) {
  const script = execFileSync(levels, ['solve', String(level), '--script']).toString();
  return script.split('\n').filter((l) => l.startsWith('tap ')).map((l) => l.slice(4).trim());
}

// The consent panel asks once; accept it by touch when it shows. Returns the dump.
async function acceptConsent(hands) {
  const {dump, waitFor, find, tapObject} = hands;
  const d = await dump();
  const consent = find(d.objects, (n) => n.name === 'Accept' && n.usable);
  if (!consent) return d;
  await tapObject(consent);
  return waitFor('the consent panel closes', (x) => !find(x.objects, (n) => n.name === 'Accept' && n.usable), 5);
}

// From the main menu into level 1 and through it by touch, as a player would;
// returns the last dump. `shots(name)` may take a screenshot at each stage.
async function playLevelOne(page, hands, check, levels, shots = async () => {}) {
  const {dump, waitFor, find, tapObject, settle} = hands;
  let d = await acceptConsent(hands);
  const play = find(d.objects, (n) => n.name === 'PlayButton');
  if (check(!!play, 'the menu has its play button')) await tapObject(play);
  d = await waitFor('play leaves the main menu', (x) => x.screen !== 'MainMenu', 5);
  if (d.screen !== 'GamePlay' && d.screen !== 'MainMenu') {
    // The level selection: level 1's button carries the caption "1".
    await settle();  // its entry movement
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
  await settle(600);
  // A first visit may open with the how-to-play panel: close it by touch.
  d = await dump();
  const gotIt = find(d.objects, (n) => typeof n.text === 'string' && /^got it$/i.test(n.text.trim()));
  if (gotIt) {
    await shots('how-to-play');
    check(await tapObject(gotIt), 'close the how-to-play panel');
    await settle(600);
  }
  await shots('level1');

  const taps = solverTaps(levels, 1);
  for (let i = 0; i < taps.length; i += 2) {
    const before = JSON.stringify((await dump()).board.bottles.map((b) => b.layers));
    check(await tapObject(taps[i]), `tap ${taps[i]}`);
    await page.waitForTimeout(100);
    check(await tapObject(taps[i + 1]), `tap ${taps[i + 1]}`);
    await waitFor(`pour ${i / 2 + 1} lands`, (x) => x.board &&
      JSON.stringify(x.board.bottles.map((b) => b.layers)) !== before &&
      !x.board.bottles.some((b) => b.selected), 8);
    await settle();  // the bottle goes back to its slot
  }
  d = await waitFor('level 1 is solved',
                    (x) => x.board && x.board.CurrentfilledBottles >= x.board.TotalFillingBottles, 5);
  check(d.board.CurrentfilledBottles >= d.board.TotalFillingBottles,
        `level 1 solved by touch (${d.board.CurrentfilledBottles}/${d.board.TotalFillingBottles} filled)`);
  return d;
}

// What a test opened, closed whatever happened in it.
async function closeAll(browser, server, work) {
  await browser.close();
  await stopServer(server);
  fs.rmSync(work, {recursive: true, force: true});
}

// Runs a test's main and exits with its verdict: 1 on a failed check or an exception.
function runTest(main, counts) {
  main().then(() => {
    console.log(`${counts.passes} passed, ${counts.failures} failed`);
    process.exit(counts.failures ? 1 : 0);
  }, (e) => {
    console.log(`FAIL: ${e.stack || e}`);
    process.exit(1);
  });
}

module.exports = {SKIP, PHONE, parseArgs, launchChromium, chromiumPath: findChromium, makeChecks, startServer, stopServer,
                  cachedGame, gameHands, solverTaps, acceptConsent, playLevelOne, closeAll, runTest};
