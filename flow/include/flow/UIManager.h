// The gameplay screen's interface around the board: level caption, coin labels, the
// hint and tube tools with their stock and advertisement offers, skip, pause,
// navigation, the spin-wheel page and the level-complete panel.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/component.h"

namespace engine {
class Button;
class Canvas;
class Text;
}  // namespace engine

namespace decant {

class UIManager : public engine::Component {
 public:
  UIManager();
  static UIManager* instance;
  // Completed levels as last set on the level-complete panel (the backend level - 1).
  static std::int32_t LevelCounter;

  static constexpr float enteryTime = 1.0f;
  static constexpr float overShoot = 0.15f;
  static constexpr float period = 0.65f;

  engine::Text* levelno = nullptr;
  engine::Text* LevelCompleted = nullptr;
  engine::Object* WatchtubeAd = nullptr;
  engine::Object* WatchHintAd = nullptr;
  engine::Object* LevelComplete = nullptr;
  engine::Object* pausebox = nullptr;
  engine::Button* hint = nullptr;
  engine::Button* AddTube = nullptr;
  engine::Button* skipBtn = nullptr;
  engine::Text* coinsAddedText = nullptr;
  engine::Object* collectButton = nullptr;
  engine::Text* UpperCoinText = nullptr;
  engine::Text* receivedCoinText = nullptr;
  engine::Text* CoinsValue = nullptr;
  engine::Text* AddFunnelCounter = nullptr;
  engine::Text* AddHintCounter = nullptr;
  engine::Object* funnerCounterContainer = nullptr;
  engine::Object* hintCounterContainer = nullptr;
  engine::Object* funnelAd = nullptr;
  engine::Object* HintAd = nullptr;
  std::int32_t coinsForCollect = 0;
  engine::Object* howtoplay = nullptr;
  engine::Canvas* mainCanvas = nullptr;
  engine::Object* LevelContainerScreen = nullptr;
  engine::Object* spinWheelScreen = nullptr;
  std::vector<std::string> Wintitles;
  engine::Text* WinTitle = nullptr;
  engine::Text* AddTubeText = nullptr;
  engine::Text* AddHintText = nullptr;
  engine::Object* LoadingScreen = nullptr;
  engine::Object* RewardScreen = nullptr;
  engine::Object* cantSkipScreen = nullptr;
  engine::Object* addTubeTint = nullptr;
  engine::Object* hintTint = nullptr;
  // Where the spin-wheel page rests while it is away (its authored position).
  float spin_page_away_x = 1400;

  void fields(engine::Fields& f) override;
  void awake() override;
  void start() override;
  void update() override;
  void on_destroy() override;

  // Controls.
  void HintClick();
  void AddTubeClick();
  void WatchAd1Hint();
  void WatchAd1Funnel();
  void SkipLevel();
  void OnCollectClicked();
  void RetryClick();
  void pauseClick();
  void resumeClick();
  void OnstagClick();
  void OnMenuClick();
  void OnSpinWheelClick();
  void MoveToSpinPage();
  void OnReturnButtonClicked();
  void MakeHintButtoninteractable();
  void stopHintButtoninteractable();

  // Called by the board and the advertising rewards.
  void Setaddtubeandhintvalue();
  void AfterAddFromCollectButton();
  void LevelCompelete();
  void LocalLevelComplete();
  void UpdateUserCoins(int coins);

  // Our own: the close controls of the how-to-play panel, the offers and the spin page.
  void close_how_to_play();
  void close_offers();
  void close_spin_page();

  int coin_value() const { return coinvalue; }
  int hints_used() const { return count; }

 private:
  void set_up_tool_buttons();
  void leave_for(const char* screen);

  int coinvalue = 0;
  int count = 0;
};

}  // namespace decant
