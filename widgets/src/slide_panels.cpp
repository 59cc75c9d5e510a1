// The self-dismissing panels and the scroll view that opens at its top.
#include "widgets/slide_panels.h"

#include "engine/log.h"
#include "engine/object.h"
#include "engine/platform/platform.h"
#include "engine/scroll_rect.h"
#include "shared/panel_motion.h"

namespace decant {

// Runs on every showing and passes only the resting height; the bar is not put at a starting
// position here first.
void BottomBarContailer::on_enable() {
  motion::slide_y(&object(), kRestY, engine::Ease::out_elastic, {overShoot, period}, enteryTime);
}

RateUsScreenController::RateUsScreenController() {
  register_operation("OnBtnClick", [this](const std::string& name) { OnBtnClick(name); });
  register_operation("OpenUrl", [this](const std::string& url) { OpenUrl(url); });
}

void RateUsScreenController::awake() {}

// An empty address on the button is the operator's rating page.
void RateUsScreenController::OpenUrl(const std::string& url) {
  // An address on the button wins over the setting. If both are empty, nothing opens and nothing
  // is logged.
  const std::string address = url.empty() ? engine::platform().settings.rate_us_url : url;
  if (!address.empty()) engine::platform().urls.open_url(address);
}

void RateUsScreenController::OnBtnClick(const std::string& Name) {
  // The match is exact and case-sensitive: "back" or any other name leaves the panel where it is,
  // without a message.
  if (Name != "Back") return;
  motion::slide_x(&object(), kAwayX, engine::Ease::in_out_elastic, {overShoot, period}, enteryTime);
}

MoreGamesController::MoreGamesController() {
  register_operation("OpenURL", [this](const std::string& url) { OpenURL(url); });
  register_operation("OnBackBtnClick", [this] { OnBackBtnClick(); });
}

void MoreGamesController::awake() {}

// An empty address on the button is the operator's page of other games.
void MoreGamesController::OpenURL(const std::string& gameurl) {
  const std::string address =
      gameurl.empty() ? engine::platform().settings.more_games_url : gameurl;
  if (!address.empty()) engine::platform().urls.open_url(address);
}

void HiddenWithoutAddress::fields(engine::Fields& f) {
  f("link", link);
}

void HiddenWithoutAddress::awake() {
  // An unknown link name also gives an empty address, so it hides the object too. Nothing in this
  // class shows the object again if an address is set later.
  if (address_of(link).empty()) object().set_active(false);
}

std::string HiddenWithoutAddress::address_of(const std::string& link) {
  const engine::Settings& s = engine::platform().settings;
  if (link == "app_store") return s.app_store_url;
  if (link == "rate_us") return s.rate_us_url;
  if (link == "more_games") return s.more_games_url;
  // The warning tells a mistyped name from an unset address, as both return empty: "rateus" warns,
  // while "rate_us" with no setting stays silent.
  engine::log::warning("no link named \"" + link + "\"");
  return {};
}

// Takes no button name, so every call sends the panel away.
void MoreGamesController::OnBackBtnClick() {
  motion::slide_x(&object(), kAwayX, engine::Ease::out_elastic, {overShoot, period}, enteryTime);
}

HowToPlayController::HowToPlayController() {
  register_operation("OnBtnClick", [this](const std::string& name) { OnBtnClick(name); });
}

void HowToPlayController::awake() {}

void HowToPlayController::OnBtnClick(const std::string& Name) {
  // Comes before the name check, so every button wired to this operation clicks, even one that
  // does not close the panel.
  motion::click_sound();
  if (Name != "Back") return;
  motion::slide_x(&object(), kAwayX, engine::Ease::in_out_elastic, {overShoot, period}, enteryTime);
}

void setscrollreacttoabove::on_enable() {
  // Vertical position 1 is the top of the content and 0 the bottom. Setting it on every enable
  // discards where the user had scrolled to; without a ScrollRect nothing happens.
  if (auto* scroll = get_component<engine::ScrollRect>()) scroll->set_normalized_position({0, 1});
}

}  // namespace decant
