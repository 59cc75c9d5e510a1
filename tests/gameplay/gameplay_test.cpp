// The gameplay screen end to end on the real screens and the embedded backend: a level
// from tap to reward, the completion hand-off, the tool buttons by backend level, the
// stock and its offers, the level-complete records and the flourishes.
#include <algorithm>
#include <fstream>
#include <nlohmann/json.hpp>
#include <set>

#include "engine/button.h"
#include "engine/canvas.h"
#include "engine/log.h"
#include "engine/object.h"
#include "engine/text.h"
#include "flow/GamePlayManager.h"
#include "gameplay_fixture.h"
#include "puzzle/Bottlecontroller.h"
#include "puzzle/GameManager.h"
#include "puzzle/LevelContainer.h"
#include "shared/ads/mediation.h"
#include "shared/ads/simulated_network.h"
#include "shared/board_events.h"

namespace gameplay_test {
namespace {

std::string text_of(const engine::Text* label) {
  return label ? label->text : "<none>";
}

// This reads the recent lines without removing them. A caller that wants only the lines of its
// next action first empties the log with `take_recent()`.
bool logged(const std::string& fragment) {
  for (const engine::log::Line& line : engine::log::recent())
    if (line.message.find(fragment) != std::string::npos) return true;
  return false;
}

// The mediation is reached through its general interface, so the cast finds the simulated network
// the fixture put in place. With any other network the answer is false, which would also satisfy a
// wait for the advertisement to end.
bool ad_showing() {
  const auto* network =
      dynamic_cast<const decant::ads::SimulatedAdNetwork*>(&decant::ads::mediation());
  return network && network->showing();
}

// Screen names are compared without regard to case. Passing both ends makes names of different
// length unequal rather than reading past the shorter one.
bool same_screen(const std::string& a, const std::string& b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                    [](char x, char y) { return std::tolower(x) == std::tolower(y); });
}

}  // namespace

TEST_F(GameplayTest, LevelOneFromTapsToCollectedCoinsAndTheLevelSelection) {
  open_level(1);
  ASSERT_TRUE(shown(ui().howtoplay)) << "backend level 1 shows how to play";
  tap("Canvas/HowToPlay/Box/OkButton");
  EXPECT_FALSE(shown(ui().howtoplay));
  EXPECT_EQ(text_of(ui().levelno), "Level : 1");

  solve_by_taps();
  // `solve_by_taps` returns in the frame the last bottle fills, so this is the start of the
  // one-second delay before the panel. The tolerance below is two and a half frames at 60 per
  // second, about 0.04 s.
  const double completed_at = runtime().time().time;
  EXPECT_FALSE(shown(ui().LevelComplete));
  ASSERT_TRUE(wait_until([&] { return shown(ui().LevelComplete); }, 2));
  EXPECT_NEAR(runtime().time().time - completed_at, 1.0, 2.5 / 60);

  // The titles are stored as translation keys while the label holds translated text, so each key
  // is translated before it is compared.
  const auto& titles = ui().Wintitles;
  EXPECT_GE(titles.size(), 3u);
  EXPECT_NE(std::find_if(
                titles.begin(), titles.end(),
                [&](const std::string& key) { return engine::tr(key) == text_of(ui().WinTitle); }),
            titles.end());
  // The offer is drawn at random, so the test checks its range and then uses the drawn value for
  // the label and the later balance.
  const int offer = ui().coinsForCollect;
  EXPECT_GE(offer, 170);
  EXPECT_LE(offer, 219);
  EXPECT_EQ(text_of(ui().coinsAddedText), std::to_string(offer));
  EXPECT_EQ(text_of(ui().LevelCompleted), "LEVEL : 1");
  // The fallback -1 separates a record that was never written from a written one. The stored
  // counter and the static one must agree.
  EXPECT_EQ(prefs().get_int("LevelCounter", -1), 1);
  EXPECT_EQ(decant::UIManager::LevelCounter, 1);
  ASSERT_TRUE(wait_until([&] { return backend().userLevel == 2; }, 5))
      << "the frontier level is raised";
  // With the panel up, the board is hidden and the main canvas has moved to camera space.
  EXPECT_FALSE(shown(runtime().find("Board")));
  EXPECT_EQ(ui().mainCanvas->mode, engine::CanvasMode::camera_space);

  // Collect: a rewarded advertisement, then the backend adds the offer.
  const int before = backend().userCoins;
  tap("Canvas/LevelComplete/Box/CollectButton");
  // The chain is waited on link by link: the advertisement starts, its reward shows the message,
  // and the backend's reply then raises the balance by exactly the offer.
  ASSERT_TRUE(wait_until([] { return ad_showing(); }, 2)) << "collect plays an advertisement";
  ASSERT_TRUE(wait_until([&] { return shown(&ui().receivedCoinText->object()); }, 10));
  ASSERT_TRUE(wait_until([&] { return backend().userCoins == before + offer; }, 5));
  // The balance can change late in a frame, so one more frame runs before the labels are compared
  // with it.
  frames(1);
  EXPECT_EQ(text_of(ui().receivedCoinText), "You Received The Coins!");
  EXPECT_FALSE(shown(ui().collectButton));
  EXPECT_EQ(text_of(ui().UpperCoinText), std::to_string(before + offer));
  EXPECT_EQ(text_of(ui().CoinsValue), std::to_string(before + offer));

  // Next: an interstitial is asked for, and the level selection loads.
  ASSERT_TRUE(wait_until([] { return !ad_showing(); }, 10));
  // Empties the log, so that the line looked for next can only come from this tap.
  engine::log::take_recent();
  tap("Canvas/LevelComplete/Box/NextButton");
  EXPECT_TRUE(logged("in LoadInterstitial"));
  // The tap only asks for the new screen; its name is checked after the next frame.
  frames(1);
  EXPECT_TRUE(same_screen(runtime().screen_name(), "LevelSelection")) << runtime().screen_name();
}

