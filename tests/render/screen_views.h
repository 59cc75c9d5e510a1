// The screens and panels a player sees, each opened afresh by a driver script, for the
// checks that look at every one of them (contrast, text fit).
#pragma once

#include <vector>

namespace render_test {

struct View {
  const char* name;
  const char* script;               // driver lines that open it
  std::vector<const char*> show{};  // panels switched on directly afterwards
  std::vector<const char*> hide{};  // and off, as the game does when it shows them
  const char* on_screen = nullptr;  // a panel the script must have brought into view
};

// The screens and panels, each opened afresh.
inline const std::vector<View>& views() {
  static const std::vector<View> v = {
      // First, while no pop-up has had its turn yet.
      {"surprise offer", "pref GDPR 1\nscreen MainMenu\nwait 16", {}, {}, "SurprisePopUp/Panel"},
      {"consent", "pref-del GDPR\nscreen MainMenu\nwait 1.5"},
      {"main menu", "screen MainMenu\nwait 1\ntap ConsentCanvas/GDPR/Box/Accept\nwait 1.5"},
      {"settings", "screen MainMenu\nwait 1.5\ntap Canvas/SettingsCorner/SettingsButton\nwait 1.5"},
      {"languages",
       "screen MainMenu\nwait 1.5\ntap Canvas/SettingsCorner/SettingsButton\nwait 1.5\n"
       "tap Canvas/Settings/Box/Languages/More\nframes 2"},
      {"daily rewards",
       "screen MainMenu\nwait 1.5\ntap Canvas/LeftColumn/DailyRewardsButton\nwait 1.5"},
      {"quests", "screen MainMenu\nwait 1.5\ntap Canvas/LeftColumn/QuestsButton\nwait 1.5"},
      {"spin wheel", "screen MainMenu\nwait 1.5\ntap Canvas/LeftColumn/SpinButton\nwait 1.5"},
      {"achievements",
       "screen MainMenu\nwait 1.5\ntap Canvas/LeftColumn/AchievementsButton\nwait 1.5"},
      {"rate us", "screen MainMenu\nwait 1.5\ntap Canvas/RateCorner/RateButton\nwait 1.5"},
      {"more games", "screen MainMenu\nwait 1.5\ntap Canvas/MoreCorner/MoreGamesButton\nwait 1.5"},
      {"shop", "screen MainMenu\nwait 1.5\ntap Canvas/BottomBar/ShopButton\nwait 1.5"},
      {"profile", "screen MainMenu\nwait 1.5\ntap Canvas/BottomBar/ProfileButton\nwait 1.5"},
      {"level selection", "screen LevelSelection\nwait 1.5"},
      {"gameplay", "pref levelvalue1 30\nscreen GamePlay\nwait 1"},
      {"how to play", "pref levelvalue1 1\nscreen GamePlay\nwait 1", {"Canvas/HowToPlay"}},
      {"pause", "pref levelvalue1 30\nscreen GamePlay\nwait 1", {"Canvas/PauseBox"}},
      {"free hint", "pref levelvalue1 30\nscreen GamePlay\nwait 1", {"Canvas/WatchHintAd"}},
      {"extra tube", "pref levelvalue1 30\nscreen GamePlay\nwait 1", {"Canvas/WatchtubeAd"}},
      {"dead end", "pref levelvalue1 30\nscreen GamePlay\nwait 1", {"Canvas/DeadEnd/Panel"}},
      {"level cleared", "pref levelvalue1 30\nscreen GamePlay\nwait 1", {"Canvas/CantSkipScreen"}},
      {"level complete", "pref levelvalue1 30\nscreen GamePlay\nwait 1", {"Canvas/LevelComplete"}},
      {"coins received",
       "pref levelvalue1 30\nscreen GamePlay\nwait 1",
       {"Canvas/LevelComplete", "Canvas/LevelComplete/Box/ReceivedText"},
       {"Canvas/LevelComplete/Box/CollectButton"}},
  };
  return v;
}

}  // namespace render_test
