// A button target that loads a screen: `Load("GamePlay")`. For plain navigation that
// needs no controller of its own.
#pragma once

#include "engine/component.h"

namespace decant {

class ScreenLink : public engine::Component {
 public:
  void awake() override;
};

}  // namespace decant
