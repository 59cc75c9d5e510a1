// Fades its group in from nothing each time it is shown.
#pragma once

#include "engine/component.h"

namespace engine {
class CanvasGroup;
}

namespace decant {

class FadeAnimation : public engine::Component {
 public:
  static constexpr float kFadeTime = 0.35f;
  engine::CanvasGroup* canvasGroup = nullptr;

  void fields(engine::Fields& f) override;
  void on_enable() override;
  void on_disable() override;
};

}  // namespace decant
