// The quests panel: six milestone quests, claimable once their level milestone
// completes, each paying its coins once through the backend.
#pragma once

#include <array>
#include <vector>

#include "engine/component.h"
#include "engine/fields.h"
#include "rewards/reward_panels.h"

namespace engine {
class Button;
class Text;
}  // namespace engine

namespace decant {

class QuestsController : public engine::Component {
 public:
  QuestsController();
  static QuestsController* instance;
  static constexpr float enteryTime = 1.0f;
  static constexpr float overShoot = 0.15f;
  static constexpr float period = 0.65f;
  static constexpr std::array<int, 3> rewards{500, 2000, 5000};
  static constexpr std::array<int, 3> milestones{25, 70, 150};

  int totalCoinsValue = 0;
  engine::Text* TotalCoins = nullptr;
  std::vector<engine::Button*> claimBtn;
  std::vector<engine::Text*> claimText;
  engine::Sprite On;
  engine::Sprite Off;

  void fields(engine::Fields& f) override;
  void awake() override;
  void on_enable() override;
  void on_destroy() override;

  void checkClaimQuests();
  void OnClaimBtnClick(int index);
  void OnBackBtnClick();
  void UpdateUserTextCoinsUI(int coins);

  static int reward_of(int index) {
    return index >= 0 && index < 3 ? rewards[static_cast<std::size_t>(index)] : 0;
  }
  // The level-completion step: opens the quest whose milestone is exactly `counter`.
  static void mark_milestones(int counter);

 private:
  void show(int index, int state);
  rewards::CurrencySubscription coins_;
};

}  // namespace decant
