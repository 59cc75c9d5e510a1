// The prize panel's back slide.
#include "rewards/RewardScreenController.h"

#include "shared/panel_motion.h"

namespace decant {

// Plays the click sound for whatever name arrives, but slides the panel only for "Back", to the
// same parked x that the wheel's leave_to uses.
RewardScreenController::RewardScreenController() {
  register_operation("OnBtnClick", [this](const std::string& name) { OnBtnClick(name); });
}

void RewardScreenController::awake() {}

void RewardScreenController::OnBtnClick(const std::string& Name) {
  motion::click_sound();
  if (Name == "Back")
    motion::slide_x(&object(), kParkedAt, engine::Ease::in_out_elastic, {overShoot, period},
                    enteryTime);
}

}  // namespace decant
