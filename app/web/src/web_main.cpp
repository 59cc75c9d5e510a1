// The browser build's start-up and the functions the page calls: one frame, taps,
// the screen size, saving on hide, and the debug view (dump, object centres).
#include <emscripten.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <sstream>
#include <string>

#include <nlohmann/json.hpp>

#include "driver/inspect.h"
#include "driver/ui_query.h"
#include "engine/button.h"
#include "engine/camera.h"
#include "engine/canvas.h"
#include "engine/image.h"
#include "engine/log.h"
#include "engine/main_thread.h"
#include "engine/object.h"
#include "engine/physics2d.h"
#include "engine/platform/platform.h"
#include "engine/runtime.h"
#include "engine/sprite_renderer.h"
#include "engine/text.h"
#include "host/game_start.h"
#include "services/CheckInternetConnection.h"
#include "shared/pref_keys.h"
#include "web/draw_encoder.h"
#include "web/js_bridge.h"
#include "web/web_backend_client.h"
#include "web/web_services.h"

namespace {

// Where the loader unpacks the game's authored data.
constexpr const char* kGameDataDir = "/game";
// A frame longer than this (a hidden tab, a stall) counts as this long.
constexpr double kLongestFrame = 0.1;

struct WebGame {
  engine::Settings settings;
  engine::SystemClock clock;
  std::unique_ptr<web::WebPreferenceStore> prefs;
  std::unique_ptr<web::WebDeviceIdentity> device;
  web::WebUrlOpener urls;
  web::WebDisplaySleep display;
  web::WebVibration vibration;
  web::WebAudio audio;
  web::FetchHttpClient http;
  host::GameStart start;
  engine::Runtime* runtime = nullptr;
  web::DrawEncoder encoder;
  std::string text_out;
};

WebGame* game = nullptr;

void forward_log() {
  for (const engine::log::Line& line : engine::log::take_recent()) {
    const int level = line.level == engine::log::Level::error     ? 2
                      : line.level == engine::log::Level::warning ? 1
                                                                  : 0;
    decant_js_log(level, line.message.c_str());
  }
}

bool start(int screen_width, int screen_height) {
  engine::log::set_stderr(false);
  engine::log::info("decant starting in the browser");
  const std::string settings_file = std::string(kGameDataDir) + "/settings.json";
  engine::SettingsLoad loaded = engine::load_settings_file(settings_file);
  if (!loaded.settings) {
    engine::log::error(loaded.error);
    return false;
  }
  game = new WebGame();
  game->settings = *loaded.settings;
  // The page talks to the server that served it, whatever the settings name. The
  // connectivity probe asks the same server: a page may not read another origin's
  // answer (and an https page may not ask plain http at all), and that server is
  // the one the game needs. Its health page, which the service worker never answers
  // from its cache: a cached file would say the server is there when it is not.
  game->settings.backend_url.clear();
  if (char* origin = decant_js_origin()) {
    game->settings.connectivity_probe_url =
        std::string(origin) + decant::CheckInternetConnection::health_path;
    // The privacy and terms pages lie in the same site.
    if (game->settings.privacy_policy_url.empty())
      game->settings.privacy_policy_url = std::string(origin) + "/privacy.html";
    if (game->settings.terms_url.empty())
      game->settings.terms_url = std::string(origin) + "/terms.html";
    std::free(origin);
  }
  if (char* page = decant_js_page_address()) {
    game->settings.web_game_url = page;
    std::free(page);
  }

  game->prefs = std::make_unique<web::WebPreferenceStore>();
  if (char* code = decant_js_link_code()) {
    game->prefs->set_string(decant::keys::linkCodeFromAddress, code);
    std::free(code);
  }
  game->device = std::make_unique<web::WebDeviceIdentity>(game->settings.application_id);
  // The attribution records stay in memory: a page has no data directory of its own.
  host::GameStartInputs inputs{
      engine::Platform{game->clock, *game->device, game->urls, game->display, game->vibration,
                       game->audio, game->http, *game->prefs, game->settings},
      kGameDataDir,
      web::make_fetch_backend_client("", engine::main_thread::post),
      {},
      std::nullopt,
      std::make_pair(screen_width, screen_height),
      true};
  if (char* languages = decant_js_languages()) {
    std::istringstream lines(languages);
    for (std::string line; std::getline(lines, line);)
      if (!line.empty()) inputs.device_languages.push_back(line);
    std::free(languages);
  }
  if (engine::Status started = game->start.start(std::move(inputs)); !started) {
    engine::log::error("the first screen did not load: " + started.error());
    if (!game->start.started()) return false;
    // The page shows why rather than a screen whose buttons do nothing.
    game->start.runtime().show_error_screen(started.error());
  }
  game->runtime = &game->start.runtime();
  game->runtime->set_show_load_errors(true);
  // A reply posted to the game wakes a page that sleeps while nothing moves.
  engine::main_thread::set_wake_hook([] { decant_js_wake(); });
  return true;
}

}  // namespace

