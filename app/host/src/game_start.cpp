// The start-up every front end shares, and the one place where the game's libraries
// are registered and its features connected.
#include "host/game_start.h"

#include <random>

#include "engine/log.h"
#include "engine/random.h"
#include "flow/flow_components.h"
#include "flow/level_completion.h"
#include "puzzle/puzzle_components.h"
#include "rewards/rewards_components.h"
#include "services/services_components.h"
#include "shared/attribution/attribution_client.h"
#include "shared/backend_client_factory.h"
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
  if (inputs.screen_size)
    runtime_->set_screen_size(inputs.screen_size->first, inputs.screen_size->second);
  if (inputs.load_first_screen) {
    if (engine::Status first = runtime_->load_screen_now(0); !first) return first;
  }
  return engine::Status::ok();
}

}  // namespace host
