// The level-selection grid: one button per level, open up to the player's backend
// level, the current one marked, and the view scrolled so that it is in sight.
#pragma once

#include <cstdint>

#include "engine/component.h"
#include "engine/fields.h"

namespace engine {
class ScrollRect;
}

namespace decant {

class BlockPopup;

class levelSelection : public engine::Component {
 public:
  // Set when the screen loads; the last one created wins.
  static levelSelection* Instance;

  bool unlockalllevel = false;
  int32_t TotalLevelsbuttons = 1000;
  engine::Sprite selectedsprite{"level_current"};
  engine::ScrollRect* MyScrollRect = nullptr;
  engine::Object* MyScrollContent = nullptr;
  engine::Object* currentbutton = nullptr;
  engine::Object* SpawnArea = nullptr;
  engine::TemplateRef levelbuttonprefab{"level_button"};
  engine::Sprite CompletedLevel{"level_open"};
  BlockPopup* blockerPopup = nullptr;

  // The vertical room left above the current button after the snap.
  static constexpr float kSnapOffset = 200;

  void fields(engine::Fields& f) override;
  void awake() override;
  void on_destroy() override;

  void OpenBlockerPopup(int requiredStar);
  void SnapTo();
  int32_t open_levels() const { return levelvalue; }

 private:
  void build_grid();
  int32_t levelvalue = 0;
};

}  // namespace decant
