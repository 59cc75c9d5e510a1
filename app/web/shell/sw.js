// The game's service worker: once the first visit has drawn its first frame, every
// file of this build goes into one cache, so the game opens and plays with no
// network at all. publish_site.js puts the build's version and file list above.
//   The page itself: the network first (a new build reaches players at once), the
//     cached one when the network fails or keeps it waiting.
//   Every other file of the game: the cache first. Files named by their contents
//     never change, and a new build comes with a new worker and a new cache, which
//     takes over once every page of the old build has closed.
//   The backend's API: never touched; the game handles its absence itself.
'use strict';

var CACHE = 'decant-' + self.DECANT_VERSION;
var PAGE = './';
var PAGE_WAIT_MS = 4000;
var HASHED = /\.[0-9a-f]{8,64}\.[^./]+$/;

function scoped(url) {
  var scope = self.registration.scope;
  return url.indexOf(scope) === 0 ? url.slice(scope.length) : null;
}

// A file of this build: copied from an earlier build's cache when its name carries
// its hash (the contents are the same), else fetched. Quietly, beside the game's
// own downloads.
function store(cache, name) {
  var fetchOne = function () {
    return fetch(name, {priority: 'low'}).then(function (response) {
      if (!response.ok) throw new Error(name + ': ' + response.status);
      return cache.put(name, response);
    });
  };
  if (!HASHED.test(name)) return fetchOne();
  return caches.match(name).then(function (hit) { return hit ? cache.put(name, hit) : fetchOne(); });
}

self.addEventListener('install', function (event) {
  // Everything or nothing: a half-filled cache would open a game that cannot draw.
  event.waitUntil(caches.open(CACHE).then(function (cache) {
    return Promise.all(self.DECANT_FILES.map(function (name) { return store(cache, name); }));
  }).catch(function (error) {
    return caches.delete(CACHE).then(function () { throw error; });
  }));
});

self.addEventListener('activate', function (event) {
  event.waitUntil(caches.keys().then(function (names) {
    return Promise.all(names.filter(function (name) {
      return name.indexOf('decant-') === 0 && name !== CACHE;
    }).map(function (name) { return caches.delete(name); }));
  }).then(function () { return self.clients.claim(); }));
});

function page(request) {
  return caches.open(CACHE).then(function (cache) {
    var cached = function () {
      return cache.match(PAGE).then(function (hit) {
        if (!hit) throw new Error('the page is not cached');
        return hit;
      });
    };
    return new Promise(function (resolve, reject) {
      var waited = setTimeout(function () { cached().then(resolve, function () {}); }, PAGE_WAIT_MS);
      fetch(request).then(function (response) {
        clearTimeout(waited);
        resolve(response);
      }, function (error) {
        clearTimeout(waited);
        cached().then(resolve, function () { reject(error); });
      });
    });
  });
}

// Any build's cache will do: a page of the build before (still open while the new
// worker waits for it to close) finds its files in its own, and a page of the new
// build, loaded through the old worker, finds them in the new one.
function file(request) {
  return caches.match(request, {ignoreSearch: true}).then(function (hit) {
    if (hit) return hit;
    return fetch(request).then(function (response) {
      if (response.status === 200 && response.type === 'basic') {
        var copy = response.clone();
        caches.open(CACHE).then(function (cache) { return cache.put(request, copy); });
      }
      return response;
    });
  });
}

self.addEventListener('fetch', function (event) {
  var request = event.request;
  if (request.method !== 'GET') return;
  var name = scoped(request.url);
  if (name === null || name.indexOf('v1/') === 0) return;
  event.respondWith(request.mode === 'navigate' ? page(request) : file(request));
});
