// The panels that slide themselves away: a bottom bar that springs into place, and
// the rate-us, more-games and how-to-play panels. Plus a scroll view that opens at
// its top.
#pragma once

#include <string>

#include "engine/component.h"
#include "engine/fields.h"

namespace decant {

class BottomBarContailer : public engine::Component {
 public:
  static constexpr float enteryTime = 1.0f;
  static constexpr float overShoot = 0.15f;
  static constexpr float period = 0.65f;
  static constexpr float kRestY = -410;
  void on_enable() override;
};

class RateUsScreenController : public engine::Component {
 public:
  RateUsScreenController();
  static constexpr float enteryTime = 1.0f;
  static constexpr float overShoot = 0.05f;
  static constexpr float period = 0.5f;
  static constexpr float kAwayX = -2800;
  void awake() override;
  void OpenUrl(const std::string& url);
  void OnBtnClick(const std::string& Name);
};

class MoreGamesController : public engine::Component {
 public:
  MoreGamesController();
  static constexpr float enteryTime = 1.0f;
  static constexpr float overShoot = 0.15f;
  static constexpr float period = 0.65f;
  static constexpr float kAwayX = 4600;
  void awake() override;
  void OpenURL(const std::string& gameurl);
  void OnBackBtnClick();
};

class HowToPlayController : public engine::Component {
 public:
  HowToPlayController();
  static constexpr float enteryTime = 1.0f;
  static constexpr float overShoot = 0.05f;
  static constexpr float period = 0.5f;
  static constexpr float kAwayX = -3700;
  void awake() override;
  void OnBtnClick(const std::string& Name);
};

// Hides its object when the address it would open is not configured: a button to a
// store, a rating page or other games that leads nowhere is not shown at all.
class HiddenWithoutAddress : public engine::Component {
 public:
  std::string link;  // "app_store", "rate_us" or "more_games"
  void fields(engine::Fields& f) override;
  void awake() override;
  // The configured address of a link name; empty when none is set (or unknown).
  static std::string address_of(const std::string& link);
};

class setscrollreacttoabove : public engine::Component {
 public:
  void on_enable() override;
};

}  // namespace decant
