// A coin-balance label: the local counter until the backend speaks, then every
// balance the backend publishes.
#pragma once

#include "engine/component.h"
#include "services/currency_callbacks.h"

namespace engine {
class Text;
}

namespace decant {

class PlayfabManager;

class CoinsDisplay : public engine::Component {
 public:
  engine::Text* userCoinsText = nullptr;

  void fields(engine::Fields& f) override;
  void awake() override;
  void on_destroy() override;

  void UpdateUserCoinsUI(int coins);

 private:
  PlayfabManager* subscribed_to_ = nullptr;
  CurrencyCallbacks::Token token_ = 0;
};

}  // namespace decant
