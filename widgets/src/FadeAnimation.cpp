// A fade-in that always starts from nothing.
#include "widgets/FadeAnimation.h"

#include "engine/object.h"
#include "engine/canvas.h"
#include "engine/tween.h"

namespace decant {

void FadeAnimation::fields(engine::Fields& f) {
  f("canvasGroup", canvasGroup);
}

void FadeAnimation::on_enable() {
  if (!canvasGroup) return;
  // Stops a fade still running on this group from an earlier showing, so two fades never write
  // alpha at once. Without a group, nothing happens.
  engine::tween::kill(&canvasGroup->object());
  canvasGroup->alpha = 0;
  engine::tween::fade(canvasGroup, 1, kFadeTime);
}

void FadeAnimation::on_disable() {
  if (canvasGroup) canvasGroup->alpha = 0;
}

}  // namespace decant
