// The first visit and offline play on an emulated phone in chromium. Prints the
// bytes on the wire and the time to the first complete frame on loopback and on a
// slow phone network (150 ms round trip, 1.6 Mbit/s, a processor 4x slower), and
// checks that the big files come compressed, once each, and that files named by
// their contents may be kept. Then the service worker's cache: the server stops,
// the page reloads, and level 1 is played and its coins collected with no network
// at all; once the server is back, it holds the level and the coins won offline.
//   node load_test.js --site DIR --backend BIN --levels BIN [--docs DIR]
// Exit 77 (skipped) when chromium or playwright-core is missing.
'use strict';
const fs = require('fs');
const os = require('os');
const path = require('path');
const h = require('./harness');

const args = h.parseArgs('node load_test.js --site DIR --backend BIN --levels BIN [--docs DIR]',
                         ['site', 'backend', 'levels']);
const {check, counts} = h.makeChecks();
const SLOW = {latency: 150, downloadThroughput: 1.6e6 / 8, uploadThroughput: 750e3 / 8};
const kb = (bytes) => `${(bytes / 1024).toFixed(0)} KB`;

// What the page fetched: per request its address, status, headers and the bytes that
// crossed the network (headers included; nothing for what came from a cache).
async function watchNetwork(page) {
  const cdp = await page.context().newCDPSession(page);
  await cdp.send('Network.enable');
  const requests = new Map();
  cdp.on('Network.requestWillBeSent', (e) => {
    if (!requests.has(e.requestId)) requests.set(e.requestId, {url: e.request.url, bytes: 0, done: false});
  });
  cdp.on('Network.responseReceived', (e) => {
    const r = requests.get(e.requestId);
    if (!r) return;
    const headers = {};
    for (const [k, v] of Object.entries(e.response.headers)) headers[k.toLowerCase()] = v;
    Object.assign(r, {status: e.response.status, headers, fromCache: e.response.fromDiskCache ||
                      e.response.fromServiceWorker || e.response.fromPrefetchCache});
  });
  cdp.on('Network.loadingFinished', (e) => {
    const r = requests.get(e.requestId);
    if (r) { r.bytes = e.encodedDataLength; r.done = true; }
  });
  cdp.on('Network.loadingFailed', (e) => {
    const r = requests.get(e.requestId);
    if (r) { r.failed = e.errorText; r.done = true; }
  });
  const total = () => [...requests.values()].reduce((sum, r) => sum + r.bytes, 0);
  return {cdp, requests, total};
}

// The fonts a visit fetched: their names ("base", "ja", "names-ko") and bytes on the wire.
function fontsFetched(network) {
  const fetched = [...network.requests.values()].filter((r) => /\/fonts\/.*\.woff2$/.test(new URL(r.url).pathname));
  const nameOf = (r) => path.basename(new URL(r.url).pathname).replace(/(\.[0-9a-f]{8,64})?\.woff2$/, '');
  return {names: fetched.map(nameOf).sort(), bytes: fetched.reduce((sum, r) => sum + r.bytes, 0),
          list: fetched.map((r) => `${nameOf(r)} ${kb(r.bytes)}`).join(', ') || 'none'};
}

// The file of the first screen's pictures and the site's own files of those
// pictures (their first choice and fallback), as the page lists them.
function firstScreenFiles(site) {
  const page = fs.readFileSync(path.join(site, 'index.html'), 'utf8');
  const listed = (id) => JSON.parse(page.match(new RegExp(`<script id="${id}" type="application/json">(.*?)</script>`))[1]);
  const {bundle} = listed('decant-first-screen');
  const art = JSON.parse(fs.readFileSync(path.join(site, listed('decant-files')['art/manifest.json']), 'utf8'));
  const pictures = [];
  for (const part of bundle.pictures) {
    const sprite = art.sprites.find((s) => s.name === part.name);
    for (const file of [sprite.file, sprite.fallback].filter(Boolean)) pictures.push(`art/${file}`);
  }
  return {bundle: bundle.file, count: bundle.pictures.length, pictures};
}

