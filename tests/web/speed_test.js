// What the game costs a phone in chromium: the main thread's busy share on a still
// main menu and a still board (the page draws nothing while nothing moves), the
// frames a second of a pour on a processor 4x slower, how many frames a tap takes to
// show after a long still spell, and that timers still fire on time while the page
// sleeps. Then Lighthouse's mobile audit of the page: its four scores and what failed.
//   node speed_test.js --site DIR --backend BIN --levels BIN [--docs DIR]
// Exit 77 (skipped) when chromium or playwright-core is missing. The figures print
// beside their targets; only a page that never sleeps or a broken game fails.
'use strict';
const fs = require('fs');
const os = require('os');
const path = require('path');
const {execFile} = require('child_process');
const h = require('./harness');

const args = h.parseArgs('node speed_test.js --site DIR --backend BIN --levels BIN [--docs DIR]',
                         ['site', 'backend', 'levels']);
const {check, counts} = h.makeChecks();
const FRAME_MS = 1000 / 60;

function figure(what, value, unit, target, met) {
  console.log(`figure: ${what} ${value} ${unit} (target ${target})${met ? '' : ' MISSED'}`);
}

// The main thread's busy share over `ms` of wall time, from chromium's own count
// of the time its tasks took.
async function busyShare(page, cdp, ms) {
  const taskTime = async () => {
    const {metrics} = await cdp.send('Performance.getMetrics');
    const get = (name) => metrics.find((m) => m.name === name).value;
    return {task: get('TaskDuration'), at: get('Timestamp')};
  };
  const before = await taskTime();
  const framesBefore = await page.evaluate(() => window.decant.framesRun());
  await page.waitForTimeout(ms);
  const after = await taskTime();
  const frames = await page.evaluate(() => window.decant.framesRun()) - framesBefore;
  return {percent: 100 * (after.task - before.task) / (after.at - before.at), frames};
}

// Waits until the game's loop has slept for a while (nothing moves), at most `most` ms.
async function stillness(page, most = 8000) {
  const end = Date.now() + most;
  let sleptSince = null;
  while (Date.now() < end) {
    const asleep = await page.evaluate(() => window.decant.asleep());
    if (!asleep) sleptSince = null;
    else if (sleptSince === null) sleptSince = Date.now();
    else if (Date.now() - sleptSince > 600) return true;
    await page.waitForTimeout(100);
  }
  return false;
}

// Taps at a page point and returns how many frames (at 60 a second) passed from the
// touch to the end of the first frame drawn after it.
async function tapToDrawn(page, at) {
  await page.evaluate(() => {
    window.__tap = null;
    window.addEventListener('pointerdown', () => { window.__tap = performance.now(); }, {once: true, capture: true});
  });
  const drawnBefore = await page.evaluate(() => window.decant.frames());
  await page.touchscreen.tap(at[0], at[1]);
  await page.waitForFunction((n) => window.decant.frames() > n, drawnBefore, {timeout: 5000});
  return page.evaluate(() => Math.max(1, Math.ceil((window.decant.drawnAfter(window.__tap) -
                                                   window.__tap) / (1000 / 60))));
}

function lighthouse(url, work) {
  const cli = path.join(process.env.NODE_PATH || '', 'lighthouse', 'cli', 'index.js');
  if (!fs.existsSync(cli)) return Promise.resolve(null);
  const out = path.join(work, 'lighthouse.json');
  const flags = ['--headless=new', '--disable-gpu', '--no-first-run', '--disable-background-networking',
                 '--disable-component-update', '--disable-sync'];
  if (process.getuid && process.getuid() === 0) flags.push('--no-sandbox');
  return new Promise((resolve) => {
    execFile(process.execPath, [cli, url, '--quiet', '--output=json', `--output-path=${out}`,
                                '--only-categories=performance,accessibility,best-practices,seo',
                                `--chrome-flags=${flags.join(' ')}`],
             {env: {...process.env, CHROME_PATH: h.chromiumPath()}, timeout: 180000},
             (error, stdout, stderr) => {
               if (error) {
                 console.log(`note: lighthouse did not finish: ${String(stderr || error).slice(0, 400)}`);
                 return resolve(null);
               }
               resolve(JSON.parse(fs.readFileSync(out, 'utf8')));
             });
  });
}