// The game's factory asks for these by name; in the browser both are the server that
// served the page (there is no database in a page).
std::unique_ptr<backend::Client> backend::make_http_client(HttpOptions options, Poster poster) {
  return web::make_fetch_backend_client(options.base_url, std::move(poster));
}
std::unique_ptr<backend::Client> backend::make_embedded_client(EmbeddedOptions, Poster poster) {
  return web::make_fetch_backend_client("", std::move(poster));
}

extern "C" {

EMSCRIPTEN_KEEPALIVE int decant_start(int screen_width, int screen_height) {
  if (game) return 1;
  const bool ok = start(screen_width, screen_height);
  forward_log();
  return ok ? 1 : 0;
}

// One frame of `seconds`, after `slept` seconds in which the page drew nothing (the
// game asked for no frame); returns the draw list's version, which the page compares
// with the one it drew last (decant_draw_list then gives it). -1 before the start.
EMSCRIPTEN_KEEPALIVE double decant_frame(double seconds, double slept) {
  if (!game) return -1;
  game->runtime->pass_idle_time(slept);
  game->runtime->step(std::clamp(seconds, 0.0, kLongestFrame));
  forward_log();
  return static_cast<double>(game->runtime->draw_list_version());
}

// The last frame's draw list, encoded (decant_frame_length floats).
EMSCRIPTEN_KEEPALIVE const float* decant_draw_list() {
  if (!game) return nullptr;
  return game->encoder.encode(game->runtime->draw_list()).data();
}

EMSCRIPTEN_KEEPALIVE int decant_frame_length() {
  return game ? static_cast<int>(game->encoder.encode_size()) : 0;
}

// Milliseconds until the game next needs a frame if no input, reply or resize comes
// first: 0 while anything moves, -1 when only such an event can change anything.
EMSCRIPTEN_KEEPALIVE double decant_next_frame_ms() {
  if (!game) return -1;
  const double seconds = game->runtime->next_frame_in();
  return std::isinf(seconds) ? -1 : seconds * 1000.0;
}

EMSCRIPTEN_KEEPALIVE const char* decant_string(int index) {
  if (!game) return nullptr;
  const std::string* text = game->encoder.string_at(index);
  return text ? text->c_str() : nullptr;
}

// The code of the language the game speaks now ("en", "ja", "pt-BR"), for the page's fonts.
EMSCRIPTEN_KEEPALIVE const char* decant_language() {
  return engine::strings().language().c_str();
}

EMSCRIPTEN_KEEPALIVE void decant_set_screen_size(int width, int height) {
  if (game) game->runtime->set_screen_size(width, height);
}

// Input in screen pixels (the page maps its points through the letterbox).
EMSCRIPTEN_KEEPALIVE void decant_pointer(int phase, float x, float y) {
  if (!game) return;
  engine::Input& input = game->runtime->input();
  if (phase == 0) input.feed_tap_down({x, y});
  if (phase == 1) input.feed_pointer_move({x, y});
  if (phase == 2) input.feed_tap_up({x, y});
}

EMSCRIPTEN_KEEPALIVE void decant_scroll(float x, float y, float dx, float dy) {
  if (game) game->runtime->input().feed_scroll({x, y}, {dx, dy});
}

// The page is being hidden or closed: nothing may stay unsaved.
EMSCRIPTEN_KEEPALIVE void decant_flush() {
  if (game) game->prefs->flush();
}

// The same JSON as the headless driver's `dump [PATH]`.
EMSCRIPTEN_KEEPALIVE const char* decant_dump(const char* path_text) {
  if (!game) return "{}";
  const std::string path = path_text ? path_text : "";
  nlohmann::json out = driver::dump_state(*game->runtime, *game->prefs, path);
  game->text_out = out.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  return game->text_out.c_str();
}

// "[x,y]" in screen pixels where a tap on the object at PATH lands, or "null".
EMSCRIPTEN_KEEPALIVE const char* decant_screen_centre(const char* path_text) {
  if (!game) return "null";
  engine::Object* object = game->runtime->find(path_text ? path_text : "");
  std::optional<engine::Vec2> centre;
  if (object) centre = driver::screen_centre(*object);
  game->text_out = centre ? nlohmann::json::array({centre->x, centre->y}).dump() : "null";
  return game->text_out.c_str();
}

// "[x,y,width,height]" in screen pixels that the object at PATH covers, or "null".
EMSCRIPTEN_KEEPALIVE const char* decant_screen_box(const char* path_text) {
  if (!game) return "null";
  engine::Object* object = game->runtime->find(path_text ? path_text : "");
  std::optional<engine::Rect> box;
  if (object) box = driver::screen_box(*object);
  game->text_out =
      box ? nlohmann::json::array({box->x, box->y, box->width, box->height}).dump() : "null";
  return game->text_out.c_str();
}

// Which usable buttons a tap reaches, by the runtime's own hit-test of the last
// frame: {"reachable": [paths], "covered": [[path, path of the button a tap on its
// centre presses instead], ...]}. A button under a panel or a dimmed backdrop is in
// neither list: it is not meant to be pressed now.
EMSCRIPTEN_KEEPALIVE const char* decant_tap_targets() {
  if (!game) return "null";
  const engine::Runtime& runtime = *game->runtime;
  const driver::InterfaceHits hits(runtime);
  nlohmann::json reachable = nlohmann::json::array(), covered = nlohmann::json::array();
  runtime.for_each_object([&](engine::Object& o) {
    auto* button = o.get_component<engine::Button>();
    if (!button || !button->usable() || !o.active_in_hierarchy()) return;
    const std::optional<engine::Vec2> at = driver::screen_centre(o);
    if (!at || at->x < 0 || at->y < 0 || at->x >= runtime.screen_width() ||
        at->y >= runtime.screen_height())
      return;
    engine::Button* pressed = hits.button_at(*at);
    if (pressed == button)
      reachable.push_back(o.path());
    else if (pressed)
      covered.push_back({o.path(), pressed->object().path()});
  });
  game->text_out = nlohmann::json{{"reachable", reachable}, {"covered", covered}}.dump();
  return game->text_out.c_str();
}

// Sets a whole-number preference, as the driver's `pref` command does.
EMSCRIPTEN_KEEPALIVE int decant_set_pref(const char* key, int value) {
  if (!game || !key) return 0;
  game->prefs->set_int(key, value);
  return 1;
}

// Sets a text preference, as the driver's `pref-str` command does.
EMSCRIPTEN_KEEPALIVE int decant_set_pref_string(const char* key, const char* value) {
  if (!game || !key || !value) return 0;
  game->prefs->set_string(key, value);
  return 1;
}

// Loads a screen by name or build index at the end of the frame, as the driver's
// `screen` command does; 0 when there is no such screen.
EMSCRIPTEN_KEEPALIVE int decant_load_screen(const char* name) {
  if (!game || !name) return 0;
  const std::string target = name;
  const bool numeric =
      !target.empty() && target.find_first_not_of("0123456789") == std::string::npos;
  return (numeric ? game->runtime->load_screen(std::stoi(target))
                  : game->runtime->load_screen(target))
             ? 1
             : 0;
}

// World point to screen pixels through the main camera, "[x,y]" or "null".
EMSCRIPTEN_KEEPALIVE const char* decant_world_to_screen(float x, float y) {
  const engine::Camera* camera = game ? engine::Camera::main() : nullptr;
  if (!camera) return "null";
  const engine::Vec2 p = camera->world_to_screen({x, y, 0});
  game->text_out = nlohmann::json::array({p.x, p.y}).dump();
  return game->text_out.c_str();
}

}  // extern "C"

int main() {
  // The page starts the game with decant_start once it knows its size.
  return 0;
}