// A first visit in a context of its own (an empty cache); resolves once the first
// complete frame is drawn, with the figures of the way there.
async function firstVisit(browser, url, slow, locale) {
  const context = await browser.newContext(locale ? {...h.PHONE, locale} : h.PHONE);
  const page = await context.newPage();
  const messages = [];
  page.on('console', (m) => messages.push({type: m.type(), text: m.text()}));
  page.on('pageerror', (e) => messages.push({type: 'error', text: String(e)}));
  const network = await watchNetwork(page);
  if (slow) {
    await network.cdp.send('Network.emulateNetworkConditions', {offline: false, ...SLOW});
    await network.cdp.send('Emulation.setCPUThrottlingRate', {rate: 4});
  }
  await page.goto(url);
  await page.waitForFunction(() => window.decant && window.decant.timings.firstCompleteFrameMs !== null,
                             null, {timeout: 60000, polling: 50});
  // What crossed the network before that frame, by the page's own resource timing.
  const upToFrame = await page.evaluate(() => {
    const until = window.decant.timings.firstCompleteFrameMs;
    const entries = [...performance.getEntriesByType('navigation'), ...performance.getEntriesByType('resource')]
      .filter((e) => e.responseEnd <= until);
    return {ms: until, bytes: entries.reduce((sum, e) => sum + e.transferSize, 0), requests: entries.length,
            loaded: window.decant.timings.gameLoadedMs, started: window.decant.timings.gameStartedMs};
  });
  return {context, page, network, messages, frameMs: upToFrame.ms, bytesToFrame: upToFrame.bytes,
          requestsToFrame: upToFrame.requests,
          steps: `the game arrived at ${Math.round(upToFrame.loaded)} ms and started by ${Math.round(upToFrame.started)}`};
}