async function main() {
  const work = fs.mkdtempSync(path.join(os.tmpdir(), 'decant-web-speed-'));
  const {server, url} = await h.startServer(args.backend, args.site, path.join(work, 'players.sqlite'));
  const browser = await h.launchChromium();
  try {
    const context = await browser.newContext(h.PHONE);
    const page = await context.newPage();
    const errors = [];
    page.on('console', (m) => { if (m.type() === 'error') errors.push(m.text()); });
    page.on('pageerror', (e) => errors.push(String(e)));
    const cdp = await context.newCDPSession(page);
    await cdp.send('Performance.enable');
    const probes = [];
    // A probe the service worker passes on shows twice, moments apart: one it is.
    page.on('request', (r) => {
      if (!r.url().endsWith('/v1/health')) return;
      if (!probes.length || Date.now() - probes[probes.length - 1] > 500) probes.push(Date.now());
    });
    const hands = h.gameHands(page, check);
    const {dump, waitFor, find, tapObject} = hands;
    // The surprise offer, when it has come, closed by its own button.
    const closeSurprise = async () => {
      const targets = await page.evaluate(() => window.decant.tapTargets());
      const close = targets.reachable.find((p) => /SurprisePopUp\/.*BackButton$/.test(p));
      if (!close) return;
      await tapObject(close);
      await hands.settle();
    };

    // --- a still main menu -------------------------------------------------------
    await page.goto(url);
    await page.waitForFunction(() => window.decant && window.decant.timings.firstCompleteFrameMs !== null,
                               null, {timeout: 30000});
    await waitFor('the backend login answers', (x) => x.backend && x.backend.loggedIn);
    await h.acceptConsent(hands);
    // The logo pulses until the menu has gone untouched for a while; the surprise offer
    // may open meanwhile (a timer of the menu's): a spell it moved in is measured again
    // once the offer is closed.
    check(await stillness(page, 20000), 'the main menu comes to rest and the page stops drawing');
    let busy = null;
    for (let attempt = 0; attempt < 4; ++attempt) {
      busy = await busyShare(page, cdp, 3000);
      if (busy.frames < 30) break;
      console.log(`note: the main menu moved during a still spell (${busy.frames} frames, ` +
                  `${busy.percent.toFixed(1)} %); measured again`);
      await closeSurprise();
      await stillness(page, 20000);
    }
    figure('main-thread busy on a still main menu', busy.percent.toFixed(1), '%', '<= 3 %', busy.percent <= 3);
    console.log(`figure: frames run in those 3 s on the still main menu: ${busy.frames}`);
    check(busy.frames < 30, `a still main menu runs few frames (${busy.frames} in 3 s)`);

    // --- a still board, reached by touch -------------------------------------------
    await closeSurprise();
    let d = await dump();
    const play = find(d.objects, (n) => n.name === 'PlayButton');
    if (check(!!play, 'the menu has its play button')) await tapObject(play);
    d = await waitFor('the level selection opens', (x) => x.screen !== 'MainMenu', 5);
    await hands.settle();
    d = await dump();
    const one = find(d.objects, (n) => n.text === '1');
    if (check(!!one, 'the level selection shows level 1')) await tapObject(one);
    d = await waitFor('the board of level 1 is built',
                      (x) => x.screen === 'GamePlay' && x.board && x.board.bottles.length > 0, 10);
    await hands.settle(600);
    d = await dump();
    const gotIt = find(d.objects, (n) => typeof n.text === 'string' && /^got it$/i.test(n.text.trim()));
    if (gotIt) {
      await tapObject(gotIt);
      await hands.settle(600);
    }
    check(await stillness(page), 'the board comes to rest and the page stops drawing');
    busy = await busyShare(page, cdp, 3000);
    figure('main-thread busy on a still board', busy.percent.toFixed(1), '%', '<= 3 %', busy.percent <= 3);

    // --- a tap after the still spell shows at once ---------------------------------------
    const taps = h.solverTaps(args.levels, 1);
    const first = await page.evaluate((p) => window.decant.centre(p), taps[0]);
    let frames = await tapToDrawn(page, first);
    figure('tap to the first drawn change after 3 s still', frames, 'frames', '<= 2', frames <= 2);
    check(frames <= 4, `a tap after a still spell shows within a few frames (${frames})`);
    // Put the bottle down again: the pour below starts from rest.
    await page.touchscreen.tap(first[0], first[1]);
    await stillness(page);

    // --- a pour on a processor 4x slower ------------------------------------------------
    await cdp.send('Emulation.setCPUThrottlingRate', {rate: 4});
    const second = await page.evaluate((p) => window.decant.centre(p), taps[1]);
    frames = await tapToDrawn(page, first);
    figure('tap to the first drawn change at 4x slowdown', frames, 'frames', '<= 2', frames <= 2);
    const start = await page.evaluate(() => ({drawn: window.decant.frames(), at: performance.now()}));
    await page.touchscreen.tap(second[0], second[1]);
    await stillness(page, 10000);
    const end = await page.evaluate(() => ({drawn: window.decant.frames(), at: window.decant.timings.lastDrawMs}));
    await cdp.send('Emulation.setCPUThrottlingRate', {rate: 1});
    const fps = (end.drawn - start.drawn) / ((end.at - start.at) / 1000);
    figure('frames a second during a pour at 4x slowdown', fps.toFixed(1), 'fps', '>= 55', fps >= 55);
    d = await dump();
    check(d.board.bottles.some((b) => b.layers > 0) && !d.board.bottles.some((b) => b.selected),
          'the pour lands and the board rests');

    // --- timers fire while the page sleeps -----------------------------------------------
    // The connectivity watchdog of a screen that has one (the board has none) asks the
    // server at once and then every 10 s of game time, a repeating deferred call: the
    // page sleeps between its probes and still sends each on time. Back to the main
    // menu as a player goes, through the pause panel.
    await tapObject('Canvas/TopBar/PauseButton');
    await hands.settle();
    await tapObject('Canvas/PauseBox/Box/MenuButton');
    await waitFor('the pause panel leads back to the main menu', (x) => x.screen === 'MainMenu', 10);
    const arrived = Date.now() - 500;
    const onMenu = () => probes.filter((t) => t >= arrived);
    // Frames run since each probe: the logo pulses for a while after the menu opens,
    // then the page sleeps; between the last two probes it should hardly have run.
    const framesAt = [];
    for (const end = Date.now() + 35000; onMenu().length < 3 && Date.now() < end;) {
      if (framesAt.length < onMenu().length) framesAt.push(await page.evaluate(() => window.decant.framesRun()));
      await page.waitForTimeout(200);
    }
    const menuProbes = onMenu();
    const lastSpell = (await page.evaluate(() => window.decant.framesRun())) - framesAt[framesAt.length - 1];
    const gaps = menuProbes.slice(1).map((t, i) => (t - menuProbes[i]) / 1000);
    console.log(`figure: seconds between the watchdog's probes on the main menu: ${gaps.map((g) => g.toFixed(2)).join(', ')}` +
                ` (frames run between the last two: ${lastSpell})`);
    check(gaps.length >= 2 && gaps.every((g) => g > 9.5 && g < 10.5),
          `the watchdog's timer fires every 10 s while the page sleeps (${gaps.length} gaps)`);
    check(errors.length === 0, `no console errors${errors.length ? ': ' + errors.join(' | ') : ''}`);
    await context.close();

    // --- the privacy and terms pages the game's buttons open --------------------------------
    for (const [name, fact] of [['privacy.html', 'device identifier'], ['terms.html', 'Coins']]) {
      const reply = await fetch(url + name);
      const text = await reply.text();
      check(reply.status === 200 && /text\/html/.test(reply.headers.get('content-type') || '') &&
            text.includes(fact) && !/example\.com|lorem|TODO/i.test(text),
            `the server serves ${name} (${reply.status}, ${text.length} bytes)`);
    }

    // --- Lighthouse ---------------------------------------------------------------------
    const report = await lighthouse(url, work);
    if (!report) {
      console.log('note: lighthouse is not installed; no audit');
    } else {
      const scores = {};
      for (const id of ['performance', 'accessibility', 'best-practices', 'seo']) {
        scores[id] = report.categories[id].score;
        figure(`lighthouse ${id}`, scores[id].toFixed(2), '', '>= 0.95', scores[id] >= 0.95);
      }
      for (const id of ['first-contentful-paint', 'largest-contentful-paint', 'total-blocking-time',
                        'speed-index', 'cumulative-layout-shift', 'mainthread-work-breakdown']) {
        const a = report.audits[id];
        if (a) console.log(`figure: lighthouse ${a.title}: ${a.displayValue || a.numericValue}`);
      }
      const weighted = new Set();
      for (const id of Object.keys(scores))
        for (const ref of report.categories[id].auditRefs) if (ref.weight > 0) weighted.add(ref.id);
      for (const a of Object.values(report.audits)) {
        if (!weighted.has(a.id) || a.score === null || a.score >= 0.9) continue;
        if (a.scoreDisplayMode === 'notApplicable' || a.scoreDisplayMode === 'manual') continue;
        console.log(`lighthouse failing audit: ${a.id} (${a.score}) ${a.title}` +
                    `${a.displayValue ? ': ' + a.displayValue : ''}`);
      }
      // Performance is a measure of this machine's speed as much as the page's: printed
      // beside its target above. The other three depend on the page alone.
      check(['accessibility', 'best-practices', 'seo'].every((id) => scores[id] >= 0.95),
            `lighthouse scores accessibility, best practices and SEO at least 0.95 (${JSON.stringify(scores)})`);
    }
  } finally {
    await h.closeAll(browser, server, work);
  }
}

h.runTest(main, counts);
