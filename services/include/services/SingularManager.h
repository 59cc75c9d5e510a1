// The second attribution service's event calls. The newest component is the one
// everybody reaches through `Instance`; each keeps its object across screen loads.
#pragma once

#include <cstdint>
#include <string>

#include "engine/component.h"

namespace decant {

class SingularManager : public engine::Component {
 public:
  static SingularManager* Instance;

  void CustomEvent(const std::string& eventName);
  void LevelCompleteEvent(int32_t level);
  void SpinWheel();

  void awake() override;
  void on_destroy() override;
};

}  // namespace decant
