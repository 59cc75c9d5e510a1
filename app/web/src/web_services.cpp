// The browser's device services over the page functions of js/library_decant.js.
#include "web/web_services.h"

#include <emscripten.h>

#include <cstdlib>

#include "engine/log.h"
#include "engine/main_thread.h"
#include "engine/platform/clock.h"
#include "engine/platform/time_text.h"
#include "web/js_bridge.h"

namespace web {

namespace {

// Takes a malloc'd string from the page.
std::optional<std::string> take(char* text) {
  if (!text) return std::nullopt;
  std::string out(text);
  std::free(text);
  return out;
}

std::optional<std::string> storage_get(const std::string& key) {
  return take(decant_js_storage_get(key.c_str()));
}

}  // namespace

// --- preferences -------------------------------------------------------------------

WebPreferenceStore::WebPreferenceStore() : alive_(std::make_shared<WebPreferenceStore*>(this)) {
  const std::optional<std::string> stored = storage_get(storage_key);
  if (!stored) return;  // a fresh player
  if (auto values = engine::FilePreferenceStore::decode(*stored)) {
    replace_all(std::move(*values));
    return;
  }
  // Never overwrite what cannot be read: it may still be rescued by hand.
  const std::string aside = std::string(storage_key) + ".corrupt-" +
                            engine::format_compact(engine::SystemClock().utc_now());
  decant_js_storage_set(aside.c_str(), stored->c_str());
  engine::log::error("preferences: the stored value fails its check; kept aside as " + aside +
                     ", starting empty");
}

WebPreferenceStore::~WebPreferenceStore() {
  flush();
}

void WebPreferenceStore::changed() {
  dirty_ = true;
  if (save_posted_) return;
  save_posted_ = true;
  // One save after the frame's changes, so a save never holds half of a frame's writes.
  engine::main_thread::post([alive = std::weak_ptr<WebPreferenceStore*>(alive_)] {
    if (auto self = alive.lock()) {
      (*self)->save_posted_ = false;
      (*self)->save();
    }
  });
}

void WebPreferenceStore::flush() {
  save();
}

void WebPreferenceStore::save() {
  if (!dirty_) return;
  const std::string text = engine::FilePreferenceStore::encode(snapshot());
  if (!decant_js_storage_set(storage_key, text.c_str())) {
    // Storage full or switched off: keep the values in memory and say so once.
    if (!save_failing_) engine::log::error("preferences: the browser refused to store them");
    save_failing_ = true;
    return;
  }
  save_failing_ = false;
  dirty_ = false;
}

// --- device identity, addresses, wake lock, vibration -------------------------------

WebDeviceIdentity::WebDeviceIdentity(std::string application_id)
    : application_id_(std::move(application_id)) {
  const std::optional<std::string> stored = storage_get(storage_key);
  if (stored && stored->size() == 32 &&
      stored->find_first_not_of("0123456789abcdef") == std::string::npos) {
    device_id_ = *stored;
    return;
  }
  device_id_ = engine::make_random_device_id();
  if (!decant_js_storage_set(storage_key, device_id_.c_str()))
    engine::log::warning("cannot keep the device identifier; it will change on the next visit");
}

bool WebUrlOpener::open_url(const std::string& address) {
  if (!engine::is_openable_address(address)) {
    engine::log::warning("refused to open an address that is not http, https or mailto");
    return false;
  }
  return decant_js_open_url(address.c_str()) != 0;
}

void WebDisplaySleep::set_keep_awake(bool keep_awake) {
  keep_awake_ = keep_awake;
  decant_js_keep_awake(keep_awake ? 1 : 0);
}

void WebVibration::vibrate() {
  decant_js_vibrate(pulse_ms);
}

// --- audio -------------------------------------------------------------------------

namespace {

class WebAudioSource final : public engine::AudioSource {
 public:
  explicit WebAudioSource(int id) : id_(id) {}
  ~WebAudioSource() override { decant_js_audio_stop(id_); }

