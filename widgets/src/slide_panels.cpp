// The self-dismissing panels and the scroll view that opens at its top.
#include "widgets/slide_panels.h"

#include "engine/object.h"
#include "engine/platform/platform.h"
#include "engine/scroll_rect.h"
#include "shared/panel_motion.h"

namespace decant {

void BottomBarContailer::on_enable() {
  motion::slide_y(&object(), kRestY, engine::Ease::out_elastic, {overShoot, period}, enteryTime);
}

RateUsScreenController::RateUsScreenController() {
  register_operation("OnBtnClick", [this](const std::string& name) { OnBtnClick(name); });
  register_operation("OpenUrl", [this](const std::string& url) { OpenUrl(url); });
}

void RateUsScreenController::awake() {}

void RateUsScreenController::OpenUrl(const std::string& url) {
  engine::platform().urls.open_url(url);
}

void RateUsScreenController::OnBtnClick(const std::string& Name) {
  if (Name != "Back") return;
  motion::slide_x(&object(), kAwayX, engine::Ease::in_out_elastic, {overShoot, period}, enteryTime);
}

MoreGamesController::MoreGamesController() {
  register_operation("OpenURL", [this](const std::string& url) { OpenURL(url); });
  register_operation("OnBackBtnClick", [this] { OnBackBtnClick(); });
}

void MoreGamesController::awake() {}

void MoreGamesController::OpenURL(const std::string& gameurl) {
  engine::platform().urls.open_url(gameurl);
}

void MoreGamesController::OnBackBtnClick() {
  motion::slide_x(&object(), kAwayX, engine::Ease::out_elastic, {overShoot, period}, enteryTime);
}

HowToPlayController::HowToPlayController() {
  register_operation("OnBtnClick", [this](const std::string& name) { OnBtnClick(name); });
}

void HowToPlayController::awake() {}

void HowToPlayController::OnBtnClick(const std::string& Name) {
  motion::click_sound();
  if (Name != "Back") return;
  motion::slide_x(&object(), kAwayX, engine::Ease::in_out_elastic, {overShoot, period}, enteryTime);
}

void setscrollreacttoabove::on_enable() {
  if (auto* scroll = get_component<engine::ScrollRect>()) scroll->set_normalized_position({0, 1});
}

}  // namespace decant
