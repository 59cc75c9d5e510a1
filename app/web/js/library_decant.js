// The page's side of the browser build's device services: storage, fetch, Web Audio,
// vibration, new tabs, the screen wake lock and the console. Linked into decant.js.
mergeInto(LibraryManager.library, {
  $DecantPage: {
    // Copies a JS string into memory the C++ side frees.
    allocString: function (text) {
      var size = lengthBytesUTF8(text) + 1;
      var ptr = _malloc(size);
      stringToUTF8(text, ptr, size);
      return ptr;
    },
    audio: null,
  },

  decant_js_storage_get__deps: ['$DecantPage'],
  decant_js_storage_get: function (key) {
    try {
      var value = window.localStorage.getItem(UTF8ToString(key));
      return value === null ? 0 : DecantPage.allocString(value);
    } catch (e) {
      return 0;  // storage switched off: a fresh player every visit
    }
  },

  decant_js_storage_set: function (key, value) {
    try {
      window.localStorage.setItem(UTF8ToString(key), UTF8ToString(value));
      return 1;
    } catch (e) {
      return 0;  // full or switched off; the caller reports it
    }
  },

  decant_js_fetch__deps: ['$DecantPage'],
  decant_js_fetch: function (id, method, url, ticket, body, timeoutMs) {
    var m = UTF8ToString(method), u = UTF8ToString(url), t = UTF8ToString(ticket);
    var b = UTF8ToString(body);
    var headers = {};
    if (t) headers['Authorization'] = 'Bearer ' + t;
    if (m !== 'GET' && b) headers['Content-Type'] = 'application/json';
    var controller = new AbortController();
    var timer = setTimeout(function () { controller.abort(); }, timeoutMs > 0 ? timeoutMs : 10000);
    var finish = function (status, text, error) {
      clearTimeout(timer);
      var textPtr = DecantPage.allocString(text);
      var errorPtr = DecantPage.allocString(error);
      Module['_decant_fetch_done'](id, status, textPtr, errorPtr);
      _free(textPtr);
      _free(errorPtr);
    };
    fetch(u, {method: m, headers: headers, body: m === 'GET' ? undefined : b,
              signal: controller.signal, credentials: 'same-origin', cache: 'no-store'})
      .then(function (response) {
        return response.text().then(function (text) { finish(response.status, text, ''); });
      })
      .catch(function (e) {
        finish(0, '', controller.signal.aborted ? 'timeout' : 'network error');
      });
  },

  decant_js_audio_play__deps: ['$DecantPage'],
  decant_js_audio_play: function (source, clip, loop, volume, pitch, muted) {
    if (Module.decantAudio) Module.decantAudio.play(source, UTF8ToString(clip), !!loop, volume, pitch, !!muted);
  },
  decant_js_audio_stop: function (source) {
    if (Module.decantAudio) Module.decantAudio.stop(source);
  },
  decant_js_audio_one_shot: function (source, clip, volume, pitch, muted) {
    if (Module.decantAudio) Module.decantAudio.oneShot(source, UTF8ToString(clip), volume, pitch, !!muted);
  },
  decant_js_audio_update: function (source, volume, pitch, muted, loop) {
    if (Module.decantAudio) Module.decantAudio.update(source, volume, pitch, !!muted, !!loop);
  },

  decant_js_vibrate: function (ms) {
    // Only after a touch, and not every browser has a motor to offer.
    if (navigator.vibrate && navigator.userActivation && navigator.userActivation.hasBeenActive) {
      try { navigator.vibrate(ms); } catch (e) {}
    }
  },

  decant_js_open_url: function (address) {
    window.open(UTF8ToString(address), "_blank", "noopener,noreferrer");
    // With noopener the browser gives no handle back, even on success.
    return 1;
  },

  decant_js_keep_awake: function (keep) {
    if (Module.decantWakeLock) Module.decantWakeLock(!!keep);
  },

  decant_js_origin__deps: ['$DecantPage'],
  decant_js_origin: function () {
    return DecantPage.allocString(window.location.origin);
  },

  decant_js_wake: function () {
    if (Module.decantWake) Module.decantWake();
  },

  // The browser's languages, most preferred first, one a line.
  decant_js_languages__deps: ['$DecantPage'],
  decant_js_languages: function () {
    var list = navigator.languages && navigator.languages.length ? navigator.languages
                                                                  : [navigator.language || ''];
    return DecantPage.allocString(Array.prototype.join.call(list, '\n'));
  },

  decant_js_page_address__deps: ['$DecantPage'],
  decant_js_page_address: function () {
    return DecantPage.allocString(window.location.origin + window.location.pathname);
  },

  // Another device's QR code opened this page with a link code: taken once, then
  // dropped from the address so a reload or a bookmark does not bring it again.
  decant_js_link_code__deps: ['$DecantPage'],
  decant_js_link_code: function () {
    try {
      var url = new URL(window.location.href);
      var code = url.searchParams.get('link');
      if (!code) return 0;
      url.searchParams.delete('link');
      window.history.replaceState(null, '', url.toString());
      return DecantPage.allocString(code);
    } catch (e) {
      return 0;
    }
  },

  decant_js_log: function (level, line) {
    var text = '[decant] ' + UTF8ToString(line);
    if (level >= 2) console.error(text);
    else if (level === 1) console.warn(text);
    else console.info(text);
  },
});
