// The moves every panel of the menus shares: elastic slides of a panel's own local
// position, the pop-up entrance, and the click sounds that precede most actions.
#pragma once

#include "engine/tween.h"

namespace engine {
class CanvasGroup;
class Object;
}  // namespace engine

namespace decant::motion {

// Overshoot and period of an elastic slide; panels declare theirs as constants.
struct Elastic {
  float overShoot;
  float period;
};
inline constexpr Elastic kPanelElastic{0.15f, 0.65f};
inline constexpr Elastic kSettingsElastic{0.05f, 0.5f};
inline constexpr float kEnteryTime = 1.0f;

// Local horizontal (x) or vertical (y) position to `to` over `duration`.
engine::tween::Tween slide_x(engine::Object* panel, float to, engine::Ease ease, Elastic elastic,
                             float duration = kEnteryTime);
engine::tween::Tween slide_y(engine::Object* panel, float to, engine::Ease ease, Elastic elastic,
                             float duration = kEnteryTime);
// "Slide a panel in": local x to 0, elastic ease-out.
engine::tween::Tween slide_in(engine::Object* panel, Elastic elastic = kPanelElastic);

// The pop-up entrance: the group fades from 0 to 1 while the box scales from a
// fifteenth of full size to full size with a back ease-out, both over 0.35 s.
void pop_in(engine::CanvasGroup* group, engine::Object* box);
inline constexpr float kPopDuration = 0.35f;

// Fails quietly (a log line) when the screen has no sound manager.
void click_sound();   // SoundManager::PlayButtonClickSound
void button_sound();  // SoundManager::PlayButtonSOund
void error_sound();   // SoundManager::errorSOund

}  // namespace decant::motion