// With the backend at level 3, levels 1 and 2 are both behind the frontier. Winning the first and
// skipping the second must end alike: the can't-skip panel, no completion panel and no change of
// level.
TEST_F(GameplayTest, ReplayOrSkipOfAnEarlierLevelShowsCantSkipAndKeepsTheBackendLevel) {
  raise_backend_level(3);
  open_level(1);
  solve_by_taps();
  // The two waits bracket the one-second delay: nothing at 0.9 s, the panel by 1.1 s after
  // completion.
  wait(0.9);
  EXPECT_FALSE(shown(ui().cantSkipScreen));
  wait(0.2);
  EXPECT_TRUE(shown(ui().cantSkipScreen));
  EXPECT_FALSE(shown(ui().LevelComplete));
  tap("Canvas/CantSkipScreen/Box/ReturnButton");
  EXPECT_FALSE(shown(ui().cantSkipScreen));

  // The rewarded skip of an earlier level: the same panel, the same backend level.
  open_level(2);
  tap("Canvas/ToolBar/SkipButton");
  ASSERT_TRUE(wait_until([&] { return shown(ui().cantSkipScreen); }, 10));
  EXPECT_FALSE(shown(ui().LevelComplete));
  // A level wrongly asked for would be confirmed by the backend only after a moment, so the check
  // gives it a second to arrive.
  wait(1);
  EXPECT_EQ(backend().userLevel, 3);
  EXPECT_EQ(prefs().get_int("LevelCounter", -1), -1) << "no level-complete records";
}

