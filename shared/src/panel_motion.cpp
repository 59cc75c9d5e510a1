// Shared panel moves and click sounds of the menu screens.
#include "shared/panel_motion.h"

#include "engine/canvas.h"
#include "engine/log.h"
#include "engine/object.h"
#include "shared/SoundManager.h"

namespace decant::motion {

engine::tween::Tween slide_x(engine::Object* panel, float to, engine::Ease ease, Elastic elastic,
                             float duration) {
  // A panel that is not set yields a warning and an empty tween, so the null pointer does not
  // reach the tween library.
  if (!panel) {
    engine::log::warning("slide of a panel that is not set");
    return {};
  }
  return engine::tween::move_x(panel, to, duration).ease(ease, elastic.overShoot, elastic.period);
}

engine::tween::Tween slide_y(engine::Object* panel, float to, engine::Ease ease, Elastic elastic,
                             float duration) {
  if (!panel) {
    engine::log::warning("slide of a panel that is not set");
    return {};
  }
  return engine::tween::move_y(panel, to, duration).ease(ease, elastic.overShoot, elastic.period);
}

// The panel starts from wherever it stands and ends at x = 0, swinging past it on the way because
// the ease is elastic.
engine::tween::Tween slide_in(engine::Object* panel, Elastic elastic) {
  return slide_x(panel, 0, engine::Ease::out_elastic, elastic);
}

// Group and box are independent: either may be null and the other still plays.
void pop_in(engine::CanvasGroup* group, engine::Object* box) {
  if (group) {
    // Set at once, so the group is already transparent when the fade to 1 begins.
    group->alpha = 0;
    engine::tween::fade(group, 1, kPopDuration);
  }
  if (box) {
    // The box grows from a fifteenth of its size; out_back carries it a little past full size
    // before it settles.
    engine::tween::scale(box, {1, 1, 1}, kPopDuration)
        .from(engine::Vec3{1.0f / 15, 1.0f / 15, 1.0f / 15})
        .ease(engine::Ease::out_back);
  }
}

namespace {
// Returns null after the warning, and the three sound calls below then do nothing.
SoundManager* sounds() {
  if (!SoundManager::instance) engine::log::warning("no sound manager on this screen");
  return SoundManager::instance;
}
}  // namespace

void click_sound() {
  if (SoundManager* s = sounds()) s->PlayButtonClickSound();
}
void button_sound() {
  if (SoundManager* s = sounds()) s->PlayButtonSOund();
}
void error_sound() {
  if (SoundManager* s = sounds()) s->errorSOund();
}

}  // namespace decant::motion
