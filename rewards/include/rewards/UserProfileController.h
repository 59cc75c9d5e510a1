// The player profile panel: five progress rows, refilled each time it is shown.
#pragma once

#include <string>
#include <vector>

#include "engine/component.h"

namespace engine {
class Text;
}

namespace decant {

class UserProfileController : public engine::Component {
 public:
  UserProfileController();
  static constexpr float enteryTime = 1.0f;
  static constexpr float overShoot = 0.05f;
  static constexpr float period = 0.5f;
  static constexpr float kBackSlideTo = 2800;

  // Level, bottles owned, daily rewards claimed, hints used, coins.
  std::vector<engine::Text*> userData;

  void fields(engine::Fields& f) override;
  void awake() override;
  void on_enable() override;
  // While shown, the rows follow the account: a device that joins another one
  // from this panel sees that account's figures without closing it.
  void update() override;

  void OnBtnClick(const std::string& Name);
  // The five row texts as they stand now.
  static std::vector<std::string> rows();
};

}  // namespace decant