// The counterpart of the earlier-level skip: here the open level is the backend's own level, so
// the reward completes it and raises the backend to 2.
TEST_F(GameplayTest, RewardedSkipOfTheFrontierLevelCompletesIt) {
  open_level(1);
  tap("Canvas/HowToPlay/Box/OkButton");
  tap("Canvas/ToolBar/SkipButton");
  ASSERT_TRUE(wait_until([] { return ad_showing(); }, 2));
  // The advertisement is on screen but has not paid out yet; completing the level now would give
  // the skip away for merely starting it.
  EXPECT_FALSE(shown(ui().LevelComplete)) << "nothing before the reward";
  ASSERT_TRUE(wait_until([&] { return shown(ui().LevelComplete); }, 10));
  EXPECT_FALSE(shown(ui().cantSkipScreen));
  EXPECT_TRUE(wait_until([&] { return backend().userLevel == 2; }, 5));
}

// The board only says that its level is complete; the progression hears it and does
// its work on its own components. Listening after the start-up's subscribers, the
// test sees, in the same call, that the progression has already asked the backend for
// the next level and put the panel on the screen's UIManager, while the board holds
// no operation or deferred call of anyone else's. Nothing comes back to the board later.
TEST_F(GameplayTest, ACompletedLevelGoesFromTheBoardsSignalToItsSubscribers) {
  open_level(1);
  tap("Canvas/HowToPlay/Box/OkButton");
  decant::GameManager& board = *decant::GameManager::instance;
  // The state is copied inside the signal's call, since a moment later the request may be answered
  // and the deferred panel call may have run.
  struct Heard {
    int completions = 0;
    bool level_asked = false;
    bool panel_on_ui = false;
    bool board_called_back = false;
  };
  std::vector<Heard> heard;
  // The handler writes to `heard` through a reference. The vector is declared first, so the
  // connection is dropped before the vector is destroyed.
  engine::ScopedConnection listening =
      decant::board_events().levelCompleted.connect([&](int completions) {
        // The grants object is tested for null before its pending level requests are counted.
        heard.push_back({completions, backend().grants() && backend().grants()->pending("LV") > 0,
                         ui().is_invoking(&decant::UIManager::LevelCompelete),
                         board.is_invoking() || board.has_operation("EnableOnlineLevelComplete") ||
                             board.has_operation("EnableLocalLevelComplete")});
      });

  solve_by_taps();
  // Must stop the test when nothing was heard, because the next lines index the first entry.
  ASSERT_EQ(heard.size(), 1u);
  EXPECT_EQ(heard[0].completions, 1);
  EXPECT_TRUE(heard[0].level_asked) << "the progression asked for level 2 in the signal's call";
  EXPECT_TRUE(heard[0].panel_on_ui) << "the panel is the screen's deferred call";
  EXPECT_FALSE(heard[0].board_called_back);

  ASSERT_TRUE(wait_until([&] { return shown(ui().LevelComplete); }, 2));
  ASSERT_TRUE(wait_until([&] { return backend().userLevel == 2; }, 5));
  EXPECT_FALSE(board.is_invoking());
  EXPECT_EQ(heard.size(), 1u) << "the board said it once";
}

// A second hand-off for one board (a skip rewarded after the last fill, or any
// repeat) compares again with whatever the backend has confirmed: without care it
// raises the level twice, or shows the replay panel over the win.
TEST_F(GameplayTest, ARepeatedHandOffForOneBoardChangesNothing) {
  open_level(1);
  decant::GameManager& board = *decant::GameManager::instance;
  // The hand-off is called directly, without playing, so that the test decides exactly when each
  // repeat falls relative to the backend's reply.
  board.MakeLevelComplete();
  board.MakeLevelComplete();  // same frame: the backend has not confirmed yet
  // The wait accepts any level from 2 up, so a double raise does not hang here but fails the exact
  // comparison below.
  ASSERT_TRUE(wait_until([&] { return backend().userLevel >= 2; }, 5));
  board.MakeLevelComplete();  // after it confirmed level 2
  // Long enough for the panel's one-second delay and for a stray reply to a repeated request.
  wait(2);
  EXPECT_EQ(backend().userLevel, 2);
  EXPECT_TRUE(shown(ui().LevelComplete));
  EXPECT_FALSE(shown(ui().cantSkipScreen));

  // A new board of the new frontier level hands off again.
  open_level(2);
  // The instance is fetched again because loading the screen made a new board; the reference above
  // belongs to the earlier one.
  decant::GameManager::instance->MakeLevelComplete();
  ASSERT_TRUE(wait_until([&] { return backend().userLevel == 3; }, 5));
}