async function main() {
  const work = fs.mkdtempSync(path.join(os.tmpdir(), 'decant-web-load-'));
  let {server, url, port} = await h.startServer(args.backend, args.site, path.join(work, 'players.sqlite'));
  const browser = await h.launchChromium();
  try {
    // --- the slow phone network first, while the machine is quiet -----------------
    const slow = await firstVisit(browser, url, true);
    console.log(`figure: first visit on a slow phone network (150 ms, 1.6 Mbit/s, 4x slower processor): ` +
                `${Math.round(slow.frameMs)} ms to the first complete frame (target <= 3000 ms), ` +
                `${kb(slow.bytesToFrame)} in ${slow.requestsToFrame} requests; ${slow.steps}`);
    await slow.context.close();

    // --- a browser set to Japanese: the same first visit, its texts in Japanese ------
    const ja = await firstVisit(browser, url, false, 'ja-JP');
    await ja.page.waitForFunction(() => [...document.fonts].some(
        (f) => f.family === 'Decant Script' && f.status === 'loaded'), null, {timeout: 20000}).catch(() => {});
    await ja.page.waitForTimeout(1500);
    const jaPlay = await ja.page.evaluate(() => window.decant.dump('Canvas/PlayButton'));
    const jaFonts = fontsFetched(ja.network);
    console.log(`figure: first visit from a browser set to Japanese: ${kb(ja.bytesToFrame)} in ` +
                `${ja.requestsToFrame} requests to the first complete frame, ` +
                `${kb(ja.network.total())} once the page has settled (the English first load's ` +
                `budget: 800 KB); its fonts ${kb(jaFonts.bytes)}: ${jaFonts.list}`);
    check(JSON.stringify(jaPlay).includes('プレイ'), 'the Japanese visit shows the menu in Japanese');
    check(jaFonts.names.includes('ja') && jaFonts.names.includes('base') &&
          !jaFonts.names.some((n) => ['ko', 'zh-Hans', 'zh-Hant', 'ar', 'hi'].includes(n)),
          'the Japanese visit fetches the Latin face and the Japanese one, and no other script\'s');
    const jaDrawn = await ja.page.evaluate(() => document.fonts.check('bold 20px "Decant Script"', 'プレイ'));
    check(jaDrawn, 'the Japanese texts are drawn in the page\'s own Japanese face');
    await ja.context.close();

    // --- loopback -------------------------------------------------------------------
    const visit = await firstVisit(browser, url, false);
    const {page, network, messages} = visit;
    console.log(`figure: first visit on loopback: ${Math.round(visit.frameMs)} ms to the first complete ` +
                `frame (target <= 1000 ms); ${visit.steps}`);
    await page.waitForTimeout(1500);  // what the page still loads after its first frame
    const requests = [...network.requests.values()];
    console.log(`figure: first visit on the wire: ${kb(visit.bytesToFrame)} in ${visit.requestsToFrame} ` +
                `requests to the first complete frame (target <= 800 KB), ${kb(network.total())} in ` +
                `${requests.length} once the page has settled`);
    const enFonts = fontsFetched(network);
    console.log(`figure: the English visit's fonts: ${kb(enFonts.bytes)}: ${enFonts.list}`);
    check(enFonts.names.length === 1 && enFonts.names[0] === 'base',
          'an English visit fetches the Latin face only, no face of another script');
    const whole = h.cachedGame(args.site);
    console.log(`figure: the whole game as cached for offline play: ${whole.files} files, ${kb(whole.bytes)}`);
    const sent = (pattern) => {
      const r = requests.find((q) => pattern.test(new URL(q.url).pathname));
      return r ? kb(r.bytes) : 'not fetched';
    };
    console.log(`figure: as sent on the first visit: the game's code ${sent(/\/decant\.[0-9a-f]+\.wasm$/)}, ` +
                `its data ${sent(/\/decant\.[0-9a-f]+\.data$/)}, its runtime ${sent(/\/decant\.[0-9a-f]+\.js$/)}, ` +
                `the page's script ${sent(/\/game\.[0-9a-f]+\.js$/)}, the first screen's pictures ` +
                `${sent(/\/art\/first-screen\.[0-9a-f]+\.bin$/)}`);

    const file = (pattern) => requests.find((r) => pattern.test(new URL(r.url).pathname));
    for (const [what, pattern] of [['the game', /\/decant\.[0-9a-f]+\.wasm$/],
                                   ['its data', /\/decant\.[0-9a-f]+\.data$/],
                                   ['its runtime', /\/decant\.[0-9a-f]+\.js$/]]) {
      const r = file(pattern);
      if (!check(r && r.status === 200, `${what} is named by its contents and loads (${r && r.url})`)) continue;
      check(['br', 'gzip'].includes(r.headers['content-encoding']),
            `${what} comes compressed (${r.headers['content-encoding'] || 'not at all'}, ${kb(r.bytes)})`);
      check(/immutable/.test(r.headers['cache-control'] || '') && /max-age=31536000/.test(r.headers['cache-control']),
            `${what} may be kept a year (${r.headers['cache-control']})`);
    }
    const page0 = file(/\/$/);
    check(page0 && page0.headers['cache-control'] === 'no-cache' && /Accept-Encoding/.test(page0.headers.vary),
          `the page is revalidated on each visit and varies by encoding (${page0 && page0.headers['cache-control']})`);
    const picture = requests.find((r) => /\/art\/.*\.[0-9a-f]{16}\.(webp|png)$/.test(r.url));
    check(picture && /immutable/.test(picture.headers['cache-control'] || ''),
          `pictures are named by their contents and kept (${picture && picture.url})`);
    check(picture && /^image\/(webp|png)$/.test(picture.headers['content-type'] || ''),
          `pictures come as pictures (${picture && picture.headers['content-type']})`);
    // The first screen's pictures come in one file, and none of them on its own.
    const first = firstScreenFiles(args.site);
    const bundles = requests.filter((r) => new URL(r.url).pathname === `/${first.bundle}`);
    check(bundles.length === 1 && bundles[0].status === 200 && /immutable/.test(bundles[0].headers['cache-control'] || ''),
          `the first screen's ${first.count} pictures come in one file, named by its contents and kept`);
    const alone = requests.filter((r) => first.pictures.includes(new URL(r.url).pathname.slice(1)));
    check(first.pictures.length > 0 && alone.length === 0,
          `no picture of the first screen is fetched on its own${alone.length ? ': ' + alone.map((r) => r.url).join(', ') : ''}`);
    const byUrl = {};
    for (const r of requests) byUrl[r.url] = (byUrl[r.url] || 0) + 1;
    // The browser itself reads the web app manifest twice (the page's and the installer's).
    const twice = Object.entries(byUrl).filter(([u, n]) => n > 1 && !/\/v1\/|\.webmanifest$/.test(u))
      .map(([u]) => u);
    check(twice.length === 0, `no file is downloaded twice${twice.length ? ': ' + twice.join(', ') : ''}`);
    const unused = messages.filter((m) => /preload/i.test(m.text));
    check(unused.length === 0, `every preloaded file is used${unused.length ? ': ' + unused[0].text : ''}`);

    // The page installs as an app that opens full-screen, with its icons.
    const app = await page.evaluate(async () => {
      const href = document.querySelector('link[rel=manifest]').getAttribute('href');
      const manifest = await (await fetch(href)).json();
      const icons = await Promise.all((manifest.icons || []).map((icon) => new Promise((resolve) => {
        const img = new Image();
        img.onload = () => resolve(`${img.naturalWidth}x${img.naturalHeight}` === icon.sizes);
        img.onerror = () => resolve(false);
        img.src = new URL(icon.src, new URL(href, document.baseURI)).href;
      })));
      return {display: manifest.display, start: manifest.start_url, sizes: (manifest.icons || []).map((i) => i.sizes),
              iconsLoad: icons.length >= 2 && icons.every(Boolean)};
    });
    check(app.display === 'fullscreen' && app.start && app.iconsLoad && app.sizes.includes('512x512'),
          `the page installs as a full-screen app with its icons (${app.display}, ${app.sizes.join(', ')})`);

    // --- offline ----------------------------------------------------------------------
    const worker = await page.evaluate(async () => {
      const registration = await navigator.serviceWorker.ready;
      const end = Date.now() + 60000;
      while (registration.active.state !== 'activated' && Date.now() < end) {
        await new Promise((r) => setTimeout(r, 100));
      }
      const names = await caches.keys();
      const entries = names.length ? (await (await caches.open(names[0])).keys()).length : 0;
      return {state: registration.active.state, caches: names, entries};
    });
    check(worker.state === 'activated' && worker.caches.length === 1 && worker.entries >= whole.files,
          `the service worker caches the whole game after the first visit ` +
          `(${worker.state}, ${worker.entries} files in ${worker.caches.join(', ')})`);
    const hands = h.gameHands(page, check);
    const before = await hands.waitFor('the backend login answers',
                                       (x) => x.backend && x.backend.loggedIn && x.backend.userLevel >= 1);
    const device = await page.evaluate(() => localStorage.getItem('decant.device-id'));
    const onServer = async () => {
      const call = async (method, where, body, ticket) => {
        const r = await fetch(new URL(where, url), {method, body: body && JSON.stringify(body),
          headers: {'Content-Type': 'application/json', ...(ticket ? {Authorization: `Bearer ${ticket}`} : {})}});
        return r.json();
      };
      const {ticket} = await call('POST', 'v1/login', {customId: device, create: false});
      const {currencies} = await call('GET', 'v1/inventory', null, ticket);
      return {level: currencies.LV, coins: currencies.CN};
    };
    const start = await onServer();

    // The server goes away and the network with it; the page opens from its cache.
    await h.stopServer(server);
    await visit.context.setOffline(true);
    messages.length = 0;
    await page.reload();
    await page.waitForFunction(() => window.decant && window.decant.timings.firstCompleteFrameMs !== null,
                               null, {timeout: 30000});
    check(true, 'with no network the game opens from its cache');
    let d = await hands.dump();
    check(d.screen === 'MainMenu', `offline, the main menu shows (screen ${d.screen})`);
    check(d.backend.reachedLevel === start.level,
          `offline, the game knows the level the server confirmed (${d.backend.reachedLevel}, server ${start.level})`);
    const shot = async (name) => {
      if (args.docs) await page.screenshot({path: path.join(args.docs, `web-phone-offline-${name}.png`)});
    };
    await shot('menu');
    // The consent question comes first and stands over everything (this visit never
    // answered it); the watchdog's panel waits under it.
    await h.acceptConsent(hands);
    // The watchdog finds the backend gone; its panel lets the player go on offline.
    d = await hands.waitFor('the lost-connection panel offers offline play',
                            (x) => !!hands.find(x.objects, (n) => n.name === 'PlayOfflineButton' && n.usable), 20);
    await page.waitForTimeout(700);  // the panel's entry
    const offline = hands.find(d.objects, (n) => n.name === 'PlayOfflineButton' && n.usable);
    if (check(!!offline, 'offline, the watchdog\'s panel has its play-offline button')) await hands.tapObject(offline);
    await page.waitForTimeout(500);
    d = await hands.dump();
    check(!hands.find(d.objects, (n) => n.name === 'Panel' && n.children &&
                      n.children.some((c) => c.name === 'Box' && c.children && c.children.some((b) => b.name === 'PlayOfflineButton'))),
          'the panel goes away and the menu can be used');
    d = await h.playLevelOne(page, hands, check, args.levels, shot);
    await shot('solved');
    d = await hands.waitFor('offline, the level-complete panel shows', (x) =>
      !!hands.find(x.objects, (n) => typeof n.text === 'string' && /^collect$/i.test(n.text.trim())), 8);
    const collect = hands.find(d.objects, (n) => typeof n.text === 'string' && /^collect$/i.test(n.text.trim()));
    let earned = 0;
    if (check(!!collect, 'offline, the level-complete panel has its collect button')) {
      await hands.tapObject(collect);
      d = await hands.waitFor('offline, the collected coins wait in the queue', (x) =>
        JSON.parse((x.preferences || {}).pendingGrants || '[]').some((g) => g.code === 'CN'), 15);
      const queued = JSON.parse((d.preferences || {}).pendingGrants || '[]');
      for (const g of queued) if (g.code === 'CN') earned += g.subtract ? -g.amount : g.amount;
      check(earned > 0, `offline, the coins and the level wait in the durable queue (${queued.length} changes, ${earned} coins)`);
    }
    d = await hands.dump();
    check(d.backend.reachedLevel === start.level + 1,
          `offline, the next level is open to play (${d.backend.reachedLevel})`);
    const missing = messages.filter((m) => /cannot (load|play)/.test(m.text));
    check(missing.length === 0, `offline, every picture and sound is there` +
          `${missing.length ? ': ' + missing.map((m) => m.text).join(' | ') : ''}`);
    // Calls to the backend fail while it is away; nothing else may.
    const errors = messages.filter((m) => m.type === 'error' &&
                                   !/ERR_INTERNET_DISCONNECTED|backend cannot be reached|Internet connection lost|\/v1\/|Failed to fetch|Failed to load resource/.test(m.text));
    check(errors.length === 0, `offline, no console errors but the backend's absence` +
          `${errors.length ? ': ' + errors.map((m) => m.text).join(' | ') : ''}`);

    // --- back online: what was won offline reaches the server ------------------------
    const again = await h.startServer(args.backend, args.site, path.join(work, 'players.sqlite'), port);
    server = again.server;
    await visit.context.setOffline(false);
    d = await hands.waitFor('back online, the queue empties', (x) => x.backend && x.backend.loggedIn &&
      JSON.parse((x.preferences || {}).pendingGrants || '[]').length === 0, 60);
    const end = await onServer();
    check(end.level === start.level + 1 && end.coins === start.coins + earned,
          `back online, the server holds the level and coins won offline (level ${start.level} -> ${end.level}, ` +
          `coins ${start.coins} -> ${end.coins}, ${earned} earned offline)`);
    await visit.context.close();
  } finally {
    await h.closeAll(browser, server, work);
  }
}

h.runTest(main, counts);
