// The start-up every front end shares, and the one place where the game's libraries
// are registered and its features connected.
#include "host/game_start.h"

#include <random>

#include "engine/log.h"
#include "engine/random.h"
#include "engine/strings.h"
#include "flow/flow_components.h"
#include "flow/level_completion.h"
#include "puzzle/puzzle_components.h"
#include "rewards/rewards_components.h"
#include "services/services_components.h"
#include "shared/attribution/attribution_client.h"
#include "shared/backend_client_factory.h"
#include "shared/pref_keys.h"
#include "shared/shared_components.h"
#include "widgets/widgets_components.h"

namespace host {

void register_game_components() {
  decant::register_shared_components();
  decant::register_puzzle_components();
  decant::register_flow_components();
  decant::register_rewards_components();
  decant::register_services_components();
  decant::register_widgets_components();
}

GameLinks connect_game_features() {
  GameLinks links;
  // A completed level (the board's levelCompleted) is the player's progress (flow).
  links.connections.emplace_back(decant::connect_level_completion());
  return links;
}

void choose_language(const std::filesystem::path& game_data_dir,
                     const std::vector<std::string>& device_languages) {
  engine::Strings& strings = engine::strings();
  if (engine::Status loaded = strings.load_dir(game_data_dir / "strings"); !loaded) {
    // Keys show instead of texts, which a player reports at once; the game still plays.
    engine::log::error(loaded.error());
  }
  const std::string stored = engine::platform().prefs.get_string(decant::keys::languagevalue, "");
  std::string chosen = strings.find(stored) ? stored : strings.match(device_languages);
  engine::apply_language(chosen);
  engine::log::info("language " + chosen +
                    (strings.find(stored) ? " (chosen by the player)" : " (the device's)"));
}

GameStart::GameStart() = default;

GameStart::~GameStart() {
  // The runtime goes first: its components may still reach the services on destroy.
  runtime_.reset();
  links_ = {};
  backend_.reset();
  installed_.reset();
}

engine::Status GameStart::start(GameStartInputs inputs) {
  inputs.platform.settings.log_summary();
  engine::random::seed(inputs.seed.value_or(std::random_device{}()));
  installed_ = std::make_unique<engine::ScopedPlatform>(inputs.platform);
  backend_ = std::make_unique<decant::ScopedGameBackend>(std::move(inputs.backend));
  if (!inputs.player_data_dir.empty()) decant::attribution::set_data_dir(inputs.player_data_dir);

  register_game_components();
  links_ = connect_game_features();

  engine::RuntimeConfig config;
  config.data_dir = inputs.game_data_dir;
  runtime_ = std::make_unique<engine::Runtime>(config);
  runtime_->make_current();
  choose_language(inputs.game_data_dir, inputs.device_languages);
  if (inputs.screen_size)
    runtime_->set_screen_size(inputs.screen_size->first, inputs.screen_size->second);
  if (inputs.load_first_screen) {
    if (engine::Status first = runtime_->load_screen_now(0); !first) return first;
  }
  return engine::Status::ok();
}

}  // namespace host
