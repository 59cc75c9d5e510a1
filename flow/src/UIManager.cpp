// The gameplay screen's controller around the board. It reads the backend level once
// at start for the tool buttons, keeps the coin labels on the backend balance, and runs
// the level-complete flow that the board's hand-off asks for.
#include "flow/UIManager.h"

#include <algorithm>
#include <cctype>

#include "engine/button.h"
#include "engine/canvas.h"
#include "engine/log.h"
#include "engine/object.h"
#include "engine/platform/platform.h"
#include "engine/random.h"
#include "engine/runtime.h"
#include "engine/text.h"
#include "engine/tween.h"
#include "flow/board_aids.h"
#include "flow/gameplay_calls.h"
#include "flow/level_completion.h"
#include "shared/account.h"
#include "shared/ads/reward_hooks.h"
#include "shared/board_tools.h"
#include "shared/pref_keys.h"
#include "shared/prefmanager.h"
#include "shared/tool_unlocks.h"

namespace decant {
namespace {

constexpr int kCollectMin = 170;
constexpr int kCollectMax = 219;
constexpr const char* kReceivedCoins = "complete.received";
// Shown until the backend has acknowledged the collected coins: the player is
// never told of coins that have not arrived.
constexpr const char* kCoinsOnTheirWay = "complete.on_their_way";

struct QuestMilestone {
  int level_counter;
  int quest;
};
// Each pair is a LevelCounter value and a quest index: reaching 70 makes quest 1 claimable. The
// test is for equality, so a counter that jumps from 69 to 71 would pass the milestone by.
constexpr QuestMilestone kQuestMilestones[] = {{25, 0}, {70, 1}, {150, 2}};
constexpr int kAttributionMilestones[] = {10, 20, 50, 200, 400, 450, 499, 500, 800, 999, 1000};
// A quest's stored value moves up to claimable here; claimed is left alone by this screen.
constexpr int kQuestClaimed = 2;
constexpr int kQuestClaimable = 1;

// The small setters accept null, so a layout that leaves a field unset loses that one element and
// the rest of the flow goes on.
void set_active(engine::Object* object, bool active) {
  if (object) object->set_active(active);
}

void set_text(engine::Text* label, const std::string& text) {
  if (!label) return;
  label->key.clear();  // a text set here is not the language's to change
  label->text = text;
}

void set_usable(engine::Button* button, bool usable) {
  if (button) button->interactable = usable;
}

engine::PreferenceStore& prefs() {
  return engine::platform().prefs;
}

int backend_level() {
  return account_level();
}

}  // namespace

UIManager* UIManager::instance = nullptr;
// Static, so the value is shared beyond one screen object. It is read again from the preferences
// on waking.
std::int32_t UIManager::LevelCounter = 0;

void UIManager::fields(engine::Fields& f) {
  f("levelno", levelno);
  f("LevelCompleted", LevelCompleted);
  f("WatchtubeAd", WatchtubeAd);
  f("WatchHintAd", WatchHintAd);
  f("LevelComplete", LevelComplete);
  f("pausebox", pausebox);
  f("hint", hint);
  f("AddTube", AddTube);
  f("skipBtn", skipBtn);
  f("coinsAddedText", coinsAddedText);
  f("collectButton", collectButton);
  f("UpperCoinText", UpperCoinText);
  f("receivedCoinText", receivedCoinText);
  f("CoinsValue", CoinsValue);
  f("AddFunnelCounter", AddFunnelCounter);
  f("AddHintCounter", AddHintCounter);
  f("funnerCounterContainer", funnerCounterContainer);
  f("hintCounterContainer", hintCounterContainer);
  f("funnelAd", funnelAd);
  f("HintAd", HintAd);
  f("coinsForCollect", coinsForCollect);
  f("howtoplay", howtoplay);
  f("mainCanvas", mainCanvas);
  f("LevelContainerScreen", LevelContainerScreen);
  f("spinWheelScreen", spinWheelScreen);
  f("Wintitles", Wintitles);
  f("WinTitle", WinTitle);
  f("AddTubeText", AddTubeText);
  f("AddHintText", AddHintText);
  f("LoadingScreen", LoadingScreen);
  f("RewardScreen", RewardScreen);
  f("cantSkipScreen", cantSkipScreen);
  f("addTubeTint", addTubeTint);
  f("hintTint", hintTint);
  f("spin_page_away_x", spin_page_away_x);
}

UIManager::UIManager() {
  const std::pair<const char*, void (UIManager::*)()> operations[] = {
      {"HintClick", &UIManager::HintClick},
      {"AddTubeClick", &UIManager::AddTubeClick},
      {"WatchAd1Hint", &UIManager::WatchAd1Hint},
      {"WatchAd1Funnel", &UIManager::WatchAd1Funnel},
      {"SkipLevel", &UIManager::SkipLevel},
      {"OnCollectClicked", &UIManager::OnCollectClicked},
      {"RetryClick", &UIManager::RetryClick},
      {"pauseClick", &UIManager::pauseClick},
      {"resumeClick", &UIManager::resumeClick},
      {"OnstagClick", &UIManager::OnstagClick},
      {"OnMenuClick", &UIManager::OnMenuClick},
      {"OnSpinWheelClick", &UIManager::OnSpinWheelClick},
      {"MoveToSpinPage", &UIManager::MoveToSpinPage},
      {"OnReturnButtonClicked", &UIManager::OnReturnButtonClicked},
      {"MakeHintButtoninteractable", &UIManager::MakeHintButtoninteractable},
      {"stopHintButtoninteractable", &UIManager::stopHintButtoninteractable},
      {"Setaddtubeandhintvalue", &UIManager::Setaddtubeandhintvalue},
      {"AfterAddFromCollectButton", &UIManager::AfterAddFromCollectButton},
      {"LevelCompelete", &UIManager::LevelCompelete},
      {"LocalLevelComplete", &UIManager::LocalLevelComplete},
      {"close_how_to_play", &UIManager::close_how_to_play},
      {"close_offers", &UIManager::close_offers},
      {"close_spin_page", &UIManager::close_spin_page},
  };
  for (const auto& [name, op] : operations) register_operation(name, [this, op] { (this->*op)(); });
}

void UIManager::awake() {
  if (mainCanvas) mainCanvas->mode = engine::CanvasMode::screen_overlay;
  set_active(LevelContainerScreen, true);
  if (instance && instance != this) {
    object().destroy();
    return;
  }
  instance = this;
  LevelCounter = prefs().has_key(keys::LevelCounter) ? prefs().get_int(keys::LevelCounter)
                                                     : pref_defaults::LevelCounter;

  // Rewards of the tube, hint and collect advertisements come back to this screen.
  ads::RewardHooks& hooks = ads::reward_hooks();
  hooks.refresh_tube_and_hint = [] {
    if (instance) instance->Setaddtubeandhintvalue();
  };
  hooks.collect_from_level = [] {
    if (instance) instance->AfterAddFromCollectButton();
  };
}

void UIManager::start() {
  if (instance != this) return;
  runtime().set_time_scale(1);
  if (Account* backend = Account::current) {
    backend->GetVirtualCurrencies();
    backend->onCurrencyUpdated.connect(*this, [this](int32_t coins) { UpdateUserCoins(coins); });
  }
  engine::set_text_key(
      levelno, "level.caption",
      {{"n", engine::arg(prefs().get_int(keys::levelvalue1, pref_defaults::levelvalue1_board))}});
  set_up_tool_buttons();
  count = prefs().has_key(keys::HintsUsed) ? prefs().get_int(keys::HintsUsed)
                                           : pref_defaults::HintsUsed;
}

// The tools keep their authored locked look until the backend level unlocks them
// (tool_unlocks); the special level is played with neither, and skipped only with the
// special pass.
void UIManager::set_up_tool_buttons() {
  // The rules are shown to a new player on the first board. The reached level alone is
  // not enough: it is kept on the device, so it may still read 1 when a later board
  // opens (one resumed after a restart before the backend answers), and a rules panel
  // over that board would swallow its taps.
  const int playing = prefs().get_int(keys::levelvalue1, pref_defaults::levelvalue1_board);
  if (backend_level() == 1 && playing == 1) set_active(howtoplay, true);
  Setaddtubeandhintvalue();
  const ToolUnlocks unlocks = tool_unlocks(backend_level());
  if (unlocks.tube) {
    set_active(addTubeTint, false);
    set_usable(AddTube, unlocks.tube_usable());
    set_text(AddTubeText, "");
  }
  if (unlocks.hint) {
    set_active(hintTint, false);
    set_usable(hint, unlocks.hint_usable());
    set_text(AddHintText, "");
  }
  if (unlocks.special) {
    const bool pass = Account::current && Account::current->playerDetails.specialPass;
    set_usable(skipBtn, pass);
  }
}

void UIManager::update() {
  // Written on every update from coinvalue, so text put into these two labels elsewhere lasts only
  // until the next update. To change the balance shown, change coinvalue.
  const std::string coins = std::to_string(coinvalue);
  set_text(CoinsValue, coins);
  set_text(UpperCoinText, coins);
}

void UIManager::on_destroy() {
  if (instance != this) return;
  instance = nullptr;
  ads::RewardHooks& hooks = ads::reward_hooks();
  hooks.refresh_tube_and_hint = nullptr;
  hooks.collect_from_level = nullptr;
}

// Called through the currency subscription. Keeping the number in coinvalue is what makes the
// change last, since update rewrites the labels from it.
void UIManager::UpdateUserCoins(int coins) {
  coinvalue = coins;
  set_text(UpperCoinText, std::to_string(coins));
}

// --- Stock and tools ---------------------------------------------------------

void UIManager::Setaddtubeandhintvalue() {
  // Counter and advertisement badge exclude each other for each tool: with 3 tubes the counter
  // shows and the badge is hidden, with 0 it is the other way round.
  const int tubes = prefmanager::Gettubevalue();
  const int hints = prefmanager::Gethintvalue();
  set_text(AddFunnelCounter, std::to_string(tubes));
  set_text(AddHintCounter, std::to_string(hints));
  set_active(funnerCounterContainer, tubes != 0);
  set_active(funnelAd, tubes == 0);
  set_active(hintCounterContainer, hints != 0);
  set_active(HintAd, hints == 0);
  // An offer has nothing left to offer once its stock is back.
  if (tubes > 0) set_active(WatchtubeAd, false);
  if (hints > 0) set_active(WatchHintAd, false);
}

void UIManager::HintClick() {
  if (prefmanager::Gethintvalue() < 1) {
    set_active(WatchHintAd, true);
    return;
  }
  BoardTools* board = BoardTools::current;
  if (!board) {
    engine::log::warning("Hint asked for, but the screen has no board");
    return;
  }
  gameplay_calls::load_interstitial();
  set_usable(hint, false);
  const int pouring_before = board->pouring_bottles();
  board->OnHintClick();
  if (board->pouring_bottles() <= pouring_before) {
    // No legal pour: a hint that did nothing is not spent, and with no pour to bring
    // the button back at its end, it comes back now.
    engine::log::info("The hint found no pour; the hint is kept");
    if (pouring_before == 0) board->restore_tool_buttons();
    return;
  }
  prefmanager::SetHintValue(prefmanager::Gethintvalue() - 1);
  ++count;
  prefs().set_int(keys::HintsUsed, count);
  Setaddtubeandhintvalue();
}

void UIManager::AddTubeClick() {
  // The toolbar's button is locked below its level; the dead-end panel's follows the
  // same rule, whichever button asked.
  if (!tool_usable(Tool::tube, backend_level())) {
    engine::log::info("A tube was asked for, but tubes are locked at this level");
    return;
  }
  if (prefmanager::Gettubevalue() < 1) {
    set_active(WatchtubeAd, true);
    return;
  }
  if (!BoardTools::current) {
    engine::log::warning("Tube asked for, but the screen has no board");
    return;
  }
  // A board with every slot taken gets no tube, and the player keeps the one in stock.
  if (!BoardTools::current->Addcube()) {
    engine::log::info("The board has no slot for another tube; the tube is kept");
    return;
  }
  gameplay_calls::load_interstitial();
  prefmanager::SettubeValue(prefmanager::Gettubevalue() - 1);
  Setaddtubeandhintvalue();
}

// This only asks for the advertisement. The counters change later, when the reward side calls
// refresh_tube_and_hint, and that refresh also closes the offer if there is stock again.
void UIManager::WatchAd1Hint() {
  gameplay_calls::show_rewarded(AdTypes::Hint);
}

void UIManager::WatchAd1Funnel() {
  gameplay_calls::show_rewarded(AdTypes::Tube);
}

void UIManager::SkipLevel() {
  gameplay_calls::show_rewarded(AdTypes::SkipLevel);
}

void UIManager::OnCollectClicked() {
  gameplay_calls::show_rewarded(AdTypes::CollectFromLevel);
}

void UIManager::MakeHintButtoninteractable() {
  set_usable(hint, true);
}

void UIManager::stopHintButtoninteractable() {
  set_usable(hint, false);
}

// --- Navigation and panels ---------------------------------------------------

void UIManager::RetryClick() {
  // RETRY starts the level afresh: its saved board and undo record go.
  BoardResume::forget();
  runtime().load_screen("gameplay");
}

void UIManager::pauseClick() {
  set_active(pausebox, true);
}

void UIManager::resumeClick() {
  set_active(pausebox, false);
}

// The loading screen is switched on before the load is requested, so it covers the change of
// screen.
void UIManager::leave_for(const char* screen) {
  if (mainCanvas) mainCanvas->mode = engine::CanvasMode::screen_overlay;
  set_active(LoadingScreen, true);
  runtime().load_screen(screen);
}

void UIManager::OnstagClick() {
  if (mainCanvas) mainCanvas->mode = engine::CanvasMode::screen_overlay;
  gameplay_calls::load_interstitial();
  set_active(collectButton, true);
  leave_for("LevelSelection");
}

void UIManager::OnMenuClick() {
  leave_for("MainMenu");
}

void UIManager::OnSpinWheelClick() {
  MoveToSpinPage();
}

void UIManager::MoveToSpinPage() {
  // Tested here because the tween below needs a real object, unlike set_active, which accepts
  // null.
  if (!spinWheelScreen) return;
  set_active(spinWheelScreen, true);
  engine::tween::move_x(spinWheelScreen, 0, enteryTime)
      .ease(engine::Ease::out_elastic, overShoot, period)
      .on_complete([this] { set_active(RewardScreen, true); });
}

void UIManager::close_spin_page() {
  if (!spinWheelScreen) return;
  // The reverse of opening: the reward screen goes first, then the wheel slides out. The wheel
  // object stays active at its resting place off to the side.
  set_active(RewardScreen, false);
  engine::tween::move_x(spinWheelScreen, spin_page_away_x, enteryTime)
      .ease(engine::Ease::out_elastic, overShoot, period);
}

void UIManager::OnReturnButtonClicked() {
  set_active(cantSkipScreen, false);
}

void UIManager::close_how_to_play() {
  set_active(howtoplay, false);
}

void UIManager::close_offers() {
  set_active(WatchHintAd, false);
  set_active(WatchtubeAd, false);
}

// --- Level complete ----------------------------------------------------------

void UIManager::LevelCompelete() {
  if (Wintitles.empty()) {
    engine::log::error("UIManager: Wintitles holds no title");
  } else {
    const int index = engine::random::range(0, static_cast<int>(Wintitles.size()));
    engine::set_text_key(WinTitle, Wintitles[static_cast<std::size_t>(index)]);
  }

  // The backend may not have confirmed the raise within the second; counting with the
  // level it was asked for keeps a milestone from slipping to the next level.
  LevelCounter = std::max(backend_level(), level_raised_to()) - 1;
  prefs().set_int(keys::LevelCounter, LevelCounter);

  for (const QuestMilestone& milestone : kQuestMilestones) {
    const std::string key = keys::QuestCompleted(milestone.quest);
    if (LevelCounter == milestone.level_counter &&
        prefs().get_int(key, pref_defaults::QuestCompleted) != kQuestClaimed)
      prefs().set_int(key, kQuestClaimable);
  }
  for (int milestone : kAttributionMilestones)
    if (LevelCounter == milestone) gameplay_calls::level_milestone(LevelCounter);

  coinsForCollect = engine::random::range(kCollectMin, kCollectMax + 1);
  set_text(coinsAddedText, std::to_string(coinsForCollect));
  // The caption's own level, in the capitals the panel's title uses (a text of its own:
  // capitals are a matter of each language).
  engine::set_text_key(
      LevelCompleted, "level.complete_caption",
      {{"n", engine::arg(prefs().get_int(keys::levelvalue1, pref_defaults::levelvalue1_board))}});

  set_active(LevelContainerScreen, false);
  if (mainCanvas) mainCanvas->mode = engine::CanvasMode::camera_space;
  set_active(LevelComplete, true);
}

// Despite the name, this completes nothing: it opens cantSkipScreen, which OnReturnButtonClicked
// closes.
void UIManager::LocalLevelComplete() {
  set_active(cantSkipScreen, true);
}

void UIManager::AfterAddFromCollectButton() {
  set_active(collectButton, false);
  Account* backend = Account::current;
  if (!backend) {
    engine::log::warning("Collected coins, but there is no backend component to add them");
    return;
  }
  const std::string key = backend->AddVirtualCurrency(coinsForCollect, "level_collect");
  engine::set_text_key(receivedCoinText, kCoinsOnTheirWay);
  if (receivedCoinText) receivedCoinText->object().set_active(true);
  auto shown = [this, key](const std::string& acknowledged) {
    if (acknowledged == key) engine::set_text_key(receivedCoinText, kReceivedCoins);
  };
  if (backend->grants() && !backend->grants()->contains(key))
    shown(key);  // acknowledged already
  else
    backend->onGrantAcknowledged.connect(*this, shown);
}

}  // namespace decant
