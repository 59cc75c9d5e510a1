// The gameplay background: the sprite of the index stored under "gameplaybgvalue", the
// background the player chose in the shop (the board's own until then).
#pragma once

#include <vector>

#include "engine/component.h"
#include "engine/fields.h"

namespace decant {

class bgChanger : public engine::Component {
 public:
  std::vector<engine::Sprite> bg1;
  int bgvalue = 0;

  void fields(engine::Fields& f) override;
  void awake() override;
  void update() override;
};

}  // namespace decant
