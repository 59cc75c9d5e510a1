// The second attribution service's event calls. The newest component is the one
// everybody reaches through `Instance` and keeps its object across screen loads; the
// one it replaces goes with its object.
#pragma once

#include <cstdint>
#include <string>

#include "engine/component.h"
#include "shared/advertising.h"

namespace decant {

class SingularManager : public engine::Component, public AttributionEvents {
 public:
  static SingularManager* Instance;

  void CustomEvent(const std::string& eventName) override;
  void LevelCompleteEvent(int32_t level);
  void SpinWheel();

  void awake() override;
  void on_destroy() override;
};

}  // namespace decant
