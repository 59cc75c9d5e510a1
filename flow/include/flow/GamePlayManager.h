// A stage-list controller: shows one of its authored stage objects, steps the stored
// unlock counter and goes back to the level selection.
#pragma once

#include <vector>

#include "engine/component.h"

namespace decant {

class GamePlayManager : public engine::Component {
 public:
  GamePlayManager();
  int stage = 0;
  std::vector<engine::Object*> levels;

  void fields(engine::Fields& f) override;
  void awake() override;

  void onbackclick();
  void nextclick();
};

}  // namespace decant
