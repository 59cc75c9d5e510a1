/*
 * Chooses where the game finds its files, then builds the settings, the preferences and the device
 * services and hands them to the shared start-up in GameStart. The order inside start() matters:
 * folders first, then the log, the settings, the services that read the settings, and last the
 * backend client. GameHost owns the services and the game holds references to them, so teardown
 * drops the game before the rest. A headless run swaps in controllable services and a backend
 * client that counts open requests, which settle_backend() waits on.
 */
#include "host/game_host.h"

#include <cctype>
#include <cstdlib>
#include <random>
#include <system_error>

#include "engine/log.h"
#include "engine/main_thread.h"
#include "host/game_start.h"
#include "host/settled_backend.h"
#include "shared/backend_client_factory.h"

namespace host {

namespace {

// The privacy and terms pages the game ships: a server's own copy when the game plays
// against one (it serves them beside the web game), else the copy in the game's data.
std::string own_page(const engine::Settings& settings, const std::filesystem::path& game_data,
                     const char* page) {
  if (!settings.backend_url.empty()) {
    // Trailing slashes are stripped so that exactly one joins the base and the page, whether the
    // setting ends in none or several.
    std::string base = settings.backend_url;
    while (!base.empty() && base.back() == '/') base.pop_back();
    return base + "/" + page;
  }
  // A file address needs an absolute path, and the game data folder may have been given relative
  // to the working directory.
  std::error_code ec;
  const std::string path =
      std::filesystem::absolute(game_data / "pages" / page, ec).lexically_normal().string();
  std::string address = "file://";
  static const char* hex = "0123456789ABCDEF";
  // Percent-encodes each byte outside the unreserved set, keeping '/' as the separator. A space,
  // 0x20, becomes hex[2] and hex[0], so "%20". The byte must be unsigned: a negative char would be
  // invalid for isalnum and would index before the start of hex.
  for (unsigned char c : path) {
    if (std::isalnum(c) || c == '/' || c == '-' || c == '_' || c == '.' || c == '~') {
      address += static_cast<char>(c);
    } else {
      address += '%';
      address += hex[c >> 4];
      address += hex[c & 15];
    }
  }
  return address;
}

// Fills just the addresses the settings leave empty. Call it after any override of backend_url,
// since own_page() picks the server's copy or the local one by that field.
void fill_in_own_pages(engine::Settings& settings, const std::filesystem::path& game_data) {
  if (settings.privacy_policy_url.empty())
    settings.privacy_policy_url = own_page(settings, game_data, "privacy.html");
  if (settings.terms_url.empty()) settings.terms_url = own_page(settings, game_data, "terms.html");
}

}  // namespace

// A variable that is set but empty counts as unset, so LC_ALL="" with LANG=ja_JP.UTF-8 gives
// ja_JP.UTF-8. The result holds one name or none.
std::vector<std::string> locale_languages_from_environment() {
  for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    const char* value = std::getenv(name);
    if (value && *value) return {value};
  }
  return {};
}

// With neither variable usable, the files go to .decant in the working directory, so the result
// depends on where the program was launched.
std::filesystem::path default_data_dir() {
  if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg)
    return std::filesystem::path(xdg) / "decant";
  if (const char* home = std::getenv("HOME"); home && *home)
    return std::filesystem::path(home) / ".local" / "share" / "decant";
  return std::filesystem::current_path() / ".decant";
}

std::filesystem::path default_game_data_dir() {
  // An installed game keeps its data at a fixed place relative to the program, so the
  // installed tree may live under any prefix; settings.json tells it is really there.
  std::error_code ec;
  // On Linux this link names the running executable itself, so starting the game through a symlink
  // or from PATH still finds its real folder. Where the link cannot be read, ec is set and the
  // build's folder is used.
  const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (!ec) {
    const std::filesystem::path installed =
        (program.parent_path() / DECANT_GAME_DATA_FROM_PROGRAM).lexically_normal();
    if (std::filesystem::is_regular_file(installed / "settings.json", ec)) return installed;
  }
  return DECANT_GAME_DATA_DIR;
}

GameHost::GameHost() : game_(std::make_unique<GameStart>()) {}

GameHost::~GameHost() {
  // The game goes first (runtime, then backend client, then the device services), and
  // what must survive is saved before the services it was kept in go.
  game_.reset();
  // The client this points to belonged to the game and has just been destroyed with it.
  settled_backend_ = nullptr;
  flush();
  engine::log::close_file();
}

// Valid once start() has succeeded: the GameStart exists from construction, but its runtime is
// made during start().
engine::Runtime& GameHost::runtime() {
  return game_->runtime();
}

// Returns false so that a step of start() can record its problem, log it and leave in one
// statement.
bool GameHost::fail(std::string message) {
  error_ = std::move(message);
  engine::log::error(error_);
  return false;
}

bool GameHost::settle_backend() {
  if (!settled_backend_) return true;
  if (settled_backend_->wait_settled(std::chrono::seconds(10))) return true;
  engine::log::warning("the backend did not answer within 10 seconds");
  return false;
}

// The store is missing when start() failed before opening it, and the destructor still comes
// through here.
void GameHost::flush() {
  if (prefs_) prefs_->flush();
}

