// The data packed into the browser build: JSON without the spaces between its
// tokens and with its strings and numbers as written, other files as they are, the
// stamp touched only when something changed, and files no longer packed gone.
//   node pack_data_test.js
'use strict';
const assert = require('assert');
const {execFileSync} = require('child_process');
const fs = require('fs');
const os = require('os');
const path = require('path');

const tool = path.join(__dirname, '../../app/web/pack_data.js');
const work = fs.mkdtempSync(path.join(os.tmpdir(), 'decant-pack-'));
const data = path.join(work, 'data'), out = path.join(work, 'packed');
const write = (name, text) => {
  fs.mkdirSync(path.dirname(path.join(data, name)), {recursive: true});
  fs.writeFileSync(path.join(data, name), text);
};
const pack = (...items) => execFileSync('node', [tool, data, out, ...items]);
const packed = (name) => fs.readFileSync(path.join(out, name), 'utf8');
const stamp = () => fs.statSync(out + '.stamp').mtimeMs;
let failures = 0;
const check = (what, test) => {
  try { test(); console.log(`ok: ${what}`); } catch (e) { failures++; console.log(`FAIL: ${what}: ${e.message}`); }
};

try {
  const screen = '{\n  "name": "A \\"quoted\\" name, with  spaces\\\\",\n  "scale": 1.0,\n' +
                 '  "big": 1E5, "list": [ 1 , -2.50 ,\t"\\u00e9 x" ],\r\n  "text": "line\\nnext  "\n}\n';
  write('screens/a.json', screen);
  write('levels/notes.txt', 'kept  as\n it is\n');
  write('settings.json', '{ "a" : true }');
  pack('screens', 'levels', 'settings.json');
  check('JSON loses only the spaces between its tokens', () => {
    assert.strictEqual(packed('screens/a.json'),
                       '{"name":"A \\"quoted\\" name, with  spaces\\\\","scale":1.0,"big":1E5,' +
                       '"list":[1,-2.50,"\\u00e9 x"],"text":"line\\nnext  "}');
    assert.deepStrictEqual(JSON.parse(packed('screens/a.json')), JSON.parse(screen));
    assert.strictEqual(packed('settings.json'), '{"a":true}');
  });
  check('other files are packed as they are', () => assert.strictEqual(packed('levels/notes.txt'), 'kept  as\n it is\n'));

  const first = stamp();
  pack('screens', 'levels', 'settings.json');
  check('an unchanged pack leaves the stamp alone', () => assert.strictEqual(stamp(), first));

  fs.rmSync(path.join(data, 'levels/notes.txt'));
  write('levels/levels.json', '[ ]');
  execFileSync('sleep', ['0.05']);
  pack('screens', 'levels', 'settings.json');
  check('a changed pack touches the stamp and drops what is no longer packed', () => {
    assert.ok(stamp() > first);
    assert.ok(!fs.existsSync(path.join(out, 'levels/notes.txt')));
    assert.strictEqual(packed('levels/levels.json'), '[]');
  });
} finally {
  fs.rmSync(work, {recursive: true, force: true});
}
console.log(failures ? `${failures} failed` : 'all passed');
process.exit(failures ? 1 : 0);
