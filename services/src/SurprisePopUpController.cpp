// The surprise panel's buttons. The panel leaves at once on either button, so the
// advertisement (or its absence) never keeps the offer on screen.
#include "services/SurprisePopUpController.h"

#include "engine/log.h"
#include "engine/object.h"
#include "engine/tween.h"
#include "services/PopUpsManager.h"
#include "shared/advertising.h"

namespace decant {

SurprisePopUpController::SurprisePopUpController() {
  register_operation("OnBtnClick", [this](const std::string& name) { OnBtnClick(name); });
}

void SurprisePopUpController::awake() {}

void SurprisePopUpController::OnBtnClick(const std::string& Name) {
  if (Name != "Claim" && Name != "Back") return;
  // A second tap while the panel is already leaving would request a second
  // advertisement for the one offer; only the panel that is out answers.
  if (PopUpsManager::instance && !PopUpsManager::instance->isSurprisePopped) return;
  if (Name == "Claim") {
    if (RewardedAdvertisement::current)
      RewardedAdvertisement::current->rewardadShow(AdTypes::SurprisePopUp);
    else
      engine::log::warning("Surprise claim: no rewarded advertisement component in this screen");
  }
  MovePopUpAway();
}

void SurprisePopUpController::MovePopUpAway() {
  engine::tween::kill(&object());
  engine::tween::move_x(&object(), positionToBe, enteryTime)
      .ease(engine::Ease::in_out_elastic, overShoot, period);
  if (PopUpsManager::instance) PopUpsManager::instance->SetPopupDisplayStatus(false);
}

}  // namespace decant
