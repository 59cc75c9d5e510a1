// Sweep, jump back, sweep again, then rest on the far side.
#include "flow/NextBtnShinner.h"

#include "engine/object.h"
#include "engine/tween.h"

namespace decant {

void NextBtnShinner::awake() {
  engine::Object* shine = &object();
  engine::tween::move_x(shine, kFarSide, kSweepTime).delay(kStartDelay).on_complete([shine] {
    engine::tween::move_x(shine, -kFarSide, 0.001f).on_complete([shine] {
      engine::tween::move_x(shine, kFarSide, kSweepTime);
    });
  });
}

}  // namespace decant