  void set_clip(const std::string& clip) override {
    if (clip == clip_) return;
    stop();
    clip_ = clip;
  }
  const std::string& clip() const override { return clip_; }
  void play() override {
    if (clip_.empty()) return;
    playing_ = true;
    decant_js_audio_play(id_, clip_.c_str(), loop_, volume_, pitch_, mute_);
  }
  void stop() override {
    playing_ = false;
    decant_js_audio_stop(id_);
  }
  // A clip that is not looping ends by itself; the page cannot tell us cheaply, so a
  // source counts as playing until stopped, as the game only asks this of music.
  bool is_playing() const override { return playing_; }
  void play_one_shot(const std::string& clip) override {
    decant_js_audio_one_shot(id_, clip.c_str(), volume_, pitch_, mute_);
  }
  void set_mute(bool mute) override {
    mute_ = mute;
    update();
  }
  bool mute() const override { return mute_; }
  void set_pitch(float pitch) override {
    pitch_ = pitch;
    update();
  }
  float pitch() const override { return pitch_; }
  void set_loop(bool loop) override {
    loop_ = loop;
    update();
  }
  bool loop() const override { return loop_; }
  void set_volume(float volume) override {
    volume_ = volume;
    update();
  }
  float volume() const override { return volume_; }

 private:
  void update() { decant_js_audio_update(id_, volume_, pitch_, mute_, loop_); }

  int id_;
  std::string clip_;
  bool playing_ = false;
  bool mute_ = false;
  bool loop_ = false;
  float pitch_ = 1;
  float volume_ = 1;
};

}  // namespace

std::shared_ptr<engine::AudioSource> WebAudio::create_source(const std::string&) {
  return std::make_shared<WebAudioSource>(next_id_++);
}

// --- fetch -------------------------------------------------------------------------

namespace {

std::map<int, engine::HttpCallback>& pending_fetches() {
  static std::map<int, engine::HttpCallback> pending;
  return pending;
}

}  // namespace

void start_fetch(const FetchRequest& request, engine::HttpCallback done) {
  static int next_id = 1;
  const int id = next_id++;
  pending_fetches()[id] = std::move(done);
  decant_js_fetch(id, request.method.c_str(), request.url.c_str(), request.ticket.c_str(),
                  request.body.c_str(), static_cast<int>(request.timeout.count()));
}

void FetchHttpClient::get(const std::string& url, std::chrono::milliseconds timeout,
                          engine::HttpCallback done) {
  start_fetch(FetchRequest{"GET", url, "", "", timeout}, [url, done = std::move(done)](
                                                             const engine::HttpResponse& response) {
    // The query may carry keys, so the log names the address without it.
    if (!response.error.empty())
      engine::log::info("GET " + url.substr(0, url.find('?')) + " failed: " + response.error);
    if (done) done(response);
  });
}

}  // namespace web

// The page calls this when a fetch ends; the reply runs during the next frame's drain.
extern "C" EMSCRIPTEN_KEEPALIVE void decant_fetch_done(int id, int status, const char* body,
                                                       const char* error) {
  auto& pending = web::pending_fetches();
  auto it = pending.find(id);
  if (it == pending.end()) return;
  engine::HttpCallback done = std::move(it->second);
  pending.erase(it);
  engine::HttpResponse response{status, body ? body : "", error ? error : ""};
  engine::main_thread::post([done = std::move(done), response = std::move(response)] {
    if (done) done(response);
  });
}

// The browser build has no scripted network; the double that platform() offers before
// start-up answers as a network that is down.
void engine::FakeHttpClient::get(const std::string& url, std::chrono::milliseconds timeout,
                                 HttpCallback done) {
  calls.push_back({url, timeout});
  engine::main_thread::post([done = std::move(done)] {
    if (done) done(HttpResponse{0, "", "network down"});
  });
}
