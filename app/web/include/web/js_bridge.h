// The page's side of the platform, implemented in js/library_decant.js. Strings that
// come back (char*) are allocated with malloc by the page and freed by the caller.
#pragma once

extern "C" {

// Storage (localStorage): one value per key, each write whole or not at all.
char* decant_js_storage_get(const char* key);
int decant_js_storage_set(const char* key, const char* value);

// fetch() to the page's own origin or any address; the reply arrives through
// decant_fetch_done(id, ...). `ticket` empty: no Authorization header.
void decant_js_fetch(int id, const char* method, const char* url, const char* ticket,
                     const char* body, int timeout_ms);

// Web Audio: sources by number, clips by name (fetched and decoded on first use).
void decant_js_audio_play(int source, const char* clip, int loop, float volume, float pitch,
                          int muted);
void decant_js_audio_stop(int source);
void decant_js_audio_one_shot(int source, const char* clip, float volume, float pitch, int muted);
void decant_js_audio_update(int source, float volume, float pitch, int muted, int loop);

void decant_js_vibrate(int milliseconds);
int decant_js_open_url(const char* address);
void decant_js_keep_awake(int keep_awake);
// "scheme://host:port" of the page.
char* decant_js_origin();
// Asks the page for a frame soon (a reply was posted to the game).
void decant_js_wake();
// navigator.languages, one a line (malloc'd; the caller frees it).
char* decant_js_languages();
// The page's address without its query ("scheme://host:port/path").
char* decant_js_page_address();
// The link code the page's address carries (?link=CODE), or null.
char* decant_js_link_code();
// A diagnostics line for the browser console: 0 info, 1 warning, 2 error.
void decant_js_log(int level, const char* line);
}
