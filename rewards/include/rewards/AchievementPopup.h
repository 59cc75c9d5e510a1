// The achievements pop-up: rows locked or unlocked by the tier's thresholds, and
// each unlock reported once per installation.
#pragma once

#include <vector>

#include "engine/component.h"

namespace engine {
class CanvasGroup;
}

namespace decant {

class Achievement;

class AchievementPopup : public engine::Component {
 public:
  AchievementPopup();
  std::vector<Achievement*> achievements;
  engine::CanvasGroup* canvasGroup = nullptr;
  engine::Object* popup = nullptr;

  void fields(engine::Fields& f) override;
  void awake() override;
  void on_enable() override;
  void Close();
  // The rows against the backend's thresholds, level and coins.
  void evaluate();
};

}  // namespace decant
