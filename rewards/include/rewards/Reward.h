// One day's reward of the daily-rewards cycle, as authored.
#pragma once

#include <string>

#include "engine/fields.h"

namespace decant {

struct Reward {
  std::string unit;  // the word shown with the amount
  int reward = 0;    // coins
  engine::Sprite sprite;

  void fields(engine::Fields& f) {
    f("unit", unit);
    f("reward", reward);
    f("sprite", sprite);
  }
};

}  // namespace decant
