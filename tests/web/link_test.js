// One player's account between the page and the desktop game, against one decant-backend
// serving both: the desktop game at level 30 shows a link code; the page, opened at
// the address its QR code carries, finds the code filled in, shows both progresses and
// joins; then the page shows a code of its own, and a second desktop game types it on
// the panel's keys and joins the same account.
//   node link_test.js --site DIR --backend BIN --levels BIN
'use strict';
const fs = require('fs');
const os = require('os');
const path = require('path');
const {execFileSync} = require('child_process');
const h = require('./harness');

const args = h.parseArgs('node link_test.js --site DIR --backend BIN --levels BIN',
                         ['site', 'backend', 'levels']);
const {check, counts} = h.makeChecks();
// The desktop game is built beside the level tool.
const decant = path.join(path.dirname(args.levels), 'decant');

// One session of the desktop game without its window; what it printed.
function desktop(dataDir, url, script) {
  return execFileSync(decant, ['--headless', '--data-dir', dataDir, '--backend', url, '--script', '-'],
                      {input: script, env: {...process.env, LANG: 'C.UTF-8', LC_ALL: ''}}).toString();
}

// The first object of the last dump a session printed.
function dumped(out) {
  const lines = out.split('\n').filter((l) => l.startsWith('{'));
  return JSON.parse(lines[lines.length - 1]);
}

function textAt(tree, at) {
  let nodes = tree, node = null;
  for (const name of at.split('/')) {
    node = (nodes || []).find((n) => n.name === name);
    if (!node) return null;
    nodes = node.children;
  }
  return node;
}

const openProfile = 'pref GDPR 1\nwait 2\ntap Canvas/BottomBar/ProfileButton\nwait 1.5\n';
const joined = 'Done! This device now plays your progress.';

async function main() {
  const work = fs.mkdtempSync(path.join(os.tmpdir(), 'decant-link-'));
  const database = path.join(work, 'players.sqlite');
  const {server, url} = await h.startServer(args.backend, args.site, database);
  const base = url.replace(/\/$/, '');
  const browser = await h.launchChromium();
  try {
    // --- the desktop game at level 30 shows a code ----------------------------------
    const first = path.join(work, 'desktop');
    fs.mkdirSync(first);
    desktop(first, base, 'pref GDPR 1\nwait 2\n');
    const id = fs.readFileSync(path.join(first, 'device-id'), 'utf8').trim();
    execFileSync(args.backend, ['--db', `sqlite:${database}`, 'player', 'grant', id, 'CN', '5000']);
    execFileSync(args.backend, ['--db', `sqlite:${database}`, 'player', 'grant', id, 'LV', '29']);
    const shown = dumped(desktop(first, base, openProfile +
        'tap Canvas/Profile/Box/OtherDevice\nwait 1\ndump Canvas/Link/Box/Show\n'));
    const code = textAt(shown.objects, 'Show/Code').text;
    check(/^[0-9A-Z]{5}-[0-9A-Z]{5}$/.test(code), `the desktop game shows a link code (${code})`);
    check(textAt(shown.objects, 'Show/Qr').active, 'and its QR code');

    // --- the page, opened from the QR code's address ------------------------------------
    const context = await browser.newContext(h.PHONE);
    const page = await context.newPage();
    const errors = [];
    page.on('pageerror', (e) => errors.push(String(e)));
    await page.goto(`${base}/?link=${code.replace('-', '')}`);
    await page.waitForFunction(() => window.decant && window.decant.timings.firstCompleteFrameMs !== null,
                               null, {timeout: 30000});
    const hands = h.gameHands(page, check);
    const {waitFor, tapObject, settle} = hands;
    await waitFor('the page logs in', (x) => x.backend && x.backend.loggedIn);
    await h.acceptConsent(hands);
    let d = await waitFor('the link panel opens with the code filled in', (x) => {
      const typed = textAt(x.objects, 'Canvas/Link/Box/Enter/Typed');
      return typed && typed.active && typed.text === code;
    });
    check(!page.url().includes('link='), `the code leaves the page's address (${page.url()})`);
    await settle();
    check(await tapObject('Canvas/Link/Box/Enter/Next'), 'tap Next');
    d = await waitFor('both progresses show', (x) => {
      const kept = textAt(x.objects, 'Canvas/Link/Box/Confirm/Kept');
      return kept && kept.active && /30/.test(kept.text);
    });
    const kept = textAt(d.objects, 'Canvas/Link/Box/Confirm/Kept').text;
    const left = textAt(d.objects, 'Canvas/Link/Box/Confirm/Left').text;
    check(/Level 30/.test(kept) && /5000/.test(kept) && /Level 1\b/.test(left),
          `the page says what is kept (${JSON.stringify(kept)}) and left (${JSON.stringify(left)})`);
    await settle();
    check(await tapObject('Canvas/Link/Box/Confirm/Join'), 'tap Link this device');
    d = await waitFor('the page joins the account', (x) => {
      const status = textAt(x.objects, 'Canvas/Link/Box/Status');
      return status && status.text === joined && x.backend.userLevel === 30 && x.backend.userCoins === 5000;
    });
    check(d.backend.userLevel === 30 && d.backend.userCoins === 5000,
          `the page plays the account: level ${d.backend.userLevel}, ${d.backend.userCoins} coins`);

    // --- the page shows a code, a second desktop game types it --------------------------
    check(await tapObject('Canvas/Link/Box/Back'), 'close the link panel');
    await settle();
    check(await tapObject('Canvas/BottomBar/ProfileButton'), 'open the profile');
    await settle(1200);
    check(await tapObject('Canvas/Profile/Box/OtherDevice'), 'tap Use on another device');
    d = await waitFor('the page shows a code', (x) => {
      const shownCode = textAt(x.objects, 'Canvas/Link/Box/Show/Code');
      return shownCode && /^[0-9A-Z]{5}-[0-9A-Z]{5}$/.test(shownCode.text);
    });
    const second = textAt(d.objects, 'Canvas/Link/Box/Show/Code').text;
    check(second && second !== code, `the page's code is a new one (${second})`);
    const other = path.join(work, 'desktop-2');
    fs.mkdirSync(other);
    const keys = second.replace('-', '').split('')
      .map((c) => `tap Canvas/Link/Box/Enter/Keys/Key${c}\nframes 2\n`).join('');
    const done = dumped(desktop(other, base, openProfile + 'tap Canvas/Profile/Box/HaveCode\nwait 1\n' + keys +
        'tap Canvas/Link/Box/Enter/Next\nwait 1\ntap Canvas/Link/Box/Confirm/Join\nwait 3\n' +
        'dump Canvas/Link/Box/Status\n'));
    check(done.objects[0].text === joined && done.backend.userLevel === 30 && done.backend.userCoins === 5000,
          `the second desktop game joins with the page's code (${JSON.stringify(done.objects[0].text)}, ` +
          `level ${done.backend.userLevel}, ${done.backend.userCoins} coins)`);
    const links = JSON.parse(execFileSync(args.backend, ['--db', `sqlite:${database}`, 'player', 'links', id]));
    check(links.links.length === 3, `the account has three devices (${links.links.length})`);
    check(errors.length === 0, `no page errors${errors.length ? ': ' + errors.join(' | ') : ''}`);
  } finally {
    await h.closeAll(browser, server, work);
  }
}

h.runTest(main, counts);
