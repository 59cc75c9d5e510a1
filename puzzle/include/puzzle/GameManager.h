// Turns taps into pours: the first tap lifts a bottle, the second pours it into
// another bottle or refuses the move. Also says when the level is complete.
#pragma once

#include "engine/component.h"

namespace decant {

class Bottlecontroller;

class GameManager : public engine::Component {
 public:
  static GameManager* instance;

  Bottlecontroller* firstbottle = nullptr;
  Bottlecontroller* secondbottle = nullptr;

  void awake() override;
  void update() override;
  void on_destroy() override;

  // One tap that hit a bottle's tap area.
  void handle_bottle_tap(Bottlecontroller& bottle);
  // The hint began a pour from the lifted bottle: it is no longer the player's choice.
  void forget_selection_of(const Bottlecontroller& bottle);

  // The level is complete (by play or by the rewarded skip): counts it and emits
  // board_events().levelCompleted with the count; with no subscriber it is only logged.
  void MakeLevelComplete();
  int level_completions() const { return level_completions_; }

 private:
  int level_completions_ = 0;
};

}  // namespace decant
