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

  void OnBtnClick(const std::string& Name);
  // The five row texts as they stand now.
  static std::vector<std::string> rows();
};

}  // namespace decant
