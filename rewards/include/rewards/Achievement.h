// One achievement row: its title, its requirements and the lock overlay over it.
#pragma once

#include <string>

#include "engine/component.h"

namespace engine {
class Text;
}

namespace decant {

class Achievement : public engine::Component {
 public:
  int achievementIndex = 0;
  int requiredlevel = 0;
  int requiredCoin = 0;
  engine::Text* achievementNameText = nullptr;
  std::string achievementText;
  engine::Object* lockObject = nullptr;
  engine::Text* lockText = nullptr;

  void fields(engine::Fields& f) override;
  void awake() override;
  void SetAchievement();
  void UnlockAchievement();
  void LockAchievement();
};

}  // namespace decant
