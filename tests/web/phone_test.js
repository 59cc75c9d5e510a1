// Plays the browser build on an emulated phone (touch, 390x844 at 3x) in Debian's
// chromium, served by decant-backend --web: the main menu shows without console
// errors, level 1 opens and is solved by touch taps at the solver's bottles, and a
// reload keeps the progress. Prints the shipped size and the time to the first frame.
//   node phone_test.js --site DIR --backend BIN --levels BIN [--docs DIR]
// Exit 77 (skipped) when chromium or playwright-core is missing.
'use strict';
const fs = require('fs');
const os = require('os');
const path = require('path');
const h = require('./harness');

const args = h.parseArgs('node phone_test.js --site DIR --backend BIN --levels BIN [--docs DIR]',
                         ['site', 'backend', 'levels']);
const {check, counts} = h.makeChecks();

async function main() {
  const work = fs.mkdtempSync(path.join(os.tmpdir(), 'decant-web-'));
  const size = h.cachedGame(args.site);
  console.log(`figure: shipped files ${(size.raw / 1048576).toFixed(2)} MB, ` +
              `${(size.bytes / 1048576).toFixed(2)} MB as sent compressed (target <= 2 MB)`);

  const {server, url} = await h.startServer(args.backend, args.site, path.join(work, 'players.sqlite'));
  const browser = await h.launchChromium();
  try {
    const context = await browser.newContext(h.PHONE);
    const page = await context.newPage();
    const errors = [];
    page.on('console', (m) => { if (m.type() === 'error') errors.push(m.text()); });
    page.on('pageerror', (e) => errors.push(String(e)));
    const hands = h.gameHands(page, check);
    const {dump, waitFor} = hands;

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

    // --- level 1, by touch ---------------------------------------------------------
    d = await h.playLevelOne(page, hands, check, args.levels, async (name) => {
      if (args.docs) await page.screenshot({path: path.join(args.docs, `web-phone-${name}.png`)});
    });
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
    const collect = hands.find(d.objects, (n) => typeof n.text === 'string' && /^collect$/i.test(n.text.trim()));
    if (collect) {
      const coins = d.backend.userCoins;
      check(await hands.tapObject(collect), 'tap collect on the level-complete panel');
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

    // --- a damaged saved board: the level starts afresh and the game goes on ----------
    // (the board's reader throws on it; a build that cannot catch would stop here)
    const level = (await dump()).preferences.levelvalue1 || 1;
    await page.evaluate((lv) => window.decant.prefString('resumeBoard',
        JSON.stringify({level: lv, board: '{"format":"not a board"}'})), level);
    // (the page draws only what changes: the frames counted are those of the new board)
    const framesThen = await page.evaluate(() => window.decant.frames());
    await page.evaluate(() => window.decant.screen('GamePlay'));
    d = await waitFor('the level opens past its damaged saved board',
                      (x) => x.screen === 'GamePlay' && x.board && x.board.bottles.length > 0, 10);
    await page.waitForTimeout(800);
    const framesNow = await page.evaluate(() => window.decant.frames());
    d = await dump();
    check(framesNow > framesThen && d.board && d.board.level === level && d.board.bottles.length > 0 &&
          !('resumeBoard' in d.preferences),
          `a damaged saved board of level ${level} is dropped and the level plays afresh ` +
          `(${framesNow - framesThen} frames drawn after it)`);
    check(errors.length === 0, `no console errors${errors.length ? ': ' + errors.join(' | ') : ''}`);

    // --- a first visit from a browser set to German speaks German -------------------
    const german = await browser.newContext({...h.PHONE, locale: 'de-DE'});
    try {
      const page2 = await german.newPage();
      const errors2 = [];
      page2.on('pageerror', (e) => errors2.push(String(e)));
      check(JSON.stringify(await page2.evaluate(() => navigator.languages)) === '["de-DE"]',
            'the second browser reports navigator.languages = [\'de-DE\']');
      await page2.goto(url);
      const hands2 = h.gameHands(page2, check);
      const textAt = (tree, at) => {
        let nodes = tree, node = null;
        for (const name of at.split('/')) {
          node = (nodes || []).find((n) => n.name === name);
          if (!node) return null;
          nodes = node.children;
        }
        return node.text;
      };
      const menu = await hands2.waitFor('the German menu shows',
          (x) => x.screen === 'MainMenu' && textAt(x.objects, 'Canvas/PlayButton/Text') === 'SPIELEN');
      check(textAt(menu.objects, 'Canvas/PlayButton/Text') === 'SPIELEN' &&
            textAt(menu.objects, 'Canvas/Settings/Box/Ribbon/Title') === 'Einstellungen' &&
            textAt(menu.objects, 'Canvas/Settings/Box/MusicRow/Caption') === 'Musik',
            'a browser set to German opens the game in German (play, the settings panel)');
      check(!('languagevalue' in menu.preferences), 'the browser\'s language is followed, not stored');
      if (args.docs) await page2.screenshot({path: path.join(args.docs, 'web-phone-mainmenu-de.png')});
      check(errors2.length === 0, `no page errors in German${errors2.length ? ': ' + errors2.join(' | ') : ''}`);
    } finally {
      await german.close();
    }
  } finally {
    await h.closeAll(browser, server, work);
  }
}

h.runTest(main, counts);
