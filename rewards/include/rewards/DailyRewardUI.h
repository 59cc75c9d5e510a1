// One day's cell in the daily-rewards list.
#pragma once

#include "engine/component.h"
#include "engine/math.h"
#include "rewards/Reward.h"

namespace engine {
class Text;
class Image;
}  // namespace engine

namespace decant {

enum class DailyRewardState { UNCLAIMED_AVAILABLE = 0, UNCLAIMED_UNAVAILABLE = 1, CLAIMED = 2 };

class DailyRewardUI : public engine::Component {
 public:
  bool showRewardName = false;
  engine::Text* textDay = nullptr;
  engine::Text* textReward = nullptr;
  engine::Image* imageRewardBackground = nullptr;
  engine::Image* imageReward = nullptr;
  engine::Color colorClaim = engine::Color::white();
  engine::Color colorClaimed = engine::Color::white();
  engine::Color colorUnclaimed = engine::Color::white();
  engine::Sprite On;
  engine::Sprite Off;
  int day = 0;
  Reward reward;
  // Has to be written out, because the zero value of the enum is UNCLAIMED_AVAILABLE. A cell that
  // has not been given a state yet thus reads as not claimable, rather than offering a reward for
  // a day nobody has set.
  DailyRewardState state = DailyRewardState::UNCLAIMED_UNAVAILABLE;

  void fields(engine::Fields& f) override;
  void awake() override;
  void Initialize();
  void Refresh();
};

}  // namespace decant
