// The settings file: identifiers, keys, addresses and service choices that the game
// needs but that do not belong in the program text. Secret keys are never logged.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace engine {

struct Settings {
  std::string application_id;

  std::string backend_title_id;
  std::string backend_url;  // empty: the embedded backend

  std::string ads_provider;       // "simulated"
  std::string ads_sdk_key;        // secret: 86 letters, digits, "-" and "_"
  std::string ads_rewarded_unit;  // each unit: 16 lowercase hexadecimal characters
  std::string ads_interstitial_unit;
  std::string ads_level_interstitial_unit;
  std::string ads_banner_unit;
  // Seconds of play after an interstitial before another may show; 0: no cap.
  double ads_interstitial_min_interval_s = 120;
  bool ads_sim_fill = true;
  double ads_sim_load_latency_s = 0;
  double ads_sim_watch_time_s = 0;
  bool ads_sim_early_close = false;
  double ads_sim_revenue_per_impression = 0;

  // Undos a level gives for free, and how many more one rewarded advertisement gives.
  double undo_free_per_level = 5;
  double undo_per_advertisement = 3;

  std::string attribution_provider;       // "log" or "off"
  std::string attribution_api_key;        // secret: 32 capital letters and digits
  std::string attribution_second_key;     // secret
  std::string attribution_second_secret;  // secret

  // Empty: the buttons that open the store, rating and other games are hidden, and
  // the privacy and terms buttons open the pages the game ships (front ends fill them in).
  std::string app_store_url;
  std::string privacy_policy_url;
  std::string terms_url;
  std::string rate_us_url;
  std::string more_games_url;
  // The web game, which a link code's QR code opens on another device with the code
  // filled in; empty: the backend's address (a decant-backend serving the page).
  std::string web_game_url;
  std::string connectivity_probe_url;  // plain http://

  // Every setting as "name = value", one a line, secrets masked.
  std::string describe() const;
  // The same as information lines of the diagnostics log.
  void log_summary() const;

  // The dotted names of every setting ("ads.rewarded_unit", ...), in file order.
  static std::vector<std::string> names();
  // The value of one setting as text (secrets masked), or nullopt for an unknown name.
  std::optional<std::string> value_text(std::string_view name) const;
};

struct SettingsLoad {
  std::optional<Settings> settings;
  std::string error;  // one line naming the file, the place and the problem
};

// Reads and checks a settings file. Keys left out take the neutral value (empty, 0,
// false); unknown keys, wrong types and values of the wrong shape are errors.
SettingsLoad load_settings_file(const std::filesystem::path& path);
// The same for text already in memory; `source_name` names it in errors.
SettingsLoad parse_settings(std::string_view text, std::string_view source_name);

// `--config FILE` when given, else "settings.json" in the data directory.
std::filesystem::path settings_path(const std::filesystem::path& data_dir,
                                    const std::optional<std::filesystem::path>& config);

}  // namespace engine
