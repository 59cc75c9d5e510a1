// Colour marks: while the player has them on, a small symbol on each liquid layer of
// the bottle, one symbol per palette colour, so that colours which look alike to a
// player still tell apart by shape. Plain sprites over the liquid, so every drawing of
// the board (window, headless pictures, browser) shows them without knowing of them.
#pragma once

#include <array>
#include <string>

#include "engine/component.h"
#include "engine/math.h"

namespace engine {
class SpriteRenderer;
}

namespace decant {

class Bottlecontroller;

class LayerMarks : public engine::Component {
 public:
  static constexpr int kSlots = 4;
  // The marks' size on the bottle, in the bottle's units (their art is drawn at twice it).
  static constexpr float kMarkScale = 0.5f;

  void start() override;
  void update() override;

 private:
  // Shows each layer's mark where the liquid drawer puts the middle of that layer, once
  // the liquid reaches that middle; none while the bottle is away on a pour.
  void place_marks();
  engine::Object& bottlemask_object() const;

  Bottlecontroller* bottle_ = nullptr;
  std::array<engine::SpriteRenderer*, kSlots> marks_{};
  std::array<engine::Color, kSlots> shown_colors_{};
};

}  // namespace decant
