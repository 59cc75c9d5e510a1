// A coin-balance label: the local counter until the backend speaks, then every
// balance the backend publishes.
#pragma once

#include "engine/component.h"

namespace engine {
class Text;
}

namespace decant {

class Account;

class CoinsDisplay : public engine::Component {
 public:
  engine::Text* userCoinsText = nullptr;

  void fields(engine::Fields& f) override;
  void awake() override;

  void UpdateUserCoinsUI(int coins);
};

}  // namespace decant