// Usable and tinted are separate: a tint and a caption naming the unlock level mark a locked tool,
// while at level 500 the tools are unlocked, without tint or caption, and still cannot be pressed.
TEST_F(GameplayTest, ToolButtonsFollowTheBackendLevelAndTheSpecialPass) {
  struct Case {
    int level;
    bool pass;
    bool hint, tube, skip;  // usable
    bool hint_tint, tube_tint;
    const char* hint_caption;
    const char* tube_caption;
    bool how_to_play;
  };
  // The rows build on one another in a single game: levels only rise, and the pass, once saved,
  // stays in the record, so its row comes last. Comparing the two rows for 500 shows that the pass
  // opens the skip button and neither tool.
  const Case cases[] = {
      {1, false, false, false, true, true, true, "Level 26", "Level 11", true},
      {11, false, false, true, true, true, false, "Level 26", "", false},
      {26, false, true, true, true, false, false, "", "", false},
      {500, false, false, false, false, false, false, "", "", false},
      {500, true, false, false, true, false, false, "", "", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("backend level " + std::to_string(c.level) + (c.pass ? " with the pass" : ""));
    // Two rows share level 500, so the level is requested only when it differs.
    if (backend().userLevel != c.level) raise_backend_level(c.level);
    if (c.pass) {
      // The save takes the whole record, so the other fields are handed back as they are and only
      // the pass changes.
      const decant::PlayerDetails& record = backend().playerDetails;
      backend().SavePlayerData(record.lastReward, record.lastRewardTime,
                               record.lastWithdrawRequestTime, true);
      ASSERT_TRUE(wait_until([&] { return backend().playerDetails.specialPass; }, 5));
    }
    open_level(c.level);
    EXPECT_EQ(ui().hint->interactable, c.hint);
    EXPECT_EQ(ui().AddTube->interactable, c.tube);
    EXPECT_EQ(ui().skipBtn->interactable, c.skip);
    EXPECT_EQ(shown(ui().hintTint), c.hint_tint);
    EXPECT_EQ(shown(ui().addTubeTint), c.tube_tint);
    EXPECT_EQ(text_of(ui().AddHintText), c.hint_caption);
    EXPECT_EQ(text_of(ui().AddTubeText), c.tube_caption);
    EXPECT_EQ(shown(ui().howtoplay), c.how_to_play);
  }
}

// Level 26 is the first with both tools unlocked. One hint and no tube start the two buttons in
// opposite states: a counter on the hint, an advertisement badge on the tube.
TEST_F(GameplayTest, StockCountersBadgesOffersAndWatchedAdvertisements) {
  raise_backend_level(26);
  prefs().set_int("hintpref", 1);
  prefs().set_int("tubepref", 0);
  open_level(26);
  EXPECT_EQ(text_of(ui().AddHintCounter), "1");
  EXPECT_TRUE(shown(ui().hintCounterContainer));
  EXPECT_FALSE(shown(ui().HintAd));
  EXPECT_FALSE(shown(ui().funnerCounterContainer));
  EXPECT_TRUE(shown(ui().funnelAd));

  // The last stored hint: used, and the badge takes the counter's place.
  tap("Canvas/ToolBar/HintButton");
  EXPECT_EQ(prefs().get_int("hintpref", -1), 0);
  EXPECT_EQ(prefs().get_int("HintsUsed", -1), 1);
  EXPECT_FALSE(shown(ui().hintCounterContainer));
  EXPECT_TRUE(shown(ui().HintAd));
  EXPECT_FALSE(ui().hint->interactable) << "off while the hint pours";
  // The wait also ends when an advertisement appears, so one that starts too early is caught by
  // the next check instead of passing unseen.
  ASSERT_TRUE(wait_until([&] { return ui().hint->interactable || ad_showing(); }, 10));
  EXPECT_FALSE(ad_showing()) << "no interstitial over the hint's pour";
  // The interstitial the hint asked for comes once the pour has landed.
  EXPECT_TRUE(wait_until([] { return ad_showing(); }, 1));
  ASSERT_TRUE(wait_until([] { return !ad_showing(); }, 10));
  // With the stock at 0 the same button opens the offer instead of pouring, and the count of used
  // hints stays at 1.
  tap("Canvas/ToolBar/HintButton");
  EXPECT_TRUE(shown(ui().WatchHintAd));
  EXPECT_EQ(prefs().get_int("HintsUsed", -1), 1);

  // No tube in stock: the board is not touched, the offer shows.
  const std::size_t bottles = decant::LevelContainer::instance->bottles_in_board_order().size();
  // The hint offer is closed before the tube button is tapped, so the tube offer is seen opening
  // by itself.
  tap("Canvas/WatchHintAd/Box/CloseButton");
  EXPECT_FALSE(shown(ui().WatchHintAd));
  tap("Canvas/ToolBar/AddTubeButton");
  EXPECT_TRUE(shown(ui().WatchtubeAd));
  EXPECT_EQ(decant::LevelContainer::instance->bottles_in_board_order().size(), bottles);

  // A watched tube advertisement adds exactly one and refreshes both counters.
  tap("Canvas/WatchtubeAd/Box/WatchButton");
  // Waits for any change from 0 and then demands exactly 1, so a reward granted twice would show
  // as 2.
  ASSERT_TRUE(wait_until([&] { return prefs().get_int("tubepref", -1) != 0; }, 10));
  EXPECT_EQ(prefs().get_int("tubepref", -1), 1);
  EXPECT_EQ(text_of(ui().AddFunnelCounter), "1");
  EXPECT_TRUE(shown(ui().funnerCounterContainer));
  EXPECT_FALSE(shown(ui().funnelAd));
  EXPECT_FALSE(shown(ui().WatchtubeAd));
  // The refresh covers the hint counter too, which must still read 0 after a tube was earned.
  EXPECT_EQ(text_of(ui().AddHintCounter), "0");

  // The advertisement may outlast its reward, so the next tap waits until it is gone.
  ASSERT_TRUE(wait_until([] { return !ad_showing(); }, 10));
  tap("Canvas/ToolBar/HintButton");
  // The watched advertisement was replaced when it closed: one tap shows the next.
  tap("Canvas/WatchHintAd/Box/WatchButton");
  EXPECT_TRUE(wait_until([] { return ad_showing(); }, 1));
  ASSERT_TRUE(wait_until([&] { return prefs().get_int("hintpref", -1) != 0; }, 10));
  EXPECT_EQ(prefs().get_int("hintpref", -1), 1);
  EXPECT_EQ(text_of(ui().AddHintCounter), "1");
  EXPECT_TRUE(shown(ui().hintCounterContainer));
  EXPECT_FALSE(shown(ui().HintAd));
  // The hint's reward must leave the tube stock alone; the two offers share the same advertisement
  // path but not their stock.
  EXPECT_EQ(prefs().get_int("tubepref", -1), 1);
}

// Level 417 holds fifteen bottles: the board takes one tube, then has no slot left, and
// a tube tapped then stays in stock.
TEST_F(GameplayTest, AFullBoardRefusesATubeAndKeepsItInStock) {
  // The backend is raised to the same level that is opened, which also puts the tube button past
  // its unlock level.
  raise_backend_level(417);
  prefs().set_int("tubepref", 2);
  open_level(417);
  // A function rather than a value, because the number is read again after each tap.
  const auto board_size = [] {
    return decant::LevelContainer::instance->bottles_in_board_order().size();
  };
  // The rest depends on the catalogue giving this level fifteen bottles, so a changed catalogue
  // stops the test here.
  ASSERT_EQ(board_size(), 15u);
  tap("Canvas/ToolBar/AddTubeButton");
  frames(2);
  // The first tube takes the board from 15 to 16 and the stock from 2 to 1. The second tap changes
  // neither, and no offer opens because the stock is not empty.
  EXPECT_EQ(board_size(), 16u);
  EXPECT_EQ(prefs().get_int("tubepref", -1), 1);
  tap("Canvas/ToolBar/AddTubeButton");
  frames(2);
  EXPECT_EQ(board_size(), 16u);
  EXPECT_EQ(prefs().get_int("tubepref", -1), 1);
  EXPECT_EQ(text_of(ui().AddFunnelCounter), "1");
  EXPECT_FALSE(shown(ui().WatchtubeAd));
}

// The panel's method is called directly, so the records are checked at once without playing each
// level.
TEST_F(GameplayTest, LevelCompleteRecordsQuestAndAttributionMilestones) {
  struct Case {
    int backend_level;
    int quest;          // -1: none
    int stored_before;  // the quest key's value before
    int expected;
  };
  // The completed level is one below the backend level, so the quests fall at 25, 70 and 150. In
  // the second row a stored 2 must survive and not be set back to 1. The last row completes 151,
  // one past the milestone, and its key stays 0.
  const Case cases[] = {
      {26, 0, 0, 1}, {26, 0, 2, 2}, {71, 1, 0, 1}, {151, 2, 0, 1}, {152, 2, 0, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE("backend level " + std::to_string(c.backend_level));
    if (backend().userLevel != c.backend_level) raise_backend_level(c.backend_level);
    const std::string key = "Quest" + std::to_string(c.quest) + "Completed";
    prefs().set_int(key, c.stored_before);
    open_level(c.backend_level);
    ui().LevelCompelete();
    EXPECT_EQ(decant::UIManager::LevelCounter, c.backend_level - 1);
    EXPECT_EQ(prefs().get_int("LevelCounter", -1), c.backend_level - 1);
    EXPECT_EQ(prefs().get_int(key, -1), c.expected);
  }
  raise_backend_level(201);
  open_level(201);
  // The backend level 201 means that 200 was completed. The log is emptied first, so the milestone
  // line must come from this call.
  engine::log::take_recent();
  ui().LevelCompelete();
  EXPECT_TRUE(logged("level milestone 200"));
}

// There are 50 possible offers, so 400 draws give about eight of each if they are even, enough to
// expect both ends and every title. A changed range fails the exact comparison of the lowest and
// highest.
TEST_F(GameplayTest, EveryTitleAndOnlyOffersFrom170To219AreDrawn) {
  open_level(1);
  std::set<std::string> titles;
  // Both start outside the possible offers, so the first draw replaces them.
  int low = 1000, high = 0;
  for (int i = 0; i < 400; ++i) {
    ui().LevelCompelete();
    titles.insert(text_of(ui().WinTitle));
    low = std::min(low, ui().coinsForCollect);
    high = std::max(high, ui().coinsForCollect);
  }
  // Translated as on the label. Comparing whole sets catches a title that is never drawn as well
  // as one that was not authored.
  std::set<std::string> authored;
  for (const std::string& key : ui().Wintitles) authored.insert(engine::tr(key));
  EXPECT_EQ(titles, authored);
  EXPECT_EQ(low, 170);
  EXPECT_EQ(high, 219);
}

TEST_F(GameplayTest, StarSoundsRiseInTimeAndPitchAndTheShineSweepsTwice) {
  open_level(1);
  ui().LevelCompelete();
  engine::RecordingAudio& audio = *host_->recording_audio();
  // A source that does not exist yet counts as not playing.
  auto playing = [&](const char* star) {
    return audio.source(star) && audio.source(star)->is_playing();
  };
  struct Step {
    double at;
    bool first, second, third;
  };
  // The samples fall between the starts: the first star sounds between 0.08 and 0.12 s, the second
  // by 0.47 s and the third by 0.77 s.
  const Step steps[] = {{0.08, false, false, false},
                        {0.12, true, false, false},
                        {0.47, true, true, false},
                        {0.77, true, true, true}};
  const double shown_at = runtime().time().time;
  for (const Step& s : steps) {
    // Each wait covers only what is left until the sample's time since the panel was shown, so the
    // rounding to whole frames does not add up over the steps.
    wait(s.at - (runtime().time().time - shown_at));
    SCOPED_TRACE(s.at);
    EXPECT_EQ(playing("Star1"), s.first);
    EXPECT_EQ(playing("Star2"), s.second);
    EXPECT_EQ(playing("Star3"), s.third);
  }
  EXPECT_FLOAT_EQ(audio.source("Star2")->pitch(), 1.2f);
  EXPECT_FLOAT_EQ(audio.source("Star3")->pitch(), 1.4f);
  EXPECT_FLOAT_EQ(audio.source("Star1")->pitch(), 1.0f);

  engine::Object* shine = runtime().find("Canvas/LevelComplete/Box/NextButton/Shine");
  ASSERT_NE(shine, nullptr);
  // Times count from the showing of the panel and the clock cannot go back, so the calls must be
  // made in rising order.
  auto x_at = [&](double since_shown) {
    wait(since_shown - (runtime().time().time - shown_at));
    return shine->local_position().x;
  };
  EXPECT_FLOAT_EQ(x_at(1.5), -500) << "resting during the delay";
  const float first_sweep = x_at(3.0);
  EXPECT_GT(first_sweep, -500);
  EXPECT_LT(first_sweep, 500);
  // At 3.0 s the shine is somewhere between its ends. A negative position at 4.2 s means that it
  // has started again from the left, and 500 at both later times means that there is no third
  // sweep.
  EXPECT_LT(x_at(4.2), 0) << "jumped back, the second sweep under way";
  EXPECT_FLOAT_EQ(x_at(6.2), 500);
  EXPECT_FLOAT_EQ(x_at(9.0), 500) << "then it rests";
}

TEST_F(GameplayTest, CoinLabelsShowTheLocalCounterUntilTheBackendBalanceArrives) {
  // Gives the backend a balance before the screen opens, so the upper label and the pause box have
  // different sources to show.
  backend().AddVirtualCurrency(35, "test");
  ASSERT_TRUE(wait_until([&] { return backend().userCoins > 0; }, 5));
  prefs().set_int("coinsvalue", 7);
  open_level(1);
  tap("Canvas/HowToPlay/Box/OkButton");
  EXPECT_EQ(text_of(ui().UpperCoinText), std::to_string(backend().userCoins));
  tap("Canvas/TopBar/PauseButton");
  ASSERT_TRUE(shown(ui().pausebox));
  auto* label = runtime().find("Canvas/PauseBox/Box/Coins/Text")->get_component<engine::Text>();
  EXPECT_EQ(label->text, "7") << "the local counter until the backend speaks";
  // Asks for the balance again. The reply, not the opening of the box, is what moves this label
  // from the local 7 to the backend's number.
  backend().GetVirtualCurrencies();
  ASSERT_TRUE(wait_until([&] { return label->text != "7"; }, 5));
  EXPECT_EQ(label->text, std::to_string(backend().userCoins));
  tap("Canvas/PauseBox/Box/ResumeButton");
  EXPECT_FALSE(shown(ui().pausebox));
}

TEST_F(GameplayTest, RetryReloadsTheLevelAndMenuLoadsTheMainMenu) {
  open_level(1);
  tap("Canvas/HowToPlay/Box/OkButton");
  // Kept only to compare addresses after the reload; it must not be used to reach the earlier
  // screen.
  const decant::UIManager* first = decant::UIManager::instance;
  tap("Canvas/ToolBar/RetryButton");
  frames(1);
  EXPECT_TRUE(same_screen(runtime().screen_name(), "GamePlay"));
  EXPECT_NE(decant::UIManager::instance, first);
  // The reloaded level shows how to play again, since the backend is still at level 1, and it is
  // dismissed before the pause button is tapped.
  tap("Canvas/HowToPlay/Box/OkButton");
  tap("Canvas/TopBar/PauseButton");
  tap("Canvas/PauseBox/Box/MenuButton");
  frames(1);
  EXPECT_TRUE(same_screen(runtime().screen_name(), "MainMenu")) << runtime().screen_name();
}

TEST_F(GameplayTest, StageListRaisesUnlockOnlyFromTheNewestStage) {
  open_level(1);
  auto* stages = runtime().find("Stages")->get_component<decant::GamePlayManager>();
  ASSERT_NE(stages, nullptr);
  EXPECT_TRUE(shown(stages->levels.at(0)));
  EXPECT_FALSE(shown(stages->levels.at(1)));
  // With the key missing, stage 0 counts as the newest and the click writes 1. On the second visit
  // the stored 1 is already above stage 0, so the same click leaves it at 1.
  prefs().delete_key("unlock");
  stages->nextclick();
  EXPECT_EQ(prefs().get_int("unlock", -1), 1);
  frames(1);
  open_level(1);
  // The screen was loaded again, so the component is looked up anew and starts from stage 0.
  stages = runtime().find("Stages")->get_component<decant::GamePlayManager>();
  EXPECT_EQ(stages->stage, 0);
  stages->nextclick();
  EXPECT_EQ(prefs().get_int("unlock", -1), 1) << "stage 0 is below the unlock value";
}

}  // namespace gameplay_test

namespace gameplay_test {

// A board where no pour is legal: the hint has nothing to do and must cost nothing.
TEST_F(GameplayTest, AHintWithNoLegalPourIsNotSpentAndTheButtonComesBack) {
  raise_backend_level(26);
  // The catalogue lies in the test's own data folder, which the tear-down removes.
  const std::filesystem::path catalogue = data_dir_ / "dead_end.json";
  // The stream is a temporary, so the file is written out and closed at the end of this statement,
  // before the screen reads it.
  std::ofstream(catalogue)
      << nlohmann::json{{"format", "decant-levels 1"},
                        {"seed", 1},
                        {"palette",
                         {{{"key", "A"}, {"name", "A"}, {"color", "#D55E00FF"}},
                          {{"key", "B"}, {"name", "B"}, {"color", "#0072B2FF"}}}},
                        {"levels",
                         {{{"name", "Dead end"}, {"filling", 2}, {"bottles", {"ABAB", "BABA"}}}}}}
             .dump();
  // The real gameplay screen is used, with only the board's catalogue path replaced, so the button
  // and the stock work as in the game.
  std::ifstream in(host_->options().game_data_dir / "screens" / "gameplay.json");
  nlohmann::json screen = nlohmann::json::parse(in);
  for (auto& object : screen["objects"])
    if (object.value("name", "") == "Board")
      object["components"][0]["fields"]["catalogue_file"] = catalogue.string();
  // Set by hand because `open_level` would load the unmodified screen by name. The number 1 picks
  // the catalogue's single level.
  prefs().set_int("levelvalue1", 1);
  prefs().set_int("hintpref", 2);
  ASSERT_TRUE(runtime().load_screen_json(screen, "gameplay.json").is_ok());
  wait(1);
  ASSERT_EQ(decant::LevelContainer::instance->bottles_in_board_order().size(), 2u);
  ASSERT_TRUE(ui().hint->interactable);
  tap("Canvas/ToolBar/HintButton");
  EXPECT_EQ(prefs().get_int("hintpref", -1), 2);
  // The key must be absent altogether, so not even a zero was recorded for the hint that did
  // nothing.
  EXPECT_FALSE(prefs().has_key("HintsUsed"));
  EXPECT_TRUE(ui().hint->interactable);
  for (const decant::Bottlecontroller* bottle :
       decant::LevelContainer::instance->bottles_in_board_order())
    EXPECT_FALSE(bottle->is_pouring());
}

}  // namespace gameplay_test
