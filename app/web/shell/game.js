// The page around the WebAssembly game: the frame loop, a Canvas 2D drawer of the
// runtime's draw list, touch and mouse input, Web Audio, the wake lock, and a small
// debug view (window.decant) that tests drive the game through.
(function () {
  'use strict';

  var canvas = document.getElementById('game');
  var ctx = canvas.getContext('2d', {alpha: false});
  var status = document.getElementById('status');
  var game = null;            // the wasm module
  var screenW = 1080, screenH = 1920;  // the page's pixels once laid out
  var view = {scale: 1, x: 0, y: 0, dpr: 1};
  var strings = [], stringGeneration = -1;
  var sprites = {};           // name -> manifest entry
  var images = {};            // name -> {img, ready, failed, mask, tinted}
  var framesDrawn = 0;
  var debug = {gameLoadedMs: null, gameStartedMs: null, firstFrameMs: null, firstCompleteFrameMs: null,
               menuFrameMs: null, lastDrawMs: null};

  function fail(message) {
    status.textContent = message;
    status.hidden = false;
    console.error('[decant] ' + message);
  }

  // --- layout -----------------------------------------------------------------

  function layout() {
    var dpr = window.devicePixelRatio || 1;
    var cssW = Math.max(1, window.innerWidth), cssH = Math.max(1, window.innerHeight);
    canvas.style.width = cssW + 'px';
    canvas.style.height = cssH + 'px';
    canvas.width = Math.round(cssW * dpr);
    canvas.height = Math.round(cssH * dpr);
    // The game lays itself out for any screen shape, portrait or landscape, so its
    // screen is the page's own pixels: nothing is letterboxed or scaled.
    if (canvas.width !== screenW || canvas.height !== screenH) {
      screenW = canvas.width;
      screenH = canvas.height;
      if (game) game._decant_set_screen_size(screenW, screenH);
    }
    view = {scale: 1, dpr: dpr, x: 0, y: 0};
    // A canvas given a size is blank until drawn again.
    redrawSoon();
  }

  function pageToScreen(clientX, clientY) {
    var r = canvas.getBoundingClientRect();
    var px = (clientX - r.left) * view.dpr, py = (clientY - r.top) * view.dpr;
    return [(px - view.x) / view.scale, (py - view.y) / view.scale];
  }
  function screenToPage(x, y) {
    var r = canvas.getBoundingClientRect();
    return [r.left + (x * view.scale + view.x) / view.dpr, r.top + (y * view.scale + view.y) / view.dpr];
  }

  // --- pictures ---------------------------------------------------------------

  function pictureOf(name) {
    var entry = images[name];
    if (entry) return entry;
    entry = newPicture(name);
    if (entry.info) loadPicture(entry, 'art/' + entry.info.file);
    return entry;
  }

  // A picture's entry, not loaded yet. `img` is what is drawn (an image element, or
  // a decoded bitmap), `width` and `height` its pixels once ready.
  function newPicture(name) {
    var info = sprites[name];
    var entry = images[name] = {img: null, width: 0, height: 0, ready: false, failed: !info, info: info};
    if (!info) console.warn('[decant] no picture named ' + name);
    return entry;
  }

  function pictureReady(entry, img, width, height) {
    entry.img = img;
    entry.width = width;
    entry.height = height;
    entry.ready = true;
    // A frame drawn without it is drawn again; one that had all it needed stays, but
    // where a sprite's own picture stood in for this denser one.
    if (!lastComplete || entry.awaited) redrawSoon();
    entry.awaited = false;
  }

  // An image element's picture drawn as a bitmap of its own: drawn as an element, a
  // picture goes through the browser's cache of decoded images every time, which cost
  // a slow phone milliseconds per bottle per frame of a pour.
  function asBitmap(entry, img) {
    var asElement = function () { pictureReady(entry, img, img.naturalWidth, img.naturalHeight); };
    if (!window.createImageBitmap) return asElement();
    createImageBitmap(img).then(function (bitmap) {
      pictureReady(entry, bitmap, bitmap.width, bitmap.height);
    }, asElement);
  }

  // An image element's picture, decoded away from the frame loop (drawing an
  // undecoded picture decodes it there).
  function decodedElement(src) {
    var img = new Image();
    img.src = src;
    var decoded = img.decode ? img.decode() : new Promise(function (ok, bad) {
      img.onload = ok;
      img.onerror = bad;
    });
    return decoded.then(function () { return img; });
  }

  function loadPicture(entry, src) {
    var info = entry.info;
    decodedElement(src).then(function (img) {
      asBitmap(entry, img);
    }, function () {
      // A browser without WebP takes the PNG.
      var fallback = 'art/' + info.fallback;
      if (info.fallback && src !== fallback) return loadPicture(entry, fallback);
      entry.failed = true;
      console.warn('[decant] cannot load ' + info.file);
    });
  }

  // A picture from bytes in hand, decoded off the page's thread where the browser
  // can (ready to draw at once, where an image element decodes again when first
  // drawn); else through an image element, and else from its own file.
  function decodePicture(entry, bytes, type) {
    var blob = new Blob([bytes], {type: type});
    var asElement = function () {
      var src = URL.createObjectURL(blob);
      decodedElement(src).then(function (img) {
        URL.revokeObjectURL(src);
        pictureReady(entry, img, img.naturalWidth, img.naturalHeight);
      }, function () {
        URL.revokeObjectURL(src);
        loadPicture(entry, 'art/' + (entry.info.fallback || entry.info.file));
      });
    };
    if (!window.createImageBitmap) return asElement();
    createImageBitmap(blob).then(function (bitmap) {
      pictureReady(entry, bitmap, bitmap.width, bitmap.height);
    }, asElement);
  }

  // The first screen's pictures load while the game starts, not beside its code: on
  // a slow line they would take a share of it from the code, which the game must
  // have whole before it can start, and which then starts with nothing left to fetch
  // but them. So they wait until three quarters of the code are in (their request's
  // round trip then overlaps the rest of it, and they arrive about when the game has
  // started on a slow phone) and their names are known from the art manifest. They come in one file (the page says where each lies in it), each
  // decoded as soon as its bytes are in; any the file fails to bring loads alone.
  var firstScreen = {bundle: {file: '', size: 0, pictures: []}, codeBytes: 0};
  try { firstScreen = JSON.parse(document.getElementById('decant-first-screen').textContent); } catch (e) {}
  var firstPictures = {codeNearlyIn: false, named: false, started: false};
  function startFirstPictures(why) {
    firstPictures[why] = true;
    if (firstPictures.started || !firstPictures.codeNearlyIn || !firstPictures.named) return;
    firstPictures.started = true;
    var bundle = firstScreen.bundle || {pictures: []};
    var waiting = [];
    (bundle.pictures || []).forEach(function (part) {
      if (!images[part.name] && sprites[part.name]) waiting.push({part: part, entry: newPicture(part.name)});
    });
    var take = function (bytes, got) {
      waiting = waiting.filter(function (w) {
        if (w.part.offset + w.part.size > got) return true;
        decodePicture(w.entry, bytes.subarray(w.part.offset, w.part.offset + w.part.size), w.part.type);
        return false;
      });
    };
    var alone = function () {
      waiting.forEach(function (w) { loadPicture(w.entry, 'art/' + w.entry.info.file); });
      waiting = [];
    };
    if (!waiting.length) return;
    if (!bundle.file || !window.Blob || !window.URL || !URL.createObjectURL) return alone();
    fetch(bundle.file).then(function (response) {
      if (!response.ok) throw new Error(bundle.file + ': ' + response.status);
      if (!response.body) return response.arrayBuffer().then(function (b) { take(new Uint8Array(b), b.byteLength); });
      var bytes = new Uint8Array(bundle.size), got = 0, reader = response.body.getReader();
      var step = function (part) {
        if (part.done) return;
        if (got + part.value.byteLength > bytes.length) throw new Error(bundle.file + ': longer than listed');
        bytes.set(part.value, got);
        got += part.value.byteLength;
        take(bytes, got);
        return reader.read().then(step);
      };
      return reader.read().then(step);
    }).catch(function (e) {
      console.warn('[decant] the first pictures load one by one: ' + e.message);
    }).then(alone);
  }

  // The game's code, compiled as it streams in (as the loader itself would), with
  // its arrival watched on a copy of the response to start the pictures above.
  function instantiateWasm(imports, receive) {
    var url = located('decant.wasm');
    var nearlyIn = function () { startFirstPictures('codeNearlyIn'); };
    var watch = function (response) {
      if (!response.body || !firstScreen.codeBytes || !response.clone) return nearlyIn();
      var reader = response.clone().body.getReader(), got = 0;
      var step = function (part) {
        if (part.done) return nearlyIn();
        got += part.value.byteLength;
        if (got >= firstScreen.codeBytes * 3 / 4) {
          reader.cancel();
          return nearlyIn();
        }
        return reader.read().then(step);
      };
      reader.read().then(step).catch(nearlyIn);
    };
    var whole = function (response) {
      return response.arrayBuffer().then(function (bytes) { return WebAssembly.instantiate(bytes, imports); });
    };
    var get = function () {
      return fetch(url, {credentials: 'same-origin'}).then(function (response) {
        if (!response.ok) throw new Error(url + ': ' + response.status);
        return response;
      });
    };
    get().then(function (response) {
      watch(response);
      if (typeof WebAssembly.instantiateStreaming !== 'function') return whole(response);
      // A server that names the type wrongly costs only the streaming: the file
      // comes again, from the browser's cache, whole.
      return WebAssembly.instantiateStreaming(response, imports).catch(function () { return get().then(whole); });
    }).then(function (result) {
      nearlyIn();
      receive(result.instance, result.module);
    }).catch(function (e) {
      codeFailed(e);
    });
    return {};
  }
  var codeFailed = null;  // set by the start-up below

  // Liquid space of a mask picture: coverage is brightness times opacity, as the
  // native drawer reads it, and the covered rows set the liquid's height scale.
  function maskOf(entry) {
    if (entry.mask) return entry.mask;
    var w = entry.width, h = entry.height;
    var c = document.createElement('canvas');
    c.width = w; c.height = h;
    var g = c.getContext('2d', {willReadFrequently: true});
    g.drawImage(entry.img, 0, 0);
    var data = g.getImageData(0, 0, w, h);
    var px = data.data, top = -1, bottom = -1;
    for (var y = 0; y < h; ++y) {
      var covered = false;
      for (var x = 0; x < w; ++x) {
        var i = (y * w + x) * 4;
        var lum = (px[i] * 54 + px[i + 1] * 183 + px[i + 2] * 19) >> 8;
        var a = (px[i + 3] * lum / 255) | 0;
        px[i] = px[i + 1] = px[i + 2] = 255;
        px[i + 3] = a;
        if (a >= 16) covered = true;
      }
      if (covered) { if (top < 0) top = y; bottom = y; }
    }
    g.putImageData(data, 0, 0);
    entry.mask = {canvas: c, picture: null, top: top, bottom: bottom, width: w, height: h};
    // A canvas kept for reading is drawn from memory every time; a bitmap of it is not.
    if (window.createImageBitmap) {
      createImageBitmap(c).then(function (bitmap) { entry.mask.picture = bitmap; }, function () {});
    }
    return entry.mask;
  }

  // Pictures tinted by a colour other than white, kept per colour.
  function tinted(entry, r, g, b) {
    if (r >= 0.999 && g >= 0.999 && b >= 0.999) return entry.img;
    var key = ((r * 255) | 0) + ',' + ((g * 255) | 0) + ',' + ((b * 255) | 0);
    entry.tinted = entry.tinted || {};
    if (entry.tinted[key]) return entry.tinted[key];
    var c = document.createElement('canvas');
    c.width = entry.width; c.height = entry.height;
    var t = c.getContext('2d');
    t.drawImage(entry.img, 0, 0);
    t.globalCompositeOperation = 'multiply';
    t.fillStyle = css(r, g, b, 1);
    t.fillRect(0, 0, c.width, c.height);
    t.globalCompositeOperation = 'destination-in';
    t.drawImage(entry.img, 0, 0);
    entry.tinted[key] = c;
    return c;
  }

  function css(r, g, b, a) {
    var q = function (v) { return Math.round(Math.min(1, Math.max(0, v)) * 255); };
    return 'rgba(' + q(r) + ',' + q(g) + ',' + q(b) + ',' + Math.min(1, Math.max(0, a)) + ')';
  }

  // --- matrices: [a b c d tx ty], x' = a x + c y + tx, y' = b x + d y + ty ---------

  function mul(m, n) {
    return [m[0] * n[0] + m[2] * n[1], m[1] * n[0] + m[3] * n[1],
            m[0] * n[2] + m[2] * n[3], m[1] * n[2] + m[3] * n[3],
            m[0] * n[4] + m[2] * n[5] + m[4], m[1] * n[4] + m[3] * n[5] + m[5]];
  }
  function apply(m, x, y) { return [m[0] * x + m[2] * y + m[4], m[1] * x + m[3] * y + m[5]]; }

  // --- the draw list ------------------------------------------------------------

  var liquidCanvas = document.createElement('canvas');
  var liquidCtx = liquidCanvas.getContext('2d');
  var complete = true;  // every picture of this frame was drawn
  var checking = false;  // only finding out whether it would be complete

  function str(index) {
    if (index < 0) return '';
    var s = strings[index];
    if (s === undefined) s = strings[index] = game.UTF8ToString(game._decant_string(index));
    return s;
  }

  // Draws the frame; or, `onlyCheck`, draws nothing and only tells whether every
  // picture it shows is there. Unless `whole` is asked for, only what changed since
  // the frame drawn last is drawn again: the items that differ mark areas of the
  // screen (where they were and where they are), and within those the background and
  // every item over them are drawn anew. Filling pixels is most of a frame's cost on
  // a phone, and a pour or a pulsing logo touches a small part of the screen.
  var last_drawn = {floats: new Float32Array(0), length: 0, generation: -1, items: []};
  function drawFrame(f, onlyCheck, whole) {
    checking = !!onlyCheck;
    var p = 0;
    var next = function () { return f[p++]; };
    next();  // version
    var generation = next();
    if (generation !== stringGeneration) { strings = []; stringGeneration = generation; }
    var sw = next(), sh = next();
    var clear = [next(), next(), next(), next()];
    var camX = next(), camY = next(), half = next();
    var cam = [next(), next(), next(), next()];
    var worldCount = next(), uiCount = next();
    var headerEnd = p;
    if (cam[2] <= 0 || cam[3] <= 0) cam = [0, 0, sw, sh];
    complete = true;

    var S = [view.scale, 0, 0, view.scale, view.x, view.y];
    var k = cam[3] / (2 * Math.max(1e-4, half));
    var W = mul(S, [k, 0, 0, -k, cam[0] + cam[2] / 2 - camX * k, cam[1] + cam[3] / 2 + camY * k]);
    var picture = [view.x, view.y, Math.round(sw * view.scale), Math.round(sh * view.scale)];

    var items = [];
    for (var i = 0; i < worldCount; ++i) {
      var begin = p, kind = next();
      if (kind === 1) {
        var n = next(), pts = [];
        for (var j = 0; j < n; ++j) pts.push(apply(W, next(), next()));
        var w0 = next(), w1 = next();
        var c0 = [next(), next(), next(), next()], c1 = [next(), next(), next(), next()];
        var lw = Math.max(w0, w1) * k * view.scale / 2;
        var lb = bounds(pts.length ? pts : [[0, 0]]);
        items.push({begin: begin, end: p, box: [lb[0] - lw, lb[1] - lw, lb[2] + lw, lb[3] + lw],
                    line: [pts, w0 * k * view.scale, w1 * k * view.scale, c0, c1]});
        continue;
      }
      var name = str(next());
      var m = [next(), next(), next(), next(), next(), next()];
      var color = [next(), next(), next(), next()];
      var flipX = next(), flipY = next(), liquid = next();
      var params = null;
      if (liquid) {
        params = {fill: next(), size: next(), colors: []};
        for (var q = 0; q < 4; ++q) params.colors.push([next(), next(), next(), next()]);
      }
      items.push({begin: begin, end: p, box: worldSpriteBox(W, name, m, flipX, flipY),
                  sprite: [W, name, m, color, flipX, flipY, params]});
    }
    for (var u = 0; u < uiCount; ++u) {
      var at = p;
      var item = {text: next() === 1, screen: next() === 1,
                  m: [next(), next(), next(), next(), next(), next()],
                  rect: [next(), next(), next(), next()],
                  color: [next(), next(), next(), next()],
                  opacity: next(), clipped: next() === 1,
                  clip: [next(), next(), next(), next()],
                  sprite: str(next()), fill: next()};
      if (item.text) {
        item.fontSize = next(); item.align = next(); item.minCss = next(); item.rtl = next() === 1;
        var runs = next();
        item.runs = [];
        for (var r = 0; r < runs; ++r) item.runs.push({text: str(next()), color: [next(), next(), next(), next()]});
      }
      var space = item.screen ? S : W;
      items.push({begin: at, end: p, box: uiBox(item, mul(space, item.m)), ui: item, space: space});
    }

    pairLiquids(items, worldCount);
    var areas = checking || whole ? null : changedAreas(f, p, headerEnd, generation, items);
    if (areas && !areas.length) return lastComplete;
    // A frame drawn whole starts the figures afresh; a partial one adds what it drew.
    if (!checking && !areas) enlargements = {};
    if (!checking) {
      ctx.setTransform(1, 0, 0, 1, 0, 0);
      ctx.globalAlpha = 1;
      ctx.save();
      if (areas) {
        ctx.beginPath();
        areas.forEach(function (a) { ctx.rect(a[0], a[1], a[2] - a[0], a[3] - a[1]); });
        ctx.clip();
      }
      // The bars beside a picture narrower or shorter than the page.
      if (picture[0] > 0 || picture[1] > 0 || picture[2] < canvas.width || picture[3] < canvas.height) {
        ctx.fillStyle = '#000';
        ctx.fillRect(0, 0, canvas.width, canvas.height);
      }
      ctx.fillStyle = css(clear[0], clear[1], clear[2], 1);
      ctx.fillRect(picture[0], picture[1], picture[2], picture[3]);
      ctx.beginPath();
      ctx.rect(picture[0], picture[1], picture[2], picture[3]);
      ctx.clip();
    }
    items.forEach(function (it) {
      if (areas && !areas.some(function (a) { return overlaps(a, it.box); })) return;
      if (it.line) { if (!checking) drawLine.apply(null, it.line); }
      else if (it.sprite) { if (!it.withGlass) drawWorldSprite(it.sprite, it.liquidOf); }
      else drawUi(it.ui, it.space, picture);
    });
    if (checking) return complete;
    ctx.restore();
    if (areas && !lastComplete) complete = false;  // what was missing is still missing
    if (last_drawn.floats.length < p) last_drawn.floats = new Float32Array(Math.max(p, 2 * last_drawn.floats.length));
    last_drawn.floats.set(f.subarray(0, p));
    last_drawn.length = p;
    last_drawn.generation = generation;
    last_drawn.items = items.map(function (it) { return {begin: it.begin, end: it.end, box: it.box}; });
    drawnEnlargements = enlargements;
    return complete;
  }

  // The areas of the screen to draw again: null for all of it (another screen size,
  // another set of items, new string numbers), else the boxes, merged where they
  // touch, of the items that differ from the last drawn frame's.
  function changedAreas(f, length, headerEnd, generation, items) {
    var before = last_drawn;
    if (before.generation !== generation || before.items.length !== items.length) return null;
    var old = before.floats;
    for (var h = 0; h < headerEnd; ++h) if (h !== 0 && old[h] !== f[h]) return null;
    var boxes = [];
    for (var i = 0; i < items.length; ++i) {
      var a = before.items[i], b = items[i];
      var same = a.end - a.begin === b.end - b.begin;
      for (var x = 0; same && x < b.end - b.begin; ++x) same = old[a.begin + x] === f[b.begin + x];
      if (same) continue;
      boxes.push(a.box, b.box);
    }
    var areas = [];
    boxes.forEach(function (box) {
      if (!isFinite(box[0] + box[1] + box[2] + box[3])) { areas = null; return; }
      if (!areas) return;
      var grown = [Math.floor(box[0]) - 2, Math.floor(box[1]) - 2, Math.ceil(box[2]) + 2, Math.ceil(box[3]) + 2];
      for (;;) {
        var merged = false;
        for (var j = 0; j < areas.length; ++j) {
          if (!overlaps(areas[j], grown)) continue;
          var o = areas.splice(j, 1)[0];
          grown = [Math.min(o[0], grown[0]), Math.min(o[1], grown[1]), Math.max(o[2], grown[2]), Math.max(o[3], grown[3])];
          merged = true;
          break;
        }
        if (!merged) break;
      }
      areas.push(grown);
    });
    // A frame that changes most of the screen is drawn whole, which is simpler to fill.
    if (areas) {
      var covered = 0;
      areas.forEach(function (a) { covered += (a[2] - a[0]) * (a[3] - a[1]); });
      if (covered > 0.6 * canvas.width * canvas.height) return null;
    }
    return areas;
  }

  function overlaps(a, b) { return a[0] < b[2] && b[0] < a[2] && a[1] < b[3] && b[1] < a[3]; }

  // The box on the page a world sprite covers (its picture's rectangle, which holds
  // its liquid too); everything when its size is not known yet.
  function worldSpriteBox(W, name, m, flipX, flipY) {
    var info = sprites[name], entry = images[name];
    var w = (info && info.width) || (entry && entry.width), h = (info && info.height) || (entry && entry.height);
    if (!info || !w || !h) return [-Infinity, -Infinity, Infinity, Infinity];
    var ppu = info.pixels_per_unit || 100;
    var px = info.pivot ? info.pivot[0] : 0.5, py = info.pivot ? info.pivot[1] : 0.5;
    var sx = flipX ? -1 : 1, sy = flipY ? -1 : 1;
    var M = mul(mul(W, m), [sx / ppu, 0, 0, -sy / ppu, -sx * px * w / ppu, sy * (1 - py) * h / ppu]);
    return bounds([apply(M, 0, 0), apply(M, w, 0), apply(M, w, h), apply(M, 0, h)]);
  }

  // The box an interface item covers; a text's words may stand out of its rectangle.
  function uiBox(item, m) {
    var rc = item.rect;
    var box = bounds([apply(m, rc[0], rc[1]), apply(m, rc[0] + rc[2], rc[1]),
                      apply(m, rc[0] + rc[2], rc[1] + rc[3]), apply(m, rc[0], rc[1] + rc[3])]);
    if (item.text) {
      var w = box[2] - box[0], h = box[3] - box[1];
      box = [box[0] - w, box[1] - h, box[2] + w, box[3] + h];
    }
    return box;
  }

  function drawLine(pts, w0, w1, c0, c1) {
    if (pts.length < 2) return;
    var total = 0, along = [0];
    for (var i = 1; i < pts.length; ++i) {
      total += Math.hypot(pts[i][0] - pts[i - 1][0], pts[i][1] - pts[i - 1][1]);
      along.push(total);
    }
    if (total <= 0) return;
    ctx.setTransform(1, 0, 0, 1, 0, 0);
    ctx.globalAlpha = 1;
    for (var s = 1; s < pts.length; ++s) {
      var a = pts[s - 1], b = pts[s];
      var dx = b[0] - a[0], dy = b[1] - a[1], len = Math.max(1e-4, Math.hypot(dx, dy));
      var nx = -dy / len, ny = dx / len;
      var ta = along[s - 1] / total, tb = along[s] / total, tm = (ta + tb) / 2;
      var ha = 0.5 * (w0 + (w1 - w0) * ta), hb = 0.5 * (w0 + (w1 - w0) * tb);
      ctx.fillStyle = css(c0[0] + (c1[0] - c0[0]) * tm, c0[1] + (c1[1] - c0[1]) * tm,
                          c0[2] + (c1[2] - c0[2]) * tm, c0[3] + (c1[3] - c0[3]) * tm);
      ctx.beginPath();
      ctx.moveTo(a[0] + nx * ha, a[1] + ny * ha);
      ctx.lineTo(b[0] + nx * hb, b[1] + ny * hb);
      ctx.lineTo(b[0] - nx * hb, b[1] - ny * hb);
      ctx.lineTo(a[0] - nx * ha, a[1] - ny * ha);
      ctx.closePath();
      ctx.fill();
    }
  }

  // A picture's pixel as output pixels, along its more enlarged side.
  function enlargement(M) { return Math.max(Math.hypot(M[0], M[1]), Math.hypot(M[2], M[3])); }
  // The picture to draw for sprite `name` shown `enlarged` times its pixels: its own up
  // to MOST_ENLARGEMENT, else the least dense of its denser ones within it (the densest
  // past them all), as the native drawer chooses.
  var MOST_ENLARGEMENT = 1.25;
  var useDensities = true;  // the debug view turns them off to compare
  function fitting(name, enlarged) {
    var info = sprites[name], list = info && info.densities;
    if (!useDensities || !list || !list.length || enlarged <= MOST_ENLARGEMENT) return name;
    var known = list.filter(function (d) { return d.scale > 1 && sprites[d.sprite]; })
      .sort(function (a, b) { return a.scale - b.scale; });
    for (var i = 0; i < known.length; ++i) if (enlarged / known[i].scale <= MOST_ENLARGEMENT) return known[i].sprite;
    return known.length ? known[known.length - 1].sprite : name;
  }
  // The most each sprite's picture was enlarged since the last frame drawn whole.
  var enlargements = {}, drawnEnlargements = {};
  function noteEnlargement(name, M) { enlargements[name] = Math.max(enlargements[name] || 0, enlargement(M)); }

  // The picture drawn for sprite `name` where its denser one `drawn` fits better. Until
  // the first screen is whole, its own: the first screen's pictures come in one file
  // and its first frame waits for nothing else; the denser one loads after it, as
  // pictures off the screen do. Then the denser one, with the sprite's own standing
  // in while it comes (when that is there) and if it fails.
  function pictureFitting(name, drawn) {
    if (drawn === name) return pictureOf(name);
    if (debug.firstCompleteFrameMs === null) {
      offScreenPictures[drawn] = true;
      return pictureOf(name);
    }
    var dense = pictureOf(drawn), own = images[name];
    if (dense.ready || (!dense.failed && !(own && own.ready))) return dense;
    if (!dense.failed) dense.awaited = true;
    return pictureOf(name);
  }

  // Where a world sprite's picture lies: picture pixels to output pixels.
  function worldPlacement(W, m, info, flipX, flipY) {
    var w = info.width, h = info.height;
    var ppu = info.pixels_per_unit || 100;
    var px = info.pivot ? info.pivot[0] : 0.5, py = info.pivot ? info.pivot[1] : 0.5;
    var sx = flipX ? -1 : 1, sy = flipY ? -1 : 1;
    var local = [sx / ppu, 0, 0, -sy / ppu, -sx * px * w / ppu, sy * (1 - py) * h / ppu];
    return mul(mul(W, m), local);
  }

  // A bottle's liquid and its glass over it are drawn together, at the glass's place in
  // the list: laid upright one over the other, then turned onto the screen once. Each
  // turned drawing of a tilted bottle fills its pixels anew, and a pour drew two per
  // bottle every frame. Only a liquid and a glass of the same picture size and the
  // same place make a pair, with nothing but other liquids and glasses between them
  // in the list (the resting bottles' liquids come first, then their glasses).
  function pairLiquids(items, worldCount) {
    var open = [];
    for (var i = 0; i < worldCount; ++i) {
      var it = items[i], paired = false;
      if (it.sprite && it.sprite[6]) { open.push(it); continue; }
      for (var k = 0; it.sprite && k < open.length; ++k) {
        var l = open[k].sprite, g = it.sprite;
        if (!sameFloats(l[2], g[2]) || l[4] !== g[4] || l[5] !== g[5] || !sameSize(l[1], g[1])) continue;
        open[k].withGlass = true;
        it.liquidOf = l;
        open.splice(k, 1);
        paired = true;
        break;
      }
      // Anything else between would end up under the liquid: no pair reaches over it.
      if (!paired) open = [];
    }
  }
  function sameFloats(a, b) {
    if (a.length !== b.length) return false;
    for (var i = 0; i < a.length; ++i) if (a[i] !== b[i]) return false;
    return true;
  }
  function sameSize(a, b) {
    var ia = sprites[a], ib = sprites[b];
    return !!(ia && ib) && ia.width === ib.width && ia.height === ib.height &&
           (ia.pixels_per_unit || 100) === (ib.pixels_per_unit || 100) &&
           String(ia.pivot) === String(ib.pivot);
  }

  // A world sprite's picture as drawn (its own or a denser one), its size and where
  // it lies (picture units to output pixels); null while the picture is not there.
  function placedSprite(args) {
    var W = args[0], name = args[1], m = args[2], flipX = args[4], flipY = args[5];
    var chosen = name;
    if (sprites[name] && sprites[name].densities)
      chosen = fitting(name, enlargement(worldPlacement(W, m, sprites[name], flipX, flipY)));
    var entry = pictureFitting(name, chosen);
    if (!entry.ready) { if (!entry.failed) complete = false; return null; }
    var info = entry.info;
    var w = info.width || entry.width, h = info.height || entry.height;
    var M = worldPlacement(W, m, {width: w, height: h, pixels_per_unit: info.pixels_per_unit, pivot: info.pivot},
                           flipX, flipY);
    return {entry: entry, M: M, w: w, h: h};
  }

  // A world sprite (the list's floats in `args`); with `liquid`, the liquid sprite
  // under it, drawn with it in one turn.
  function drawWorldSprite(args, liquid) {
    var name = args[1], color = args[3];
    if (!name) return;
    if (liquid && drawLiquid(liquid, args)) return;
    if (args[6]) { drawLiquid(args, null); return; }
    var placed = placedSprite(args);
    if (!placed || checking) return;
    var entry = placed.entry, M = placed.M, w = placed.w, h = placed.h;
    noteEnlargement(name, M);
    if (color[3] <= 0) return;
    var img = tinted(entry, color[0], color[1], color[2]);
    ctx.globalAlpha = Math.min(1, color[3]);
    var big = M[0] > 0 && M[3] > 0 && Math.abs(M[1]) < 1e-6 && Math.abs(M[2]) < 1e-6 &&
              w * M[0] * h * M[3] > 0.25 * canvas.width * canvas.height;
    if (big) {
      // On whole pixels, however it is drawn, so a partly drawn frame meets the rest.
      var dw = Math.round(w * M[0]), dh = Math.round(h * M[3]);
      var drawn = prescaled(entry, img, dw, dh, w, h);
      ctx.setTransform(drawn ? 1 : dw / w, 0, 0, drawn ? 1 : dh / h, Math.round(M[4]), Math.round(M[5]));
      ctx.drawImage(drawn || img, 0, 0, drawn ? dw : w, drawn ? dh : h);
      return;
    }
    ctx.setTransform(M[0], M[1], M[2], M[3], M[4], M[5]);
    ctx.drawImage(img, 0, 0, w, h);
  }

  // A picture that covers much of the screen upright (the backdrop), kept scaled to
  // its size on the screen: redrawn behind every change of a frame, scaling it there
  // anew each time cost more than all the rest of a pour's frame on a slow phone.
  // Made once the picture keeps one size two frames running (one that grows or
  // shrinks is drawn as it is); null until then.
  function prescaled(entry, img, dw, dh, w, h) {
    var kept = entry.prescaled, size = dw + 'x' + dh;
    if (kept && kept.img === img && kept.size === size) return kept.canvas;
    if (entry.bigSize !== size) {
      entry.bigSize = size;
      return null;
    }
    var c = document.createElement('canvas');
    c.width = dw; c.height = dh;
    c.getContext('2d').drawImage(img, 0, 0, w, h, 0, 0, dw, dh);
    entry.prescaled = {img: img, size: size, canvas: c};
    return c;
  }

  // Layers of colour inside the mask, with a surface level with the screen however the
  // bottle tilts: level L runs from 0 at the bottom of the covered span to 1 at its
  // top (upright), times "_Size"; layer i fills 0.25 i <= L < 0.25 (i + 1), up to
  // "_fillamount", with a lighter rim at the surface.
  // The layers are laid in the bottle's own upright rectangle, pixel for pixel of its
  // mask (as sharp as the bottle's own picture), and that rectangle is then drawn
  // turned with the bottle: a tilted bottle's box on the screen is several times the
  // bottle, and filling the whole box several times over each frame of a pour was most
  // of the frame on a slow phone.
  function drawLiquid(args, glass) {
    var placed = placedSprite(args);
    if (!placed) return false;
    var over = glass && placedSprite(glass);
    if (glass && !over) return false;
    var entry = placed.entry;
    if (over && (over.entry.width !== entry.width || over.entry.height !== entry.height ||
                 !sameFloats(over.M, placed.M))) over = null;
    if (checking) return !!over;
    noteEnlargement(args[1], placed.M);
    var liquid = args[6], opacity = args[3][3];
    if (liquid.fill <= 0) return false;
    var mask = maskOf(entry);
    if (mask.top < 0) return false;
    // The picture's pixels to the screen's.
    var M = mul(placed.M, [placed.w / mask.width, 0, 0, placed.h / mask.height, 0, 0]);
    var spanRows = mask.bottom - mask.top + 1;
    var lw = mask.width, lh = mask.height;
    var L = M;
    var det = L[0] * L[3] - L[1] * L[2];
    if (Math.abs(det) < 1e-9) return false;
    var inv = [L[3] / det, -L[1] / det, -L[2] / det, L[0] / det,
               (L[2] * L[5] - L[3] * L[4]) / det, (L[1] * L[4] - L[0] * L[5]) / det];
    var corners = [apply(L, 0, 0), apply(L, lw, 0), apply(L, 0, lh), apply(L, lw, lh)];
    var box = bounds(corners);
    var x0 = Math.floor(box[0]), bw = Math.ceil(box[2]) - x0, y1 = Math.ceil(box[3]);
    // Kept at the size drawn: a larger canvas would be cleared and masked whole.
    if (liquidCanvas.width !== lw || liquidCanvas.height !== lh) {
      liquidCanvas.width = lw;
      liquidCanvas.height = lh;
    }
    var g = liquidCtx;
    g.setTransform(1, 0, 0, 1, 0, 0);
    g.globalCompositeOperation = 'source-over';
    g.clearRect(0, 0, lw, lh);
    // The bands are level with the screen: drawn in screen pixels.
    g.setTransform(inv[0], inv[1], inv[2], inv[3], inv[4], inv[5]);

    var cx = mask.width / 2, cy = (mask.top + mask.bottom + 1) / 2;
    var centreY = M[1] * cx + M[3] * cy + M[5];
    var spanPx = spanRows * Math.hypot(M[2], M[3]);
    var lPerPx = Math.max(1e-4, liquid.size) / Math.max(spanPx, 1e-4);
    var rowOf = function (level) { return centreY - (level - 0.5) / lPerPx; };
    var rim = 2 * lPerPx;
    var top = rowOf(liquid.fill);
    // Layers of one colour are one band, and bands meet on whole pixel rows: two
    // bands sharing a row each covered part of it, and the row showed as a faint line.
    for (var i = 0; i < 4; ++i) {
      var c = liquid.colors[i];
      var first = i;
      while (i < 3 && sameColour(liquid.colors[i + 1], c)) ++i;
      var a = Math.min(1, Math.max(0, c[3])) * Math.min(1, Math.max(0, opacity));
      var upper = Math.round(i === 3 ? top : Math.max(top, rowOf(0.25 * (i + 1))));
      var lower = first === 0 ? y1 : Math.round(rowOf(0.25 * first));
      if (lower <= upper) continue;
      g.fillStyle = css(c[0], c[1], c[2], a);
      g.fillRect(x0, upper, bw, lower - upper);
    }
    // A lighter rim two pixels deep at the surface reads as a meniscus.
    var surface = liquid.colors[Math.min(3, Math.max(0, Math.floor((liquid.fill - 1e-6) * 4)))];
    var sa = Math.min(1, Math.max(0, surface[3])) * Math.min(1, Math.max(0, opacity));
    g.fillStyle = css(surface[0] * 0.7 + 0.3, surface[1] * 0.7 + 0.3, surface[2] * 0.7 + 0.3, sa);
    g.fillRect(x0, top, bw, Math.min(rim / lPerPx, y1 - top));
    // Then only what lies inside the mask stays, weighted by its coverage.
    g.setTransform(1, 0, 0, 1, 0, 0);
    g.globalCompositeOperation = 'destination-in';
    g.drawImage(mask.picture || mask.canvas, 0, 0);
    g.globalCompositeOperation = 'source-over';
    if (over) {
      var gc = glass[3];
      noteEnlargement(glass[1], over.M);
      if (gc[3] > 0) {
        g.globalAlpha = Math.min(1, gc[3]);
        g.drawImage(tinted(over.entry, gc[0], gc[1], gc[2]), 0, 0, lw, lh);
        g.globalAlpha = 1;
      }
    }
    ctx.setTransform(L[0], L[1], L[2], L[3], L[4], L[5]);
    ctx.globalAlpha = 1;
    ctx.drawImage(liquidCanvas, 0, 0);
    return !!over;
  }

  function sameColour(a, b) { return a[0] === b[0] && a[1] === b[1] && a[2] === b[2] && a[3] === b[3]; }

  // Pop-ups wait off-screen and lists scroll under their clip: what cannot be seen is
  // neither drawn nor waited for, and its pictures load once the first frame is whole.
  var offScreenPictures = {};
  function visible(item, space, m, picture) {
    if ((item.text ? item.opacity : item.color[3]) <= 0) return false;
    var rc = item.rect;
    var box = bounds([apply(m, rc[0], rc[1]), apply(m, rc[0] + rc[2], rc[1]),
                      apply(m, rc[0] + rc[2], rc[1] + rc[3]), apply(m, rc[0], rc[1] + rc[3])]);
    if (item.text) {  // words may stand out of their rectangle
      var w = box[2] - box[0], h = box[3] - box[1];
      box = [box[0] - w, box[1] - h, box[2] + w, box[3] + h];
    }
    var area = [picture[0], picture[1], picture[0] + picture[2], picture[1] + picture[3]];
    if (item.clipped) {
      var c = item.clip, clip = bounds([apply(space, c[0], c[1]), apply(space, c[0] + c[2], c[1]),
                                        apply(space, c[0] + c[2], c[1] + c[3]), apply(space, c[0], c[1] + c[3])]);
      area = [Math.max(area[0], clip[0]), Math.max(area[1], clip[1]),
              Math.min(area[2], clip[2]), Math.min(area[3], clip[3])];
    }
    return box[0] < area[2] && box[2] > area[0] && box[1] < area[3] && box[3] > area[1];
  }
  function bounds(pts) {
    var b = [Infinity, Infinity, -Infinity, -Infinity];
    pts.forEach(function (p) {
      b[0] = Math.min(b[0], p[0]); b[1] = Math.min(b[1], p[1]);
      b[2] = Math.max(b[2], p[0]); b[3] = Math.max(b[3], p[1]);
    });
    return b;
  }
  function loadOffScreenPictures() {
    for (var name in offScreenPictures) pictureOf(name);
    offScreenPictures = {};
  }

  function drawUi(item, space, picture) {
    var m = mul(space, item.m);
    if (!visible(item, space, m, picture)) {
      if (item.sprite && !images[item.sprite]) offScreenPictures[item.sprite] = true;
      return;
    }
    if (checking) {
      if (!item.text && item.sprite) {
        var entry = pictureOf(item.sprite);
        if (!entry.ready && !entry.failed) complete = false;
      }
      // While the pictures come, the words are measured for the frame they wait for,
      // a few milliseconds a frame: the pictures' decoding, finished on this thread,
      // must not wait behind it.
      var shape = item.text && performance.now() < measureUntil && textShape(item, m);
      if (shape) layoutText(item, shape.font, shape.wrap);
      return;
    }
    ctx.save();
    if (item.clipped) {
      var c = item.clip;
      var pts = [apply(space, c[0], c[1]), apply(space, c[0] + c[2], c[1]),
                 apply(space, c[0] + c[2], c[1] + c[3]), apply(space, c[0], c[1] + c[3])];
      ctx.setTransform(1, 0, 0, 1, 0, 0);
      ctx.beginPath();
      ctx.moveTo(pts[0][0], pts[0][1]);
      for (var i = 1; i < 4; ++i) ctx.lineTo(pts[i][0], pts[i][1]);
      ctx.closePath();
      ctx.clip();
    }
    if (item.text) drawText(item, m);
    else drawImage(item, m);
    ctx.restore();
  }

  function drawImage(item, m) {
    if (item.color[3] <= 0) return;
    var rc = item.rect;
    var yUp = m[3] < 0 || (m[3] === 0 && m[1] < 0);
    var xLeft = m[0] < 0;
    var flip = [xLeft ? -1 : 1, 0, 0, yUp ? -1 : 1, xLeft ? rc[0] + rc[2] : rc[0], yUp ? rc[1] + rc[3] : rc[1]];
    var R = mul(m, flip);  // rect units from the picture's top-left corner
    var fill = Math.min(1, Math.max(0, item.fill));
    ctx.globalAlpha = Math.min(1, item.color[3]);
    if (!item.sprite) {
      ctx.setTransform(R[0], R[1], R[2], R[3], R[4], R[5]);
      ctx.globalAlpha = 1;
      ctx.fillStyle = css(item.color[0], item.color[1], item.color[2], item.color[3]);
      ctx.fillRect(0, 0, rc[2] * fill, rc[3]);
      return;
    }
    // A plain picture shown larger than its pixels: its denser picture, when it has one.
    var named = sprites[item.sprite], drawn = item.sprite;
    if (named && named.densities && !named.border && named.width && named.height)
      drawn = fitting(item.sprite, enlargement(mul(R, [rc[2] / named.width, 0, 0, rc[3] / named.height, 0, 0])));
    var entry = pictureFitting(item.sprite, drawn);
    if (!entry.ready) { if (!entry.failed) complete = false; return; }
    if (fill <= 0) return;
    var info = entry.info, img = tinted(entry, item.color[0], item.color[1], item.color[2]);
    var tw = entry.width, th = entry.height;
    var b = info.border || null;
    var axis = Math.abs(R[1]) < 1e-4 && Math.abs(R[2]) < 1e-4;
    if (!b || !axis) {
      ctx.setTransform(R[0], R[1], R[2], R[3], R[4], R[5]);
      var srcW = Math.max(1, Math.round(tw * fill));
      if (!b) noteEnlargement(item.sprite, mul(R, [rc[2] / tw, 0, 0, rc[3] / th, 0, 0]));
      ctx.drawImage(img, 0, 0, srcW, th, 0, 0, rc[2] * srcW / tw, rc[3]);
      return;
    }
    // Nine-slice: corners keep their size in screen pixels, edges and middle stretch.
    var unitX = Math.abs(R[0]), unitY = Math.abs(R[3]);
    var ox = R[4], oy = R[5], outW = rc[2] * unitX, outH = rc[3] * unitY;
    var s = view.scale;
    var bl = (b.left || 0) * s, br = (b.right || 0) * s, bt = (b.top || 0) * s, bb = (b.bottom || 0) * s;
    if (bl + br > outW && bl + br > 0) { var kx = outW / (bl + br); bl *= kx; br *= kx; }
    if (bt + bb > outH && bt + bb > 0) { var ky = outH / (bt + bb); bt *= ky; bb *= ky; }
    var sxs = [0, b.left || 0, tw - (b.right || 0), tw], sys = [0, b.top || 0, th - (b.bottom || 0), th];
    // Each edge on a whole device pixel, shared by the two pieces that meet there:
    // no piece overlaps or misses its neighbour, so no blended line shows between them.
    var dxs = [ox, ox + bl, ox + outW - br, ox + outW].map(Math.round);
    var dys = [oy, oy + bt, oy + outH - bb, oy + outH].map(Math.round);
    var cut = Math.round(ox + outW * fill);
    var pieces = slicesOf(entry, img, sxs, sys);
    ctx.setTransform(1, 0, 0, 1, 0, 0);
    for (var j = 0; j < 3; ++j) {
      for (var i = 0; i < 3; ++i) {
        var piece = pieces[j * 3 + i];
        if (!piece) continue;
        var sw = piece.width, sh = piece.height;
        var dx = dxs[i], dy = dys[j], dw = dxs[i + 1] - dx, dh = dys[j + 1] - dy;
        if (dw <= 0 || dh <= 0 || dx >= cut) continue;
        if (dx + dw > cut) { sw = Math.max(1, Math.round(sw * (cut - dx) / dw)); dw = cut - dx; }
        ctx.drawImage(piece, 0, 0, sw, sh, dx, dy, dw, dh);
      }
    }
  }

  // The nine pieces of a sliced picture, each a picture of its own: a stretched piece
  // then samples only its own pixels, never the neighbour's (or the transparent
  // margin) across a slice edge, which drew a thin dark line along every edge.
  // Kept per picture drawn (the picture, or one of its tinted copies).
  function slicesOf(entry, img, sxs, sys) {
    entry.slices = entry.slices || new Map();
    var kept = entry.slices.get(img);
    if (kept) return kept;
    var pieces = [];
    for (var j = 0; j < 3; ++j) {
      for (var i = 0; i < 3; ++i) {
        var w = sxs[i + 1] - sxs[i], h = sys[j + 1] - sys[j];
        if (w <= 0 || h <= 0) { pieces.push(null); continue; }
        var c = document.createElement('canvas');
        c.width = w; c.height = h;
        c.getContext('2d').drawImage(img, sxs[i], sys[j], w, h, 0, 0, w, h);
        pieces.push(c);
      }
    }
    entry.slices.set(img, pieces);
    return pieces;
  }

  // The page's own faces (fonts/, cut by make_fonts.js to the letters of the game's
  // texts): a small Latin one that every visit fetches, the face of the language in use
  // when it is written in another script, and the other languages' names for the
  // language list, each fetched only once a text needs it. The phone's own faces stand
  // in until one is in; the texts are then laid out and drawn again.
  var FONT = "'Decant', 'Decant Script', 'Decant Names', 'DejaVu Sans', 'Noto Sans', " +
             "'Helvetica Neue', Arial, sans-serif";
  var fonts = {manifest: null, language: null, script: null, asked: {}, askedCount: 0,
               loaded: typeof Set === 'function' ? new Set() : null};
  function fontsChanged(faces) {
    var fresh = false;
    (faces || []).forEach(function (face) {
      if (fonts.loaded && !fonts.loaded.has(face)) { fonts.loaded.add(face); fresh = true; }
    });
    if (!fresh && faces) return;
    layouts = {};
    layoutCount = 0;
    redrawSoon();
  }
  function addFace(family, file, range) {
    if (!window.FontFace || !document.fonts || !fonts.loaded) return null;
    var face = new FontFace(family, 'url(' + located('fonts/' + file) + ')',
                            range ? {weight: 'bold', unicodeRange: range} : {weight: 'bold'});
    document.fonts.add(face);
    return face;
  }
  function loadFace(face) {
    return face.load().then(function (f) { fontsChanged([f]); }, function (e) {
      console.warn('[decant] a font of the page did not load: ' + e.message);
    });
  }
  // The face of the game's language, in place of the last one's.
  function useLanguageFonts(code) {
    fonts.language = code;
    if (!fonts.manifest) return;
    var file = fonts.manifest.scripts[code] || null;
    if ((fonts.script && fonts.script.file) === file) return;
    if (fonts.script) {
      document.fonts.delete(fonts.script.face);
      fonts.script = null;
      fontsChanged();
    }
    var face = file && addFace('Decant Script', file);
    if (!face) return;
    fonts.script = {file: file, face: face};
    loadFace(face);
  }
  // The faces a text needs that are not in yet (the browser picks them by their letters).
  function askFonts(text) {
    if (!fonts.manifest || !fonts.loaded || fonts.asked[text] || !/[^\u0000-\u024f]/.test(text)) return;
    if (++fonts.askedCount > 2000) { fonts.asked = {}; fonts.askedCount = 1; }
    fonts.asked[text] = true;
    document.fonts.load('bold 16px ' + FONT, text).then(fontsChanged, function () {});
  }

  // Where a word of Chinese or Japanese may break: between its characters, as the
  // browser's word segmenter finds them; elsewhere only at spaces.
  var NO_SPACES = /[\u3040-\u30ff\u3400-\u4dbf\u4e00-\u9fff\uf900-\ufaff\uff00-\uffef]/;
  var segmenter = window.Intl && Intl.Segmenter ? new Intl.Segmenter(undefined, {granularity: 'word'}) : null;
  function pieces(word) {
    if (!NO_SPACES.test(word)) return [word];
    if (segmenter) {
      var out = [];
      for (var it = segmenter.segment(word)[Symbol.iterator](), s = it.next(); !s.done; s = it.next())
        out.push(s.value.segment);
      return out;
    }
    return Array.from(word);
  }
  // The first strong letter of a text decides its direction.
  var STRONG = /[A-Za-z\u00c0-\u024f\u0370-\u03ff\u0400-\u04ff\u0590-\u08ff\u0900-\u097f\u3040-\u9fff\uac00-\ud7af\ufb1d-\ufdff\ufe70-\ufeff]/;
  var RIGHT_TO_LEFT = /[\u0590-\u08ff\ufb1d-\ufdff\ufe70-\ufeff]/;

  // Words (each with the index of its run) laid into lines no wider than `wrap`,
  // kept by font, width and text: measuring words is most of drawing text, and the
  // same texts come back every frame. A right-to-left paragraph places its words from
  // the right; the browser shapes each word itself.
  var layouts = {}, layoutCount = 0;
  function layoutText(item, font, wrap) {
    var key = font + '\u0001' + wrap + '\u0001' + item.rtl;
    for (var r = 0; r < item.runs.length; ++r) key += '\u0001' + item.runs[r].text;
    var cached = layouts[key];
    if (cached) return cached;
    if (++layoutCount > 2000) { layouts = {}; layoutCount = 1; }
    ctx.font = font;
    var all = item.runs.map(function (run) { return run.text; }).join('');
    askFonts(all);
    var first = all.match(STRONG);
    var rtl = first ? RIGHT_TO_LEFT.test(first[0]) : item.rtl;
    var lines = [[]], widths = [0], space = ctx.measureText(' ').width;
    item.runs.forEach(function (run, ri) {
      run.text.split('\n').forEach(function (part, pi) {
        if (pi > 0) { lines.push([]); widths.push(0); }
        part.split(' ').forEach(function (word, wi) {
          if (word === '' && wi > 0) return;
          pieces(word).forEach(function (piece, k) {
            var w = ctx.measureText(piece).width;
            var line = lines[lines.length - 1];
            var gap = line.length && wi > 0 && k === 0 ? space : 0;
            if (wrap > 0 && line.length && widths[widths.length - 1] + gap + w > wrap) {
              lines.push([]); widths.push(0); line = lines[lines.length - 1]; gap = 0;
            }
            line.push({text: piece, run: ri, x: widths[widths.length - 1] + gap, w: w});
            widths[widths.length - 1] += gap + w;
          });
        });
      });
    });
    if (rtl) lines.forEach(function (line, li) {
      line.forEach(function (word) { word.x = widths[li] - word.x - word.w; });
    });
    return (layouts[key] = {lines: lines, widths: widths});
  }

  // The font and wrapping width of a text item at its size on the screen, or null. A
  // label that does not fit its box at its size is drawn smaller, down to the smallest
  // text size, wrapped throughout (as the desktop draws it).
  // The face is FACE_SHARE of the font size, as in the engine's drawn_face_px.
  var FACE_SHARE = 0.84;
  function textShape(item, m) {
    if (!item.runs.length) return null;
    var sx = Math.hypot(m[0], m[1]), sy = Math.hypot(m[2], m[3]);
    // The smallest face is the smallest text size in CSS pixels (or the label's own face
    // where it was authored smaller), as the engine's smallest_face_px.
    var size = item.fontSize * sy;
    var least = Math.min(size, item.minCss * view.dpr / FACE_SHARE);
    if (size < 1) return null;
    var wrap = Math.floor(item.rect[2] * sx), boxH = item.rect[3] * sy;
    // A caption (a box of one or two lines) keeps to its lines while it shrinks and wraps
    // only at the smallest size; a paragraph wraps at every size.
    var paragraph = boxH >= 3 * size * 1.17;
    for (;;) {
      var font = 'bold ' + Math.round(size * FACE_SHARE) + 'px ' + FONT;
      var lineWrap = paragraph || size <= least ? wrap : 0;
      var laid = layoutText(item, font, lineWrap);
      var wide = Math.max.apply(null, laid.widths);
      var fits = wide <= wrap && size * 1.17 * laid.lines.length <= boxH + 0.5;
      if (fits || size <= least) return {size: size, font: font, wrap: size <= least ? wrap : lineWrap};
      size = Math.max(least, size - Math.max(1, size / 16));
    }
  }

  function drawText(item, m) {
    var shape = textShape(item, m);
    if (!shape) return;
    var rc = item.rect, size = shape.size;
    var column = item.align % 3, row = Math.floor(item.align / 3);
    ctx.setTransform(1, 0, 0, 1, 0, 0);
    var laid = layoutText(item, shape.font, shape.wrap);
    var lines = laid.lines, widths = laid.widths;
    ctx.font = shape.font;
    ctx.textBaseline = 'middle';
    var pts = [apply(m, rc[0], rc[1]), apply(m, rc[0] + rc[2], rc[1]),
               apply(m, rc[0] + rc[2], rc[1] + rc[3]), apply(m, rc[0], rc[1] + rc[3])];
    var x0 = Math.min.apply(null, pts.map(function (p) { return p[0]; }));
    var x1 = Math.max.apply(null, pts.map(function (p) { return p[0]; }));
    var y0 = Math.min.apply(null, pts.map(function (p) { return p[1]; }));
    var y1 = Math.max.apply(null, pts.map(function (p) { return p[1]; }));
    var lineH = size * 1.17, blockH = lineH * lines.length;
    // A label turned on the screen (along a wheel's slice) turns with its rectangle,
    // about its centre; any other stays upright in its box.
    var turned = Math.atan2(m[1], m[0]);
    if (Math.abs(turned) > 0.009 && !(m[0] < 0 && Math.abs(m[1]) < 1e-3 * Math.abs(m[0]))) {
      var c = apply(m, rc[0] + rc[2] / 2, rc[1] + rc[3] / 2);
      ctx.setTransform(Math.cos(turned), Math.sin(turned), -Math.sin(turned), Math.cos(turned), c[0], c[1]);
      lines.forEach(function (line, li) {
        var y = -blockH / 2 + lineH * (li + 0.5);
        line.forEach(function (word) {
          var color = item.runs[word.run].color;
          ctx.globalAlpha = Math.min(1, Math.max(0, item.opacity));
          ctx.fillStyle = css(color[0], color[1], color[2], color[3]);
          ctx.fillText(word.text, -widths[li] / 2 + word.x, y);
        });
      });
      return;
    }
    var top = row === 0 ? y0 : row === 1 ? (y0 + y1 - blockH) / 2 : y1 - blockH;
    lines.forEach(function (line, li) {
      var lw = widths[li];
      var left = column === 0 ? x0 : column === 1 ? (x0 + x1 - lw) / 2 : x1 - lw;
      var y = Math.round(top + lineH * (li + 0.5));
      line.forEach(function (word) {
        var color = item.runs[word.run].color;
        ctx.globalAlpha = Math.min(1, Math.max(0, item.opacity));
        ctx.fillStyle = css(color[0], color[1], color[2], color[3]);
        ctx.fillText(word.text, Math.round(left + word.x), y);
      });
    });
  }

  // --- sound ------------------------------------------------------------------

  // Sources play clips by name; nothing sounds before the first touch (browsers
  // start audio only then), and music asked for earlier starts at that touch.
  var audio = {
    context: null, clips: {}, buffers: {}, sources: {},
    unlock: function () {
      if (!this.context) {
        var Ctx = window.AudioContext || window.webkitAudioContext;
        if (!Ctx) return;
        this.context = new Ctx();
      }
      if (this.context.state === 'suspended') this.context.resume();
      for (var id in this.sources) {
        var s = this.sources[id];
        if (s.wanted && !s.node) this.start(id);
      }
    },
    load: function (clip) {
      var self = this;
      if (this.buffers[clip]) return this.buffers[clip];
      var file = this.clips[clip];
      if (!file || !this.context) return null;
      this.buffers[clip] = fetch('audio/' + file.file)
        .then(function (r) { if (!r.ok) throw new Error(r.status); return r.arrayBuffer(); })
        .then(function (bytes) {
          return new Promise(function (ok, bad) { self.context.decodeAudioData(bytes, ok, bad); });
        })
        .catch(function () { console.warn('[decant] cannot play ' + clip); return null; });
      return this.buffers[clip];
    },
    source: function (id) {
      return this.sources[id] || (this.sources[id] = {id: id, wanted: false, node: null, gain: null});
    },
    gainOf: function (s) { return s.muted ? 0 : Math.max(0, Math.min(1, s.volume)); },
    start: function (id) {
      var self = this, s = this.source(id);
      var loading = this.load(s.clip);
      if (!loading) return;
      var token = s.token = {};
      loading.then(function (buffer) {
        if (!buffer || s.token !== token || !s.wanted) return;
        var node = self.context.createBufferSource();
        node.buffer = buffer;
        node.loop = s.loop;
        var info = self.clips[s.clip];
        if (s.loop && info && info.samples && info.sample_rate) {
          node.loopStart = 0;
          node.loopEnd = Math.min(buffer.duration, info.samples / info.sample_rate);
        }
        node.playbackRate.value = s.pitch;
        var gain = self.context.createGain();
        gain.gain.value = self.gainOf(s);
        node.connect(gain).connect(self.context.destination);
        node.onended = function () { if (s.node === node) { s.node = null; s.wanted = s.loop && s.wanted; } };
        node.start();
        s.node = node; s.gain = gain;
      });
    },
    play: function (id, clip, loop, volume, pitch, muted) {
      this.stop(id);
      var s = this.source(id);
      s.clip = clip; s.loop = loop; s.volume = volume; s.pitch = pitch; s.muted = muted; s.wanted = true;
      if (this.context && this.context.state !== 'closed') this.start(id);
    },
    stop: function (id) {
      var s = this.source(id);
      s.wanted = false; s.token = null;
      if (s.node) { try { s.node.stop(); } catch (e) {} s.node = null; }
    },
    oneShot: function (id, clip, volume, pitch, muted) {
      if (!this.context || this.context.state !== 'running') return;
      var self = this, loading = this.load(clip);
      if (!loading) return;
      loading.then(function (buffer) {
        if (!buffer) return;
        var node = self.context.createBufferSource();
        node.buffer = buffer;
        node.playbackRate.value = pitch;
        var gain = self.context.createGain();
        gain.gain.value = muted ? 0 : volume;
        node.connect(gain).connect(self.context.destination);
        node.start();
      });
    },
    update: function (id, volume, pitch, muted, loop) {
      var s = this.source(id);
      s.volume = volume; s.pitch = pitch; s.muted = muted; s.loop = loop;
      if (s.node) { s.gain.gain.value = this.gainOf(s); s.node.playbackRate.value = pitch; s.node.loop = loop; }
    },
  };

  // --- the screen wake lock ------------------------------------------------------

  var wakeLock = {wanted: false, lock: null};
  function applyWakeLock() {
    if (!('wakeLock' in navigator)) return;
    if (wakeLock.wanted && !wakeLock.lock && document.visibilityState === 'visible') {
      navigator.wakeLock.request('screen').then(function (lock) {
        wakeLock.lock = lock;
        lock.addEventListener('release', function () { wakeLock.lock = null; });
      }).catch(function () {});
    } else if (!wakeLock.wanted && wakeLock.lock) {
      wakeLock.lock.release();
      wakeLock.lock = null;
    }
  }

  // --- input ------------------------------------------------------------------

  var activePointer = null;
  function onPointer(phase) {
    return function (e) {
      if (!game) return;
      if (phase === 0) {
        audio.unlock();
        if (activePointer !== null || !e.isPrimary) return;  // one finger plays
        activePointer = e.pointerId;
        try { canvas.setPointerCapture(e.pointerId); } catch (err) {}
      } else if (e.pointerId !== activePointer) {
        return;
      }
      var p = pageToScreen(e.clientX, e.clientY);
      if (phase !== 0) {
        p[0] = Math.max(0, Math.min(screenW, p[0]));
        p[1] = Math.max(0, Math.min(screenH, p[1]));
      } else if (p[0] < 0 || p[1] < 0 || p[0] > screenW || p[1] > screenH) {
        activePointer = null;  // on the letterbox bars
        return;
      }
      game._decant_pointer(phase, p[0], p[1]);
      // A finger put down or lifted on a sleeping page is answered at once, not at the
      // next animation frame (the browser takes a while to start those again after a
      // still spell): the drawn answer shows at the next refresh.
      if (phase !== 1 && asleep && !queued) {
        if (wakeTimer !== null) { clearTimeout(wakeTimer); wakeTimer = null; }
        frame(performance.now());
      } else {
        wake();
      }
      if (phase === 2) activePointer = null;
      e.preventDefault();
    };
  }
  canvas.addEventListener('pointerdown', onPointer(0));
  canvas.addEventListener('pointermove', onPointer(1));
  canvas.addEventListener('pointerup', onPointer(2));
  canvas.addEventListener('pointercancel', onPointer(2));
  canvas.addEventListener('wheel', function (e) {
    if (!game) return;
    var p = pageToScreen(e.clientX, e.clientY);
    game._decant_scroll(p[0], p[1], 0, -e.deltaY);
    wake();
    e.preventDefault();
  }, {passive: false});
  // No zooming, scrolling, selecting or long-press menus over the game.
  ['touchstart', 'touchmove', 'gesturestart', 'dblclick', 'contextmenu'].forEach(function (type) {
    document.addEventListener(type, function (e) { if (e.cancelable) e.preventDefault(); }, {passive: false});
  });

  window.addEventListener('resize', layout);
  window.addEventListener('orientationchange', function () { setTimeout(layout, 100); });
  // A hidden page may never come back: save everything now.
  // Time in the background is not slept time: the game stands still there, as a
  // hidden page gets no frames.
  document.addEventListener('visibilitychange', function () {
    if (document.visibilityState === 'hidden') {
      hiddenAt = performance.now();
      if (game) game._decant_flush();
    } else {
      if (hiddenAt !== null && last) last += performance.now() - hiddenAt;
      hiddenAt = null;
      redrawSoon();
    }
    applyWakeLock();
  });
  window.addEventListener('pagehide', function () { if (game) game._decant_flush(); });

  // --- start-up and the frame loop ---------------------------------------------------

  // The loop sleeps while nothing moves: the game tells after each frame whether its
  // picture changed (a version number) and when it next needs a frame, and the page
  // then asks for no animation frame until that time, a touch, a reply to the game
  // (decantWake), a resize or a picture it was missing wakes it. The span it slept
  // goes to the game apart from the frame, so its clocks are right and whatever the
  // waking frame starts begins at its start.
  var last = 0, drawnVersion = -1, redraw = true, asleep = false, queued = false;
  var wakeTimer = null, hiddenAt = null, lastComplete = true, framesRun = 0;
  var drawTimes = new Array(32);  // when the last frames were drawn, for the debug view
  var cost = {step: 0, encode: 0, draw: 0};  // milliseconds spent, for the debug view
  function wake() {
    if (wakeTimer !== null) { clearTimeout(wakeTimer); wakeTimer = null; }
    if (queued || !game) return;
    queued = true;
    requestAnimationFrame(frame);
  }
  function redrawSoon() {
    redraw = true;
    wake();
  }
  function frame(now) {
    queued = false;
    var dt = last ? (now - last) / 1000 : 1 / 60, slept = 0;
    if (asleep) {
      slept = Math.max(0, dt - 1 / 60);
      dt = Math.min(dt, 1 / 60);
    }
    last = now;
    asleep = false;
    var t0 = performance.now();
    var version = game._decant_frame(dt, slept);
    var t1 = performance.now();
    cost.step += t1 - t0;
    framesRun++;
    if (version >= 0 && (version !== drawnVersion || redraw)) {
      if (version !== drawnVersion) {
        var language = game.UTF8ToString(game._decant_language());
        if (language !== fonts.language) useLanguageFonts(language);
      }
      var ptr = game._decant_draw_list();
      var len = game._decant_frame_length();
      var f = game.HEAPF32.subarray(ptr >> 2, (ptr >> 2) + len);
      var t2 = performance.now();
      cost.encode += t2 - t1;
      if (waitingForPictures(f, now)) {
        wake();
        return;
      }
      var everything = redraw || !lastComplete;
      redraw = false;
      drawnVersion = version;
      var whole = lastComplete = drawFrame(f, false, everything);
      framesDrawn++;
      var t = performance.now();
      cost.draw += t - t2;
      drawTimes[framesDrawn % drawTimes.length] = t;
      debug.lastDrawMs = now;
      if (debug.firstFrameMs === null) {
        debug.firstFrameMs = t;
        status.hidden = true;
      }
      if (whole && debug.firstCompleteFrameMs === null) {
        debug.firstCompleteFrameMs = t;
        showTabIcon();
        cacheForOffline();
      }
      if (debug.firstCompleteFrameMs !== null) {
        loadOffScreenPictures();
      }
    }
    var next = game._decant_next_frame_ms();
    if (next === 0 || redraw) return wake();
    asleep = true;
    if (next > 0) wakeTimer = setTimeout(wake, next);
  }

  // Until the first screen's pictures are in, the page shows "Loading…" rather than
  // a screen with holes: a frame is drawn (on a phone without a graphics chip, by the
  // processor, which then leaves the pictures' arrival waiting) only once it is
  // complete, or once the pictures have kept it waiting PICTURE_WAIT_MS, after which
  // the game shows what it has and draws the rest as it comes.
  var PICTURE_WAIT_MS = 4000;
  var MEASURE_MS_PER_FRAME = 6;
  var waitedSince = null, measureUntil = 0;
  function waitingForPictures(f, now) {
    if (debug.firstFrameMs !== null) return false;
    if (waitedSince === null) waitedSince = now;
    measureUntil = performance.now() + MEASURE_MS_PER_FRAME;
    return now - waitedSince < PICTURE_WAIT_MS && !drawFrame(f, true);
  }

  // The build names files by their contents (so browsers keep them); the page
  // lists those names under the game's own.
  var files = {};
  try { files = JSON.parse(document.getElementById('decant-files').textContent); } catch (e) {}
  function located(name) { return files[name] || name; }

  // The tab's icon, which the page leaves empty until the game is on the screen.
  function showTabIcon() {
    var link = document.querySelector('link[rel=icon]');
    if (link) link.href = located('icon-192.png');
  }

  // Offline play, once the first visit has drawn everything it needs: the worker
  // then caches the rest of the game without holding the first frame up. Browsers
  // run workers only for secure pages (https, or this machine).
  function cacheForOffline() {
    if (!('serviceWorker' in navigator) || !window.isSecureContext) return;
    navigator.serviceWorker.register('sw.js').catch(function (e) {
      console.warn('[decant] the game cannot be cached for offline play: ' + e.message);
    });
  }

  function json(url) {
    return fetch(url).then(function (r) {
      if (!r.ok) throw new Error(url + ': ' + r.status);
      return r.json();
    });
  }

  var artLoaded = json(located('art/manifest.json')).then(function (art) {
    art.sprites.forEach(function (s) {
      if (s.pixels_per_unit === undefined) s.pixels_per_unit = art.pixels_per_unit;
      sprites[s.name] = s;
    });
    startFirstPictures('named');
  });
  var audioLoaded = json(located('audio/manifest.json')).then(function (sounds) {
    sounds.clips.forEach(function (c) { audio.clips[c.name] = c; });
  });
  // The Latin face is in before the first frame (it is small and fetched with the page),
  // so the first screen is not drawn twice; a page without it draws with the phone's.
  var fontsLoaded = json(located('fonts/manifest.json')).then(function (m) {
    fonts.manifest = m;
    m.names.forEach(function (n) { addFace('Decant Names', n.file, n.range); });
    if (fonts.language) useLanguageFonts(fonts.language);
    var base = addFace('Decant', m.base);
    if (base) return loadFace(base);
  }).catch(function (e) { console.warn('[decant] the page\'s fonts: ' + e.message); });
  var manifestsLoaded = Promise.all([artLoaded, audioLoaded, fontsLoaded]);
  var codeLoaded = new Promise(function (resolve, reject) {
    codeFailed = reject;
    createDecant({
      locateFile: located,
      instantiateWasm: instantiateWasm,
      printErr: function (text) { console.warn('[decant] ' + text); },
    }).then(resolve, reject);
  });
  var ready = Promise.all([manifestsLoaded, codeLoaded]).then(function (all) {
    debug.gameLoadedMs = performance.now();
    game = all[1];
    game.decantAudio = audio;
    game.decantWakeLock = function (keep) { wakeLock.wanted = keep; applyWakeLock(); };
    game.decantWake = wake;
    layout();
    if (!game._decant_start(screenW, screenH)) throw new Error('the game did not start');
    debug.gameStartedMs = performance.now();
    wake();
  }).catch(function (e) {
    fail('Decant could not start: ' + e.message);
    throw e;
  });

  // Calls `call` with each text copied into the game's memory for as long as it runs.
  function withTexts(texts, call) {
    var ptrs = texts.map(function (text) {
      var bytes = game.lengthBytesUTF8(text) + 1, ptr = game._malloc(bytes);
      game.stringToUTF8(text, ptr, bytes);
      return ptr;
    });
    try {
      return call.apply(null, ptrs);
    } finally {
      ptrs.forEach(function (ptr) { game._free(ptr); });
    }
  }
  // The JSON the game answers for a path.
  function askAbout(path, query) {
    return JSON.parse(withTexts([path], function (p) { return game.UTF8ToString(query(p)); }));
  }

  // What the debug view changes, the next frame shows.
  function awake(result) {
    wake();
    return result;
  }

  // The debug view: the game's state as the headless driver dumps it, and where on
  // the page an object or a point of the game's screen lies.
  window.decant = {
    ready: ready,
    timings: debug,
    frames: function () { return framesDrawn; },
    dump: function (path) { return askAbout(path || '', game._decant_dump); },
    centre: function (path) {
      var at = askAbout(path, game._decant_screen_centre);
      return at && screenToPage(at[0], at[1]);
    },
    // The page's CSS pixels an object covers: [left, top, width, height], or null.
    box: function (path) {
      var b = askAbout(path, game._decant_screen_box);
      if (!b) return null;
      var a = screenToPage(b[0], b[1]), z = screenToPage(b[0] + b[2], b[1] + b[3]);
      return [Math.min(a[0], z[0]), Math.min(a[1], z[1]), Math.abs(z[0] - a[0]), Math.abs(z[1] - a[1])];
    },
    // The usable buttons a tap reaches, and those whose centre another button takes.
    tapTargets: function () { return JSON.parse(game.UTF8ToString(game._decant_tap_targets())); },
    worldToPage: function (x, y) {
      var at = JSON.parse(game.UTF8ToString(game._decant_world_to_screen(x, y)));
      return at && screenToPage(at[0], at[1]);
    },
    screen: function (name) { return awake(!!withTexts([name], game._decant_load_screen)); },
    pref: function (key, value) {
      return awake(!!withTexts([key], function (k) { return game._decant_set_pref(k, value); }));
    },
    prefString: function (key, value) {
      return awake(!!withTexts([key, value], game._decant_set_pref_string));
    },
    // Frames the game ran (drawn or not), and whether the loop sleeps now.
    framesRun: function () { return framesRun; },
    asleep: function () { return asleep; },
    // Milliseconds the loop spent running the game, encoding and drawing its frames.
    cost: function () { return {step: cost.step, encode: cost.encode, draw: cost.draw}; },
    // When the first frame drawn after `time` (the page's clock) was done, or null.
    drawnAfter: function (time) {
      var best = null;
      drawTimes.forEach(function (t) { if (t > time && (best === null || t < best)) best = t; });
      return best;
    },
    screenToPage: screenToPage,
    // Per sprite drawn since the last frame drawn whole, the most a pixel of its
    // picture was enlarged.
    enlargements: function () { return drawnEnlargements; },
    // Whether denser pictures are drawn where a sprite has them (on by default).
    useDensities: function (on) { useDensities = !!on; },
    screenSize: function () { return [screenW, screenH]; },
  };
})();