bool GameHost::start(const HostOptions& options) {
  options_ = options;
  // The defaults are written back into options_, so options() reports the folders really in use;
  // the desktop front end takes its art and audio folders from there.
  if (options_.data_dir.empty()) options_.data_dir = default_data_dir();
  if (options_.game_data_dir.empty()) options_.game_data_dir = default_game_data_dir();

  std::error_code ec;
  std::filesystem::create_directories(options_.data_dir, ec);
  // A folder that already exists is no error here.
  if (ec)
    return fail(options_.data_dir.string() + ": cannot create the data directory: " + ec.message());
  engine::log::set_stderr(options_.verbose);
  engine::log::open_file((options_.data_dir / "decant.log").string());
  engine::log::info("decant starting; data directory " + options_.data_dir.string() +
                    "; game data " + options_.game_data_dir.string());

  // The player's own settings file wins; otherwise the documented defaults shipped
  // with the game.
  std::filesystem::path settings_file = engine::settings_path(options_.data_dir, options_.config);
  // A file named by the caller is not replaced when it is missing; the load below then reports it.
  if (!options_.config && !std::filesystem::exists(settings_file))
    settings_file = options_.game_data_dir / "settings.json";
  engine::SettingsLoad loaded = engine::load_settings_file(settings_file);
  if (!loaded.settings) return fail(loaded.error);
  settings_ = std::make_unique<engine::Settings>(*loaded.settings);
  // Must come before the pages are filled in and the backend is planned, as both read this
  // setting.
  if (!options_.backend_url.empty()) settings_->backend_url = options_.backend_url;
  fill_in_own_pages(*settings_, options_.game_data_dir);

  prefs_ = engine::open_preference_store(options_.data_dir);
  device_ =
      std::make_unique<engine::StoredDeviceIdentity>(options_.data_dir, settings_->application_id);
  display_ = std::make_unique<engine::RecordingDisplaySleep>();
  // Each branch sets one clock and one HTTP client and leaves the other pair null; the references
  // chosen below rely on that.
  if (options_.headless) {
    // Scripts drive time, the network and what the player would hear and feel.
    fake_clock_ = std::make_unique<engine::FakeClock>();
    fake_http_ = std::make_unique<engine::FakeHttpClient>();
    fake_http_->set_network_up(true);
    fake_http_->set_default_response(engine::HttpResponse{200, "ok", ""});
    recording_audio_ = std::make_unique<engine::RecordingAudio>();
    recording_vibration_ = std::make_unique<engine::RecordingVibration>();
    urls_ = std::make_unique<engine::RecordingUrlOpener>();
  } else {
    clock_ = std::make_unique<engine::SystemClock>();
    http_ = std::make_unique<engine::NetworkHttpClient>();
    urls_ = std::make_unique<engine::SystemUrlOpener>();
  }
  // A front end without its own audio or vibration gets a recorder, so the references below have
  // an object to bind to even in a window.
  if (!audio_ && !recording_audio_) recording_audio_ = std::make_unique<engine::RecordingAudio>();
  if (!vibration_ && !recording_vibration_)
    recording_vibration_ = std::make_unique<engine::RecordingVibration>();

  engine::Clock& clock = fake_clock_ ? static_cast<engine::Clock&>(*fake_clock_) : *clock_;
  engine::HttpClient& http = fake_http_ ? static_cast<engine::HttpClient&>(*fake_http_) : *http_;
  engine::Audio& audio = audio_ ? *audio_ : *recording_audio_;
  engine::Vibration& vibration = vibration_ ? *vibration_ : *recording_vibration_;

  // The embedded backend by default, so the game plays offline; a server when asked.
  engine::Result<decant::BackendClientPlan> plan = decant::plan_backend_client(
      {options_.backend_url, options_.data_dir, options_.game_data_dir}, *settings_);
  if (!plan) return fail(plan.error());
  std::unique_ptr<backend::Client> client;
  if (options_.headless) {
    // Capturing plan by reference works because SettledBackend calls this function inside its
    // constructor, while plan is still in scope.
    auto settled = std::make_unique<SettledBackend>([&](backend::Poster poster) {
      return decant::make_backend_client(plan.value(), std::move(poster));
    });
    // Taken before the move, because ownership passes on to the game's backend.
    settled_backend_ = settled.get();
    client = std::move(settled);
  } else {
    client = decant::make_backend_client(plan.value(), engine::main_thread::post);
  }

  std::optional<std::pair<int, int>> screen_size;
  // Both sides must be given; a single positive one leaves the runtime's own size.
  if (options_.screen_width > 0 && options_.screen_height > 0)
    screen_size = std::make_pair(options_.screen_width, options_.screen_height);
  // Positional initialisation: the values must stay in the order of the fields of GameStartInputs
  // and engine::Platform.
  GameStartInputs inputs{engine::Platform{clock, *device_, *urls_, *display_, vibration, audio,
                                          http, *prefs_, *settings_},
                         options_.game_data_dir.string(),
                         std::move(client),
                         options_.data_dir,
                         options_.seed,
                         screen_size,
                         options_.load_first_screen,
                         options_.device_languages};
  if (engine::Status started = game_->start(std::move(inputs)); !started)
    return fail(started.error());
  return true;
}

}  // namespace host
