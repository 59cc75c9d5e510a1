// The menus' paths end to end on the real screens: consent, play, the level grid,
// blockers, the way back, and the main menu's switches and language.
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <utility>

#include "engine/canvas.h"
#include "engine/grid_layout_group.h"
#include "engine/log.h"
#include "engine/platform/url_opener.h"
#include "engine/scroll_rect.h"
#include "flow/OnButtonClick.h"
#include "flow/levelSelection.h"
#include "menus_fixture.h"
#include "shared/SoundManager.h"
#include "shared/pref_keys.h"

namespace {

// Number of entries in the list equal to value, 0 when there are none. The cast to int lets a
// caller subtract two snapshots, as the locked-button check does, without an unsigned wrap if the
// later count is the smaller.
int count(const std::vector<std::string>& list, const std::string& value) {
  return static_cast<int>(std::count(list.begin(), list.end(), value));
}

TEST_F(MenusTest, ConsentShowsOnAFreshStoreAndNeverAgainAfterAnAnswer) {
  run("frames 2\n");
  EXPECT_EQ(screen(), "MainMenu");
  ASSERT_TRUE(active("ConsentCanvas/GDPR"));
  run("tap ConsentCanvas/GDPR/Box/Reject\nframes 2\n");
  EXPECT_FALSE(active("ConsentCanvas/GDPR"));
  // GDPR becomes 1 even after Reject, so it records only that an answer was given. Which answer it
  // was is held by NPAValue: 0 for Reject, 1 for Accept.
  EXPECT_EQ(host_.prefs().get_int(decant::keys::GDPR), 1);
  // The default of -1 tells a stored 0 from a key that was never written. With a default of 0 a
  // lost write would pass.
  EXPECT_EQ(host_.prefs().get_int(decant::keys::NPAValue, -1), 0);
  // Loading the menu again is the moment at which a forgotten answer would bring the panel back.
  run("screen MainMenu\nframes 2\n");
  EXPECT_FALSE(active("ConsentCanvas/GDPR"));

  // A cleared store asks again; accepting records 1.
  run("pref-del GDPR\nscreen MainMenu\nframes 2\ntap ConsentCanvas/GDPR/Box/Accept\nframes 1\n");
  EXPECT_EQ(host_.prefs().get_int(decant::keys::NPAValue, -1), 1);
  EXPECT_FALSE(active("ConsentCanvas/GDPR"));
}

TEST_F(MenusTest, MenuStartUpKeepsTheDisplayAwakeLogsInAndShowsTheBanner) {
  answer_consent();
  // The login has to finish before the log is read below, so that lines written while it ran can
  // be among those searched.
  wait_for_login();
  EXPECT_TRUE(engine::platform().display.keep_awake());
  EXPECT_FLOAT_EQ(host_.runtime().time().time_scale, 1.0f);
  // The simulated network draws its banner as an object of its own; the account key
  // never reaches the log.
  const std::string key = engine::platform().settings.ads_sdk_key;
  // find() with an empty key matches at position 0 of any line, so without this stop the loop
  // below would fail for a reason that has nothing to do with a leak.
  ASSERT_FALSE(key.empty());
  for (const engine::log::Line& line : engine::log::take_recent())
    EXPECT_EQ(line.message.find(key), std::string::npos) << line.message;
}

// The waits add up, so the checks fall 0.6, 0.7, 2.1 and 2.2 seconds after the tap. They bracket
// the expected moments of about 0.67 for the cover and 2.17 for the grid; changing one wait shifts
// every check after it.
TEST_F(MenusTest, PlayShowsTheCoverAtHalfASecondAndTheGridTwoSecondsAfterTheLastObjectLeft) {
  answer_consent();
  // The last object leaves after 1/6 s: cover at 1/6 + 0.5, grid at 1/6 + 2.
  run("tap Canvas/PlayButton\nwait 0.6\n");
  EXPECT_FALSE(active("Canvas/Loading"));
  run("wait 0.1\n");
  EXPECT_TRUE(active("Canvas/Loading"));
  run("wait 1.4\n");
  EXPECT_EQ(screen(), "MainMenu");
  run("wait 0.1\n");
  EXPECT_EQ(screen(), "LevelSelection");
}

// Scrolls the level grid to a normalised position (1 top, 0 end) and lets the grid
// dress the buttons that came into view.
void scroll_grid_to(engine::Runtime& rt, float position) {
  // Neither lookup is checked for null, so the LevelSelection screen has to be loaded before this
  // is called.
  auto* view = rt.find("Canvas/Panel/Scroll")->get_component<engine::ScrollRect>();
  view->set_vertical_normalized_position(position);
  rt.step();
}

TEST_F(MenusTest, BackendLevelSevenOpensSixMarksSevenAndLocksTheRest) {
  answer_consent();
  // The backend level is set before the screen loads, because the checks below expect a grid that
  // was built from it.
  set_backend_level(7);
  run("screen LevelSelection\nframes 3\n");
  // A thousand levels, but only the rows in view are built.
  ASSERT_NE(decant::levelSelection::Instance, nullptr);
  EXPECT_EQ(decant::levelSelection::Instance->level_count(), 1000);
  // 60 is a loose ceiling. It is far below the 1000 children that one button per level would give,
  // yet does not tie the test to the exact number of rows that fit the view.
  EXPECT_LT(find("Canvas/Panel/Scroll/Content")->child_count(), 60);
  for (int n = 1; n <= 6; ++n) {
    const std::string b = kGrid + ("Level" + std::to_string(n));
    EXPECT_EQ(image(b)->sprite.name, "level_open") << n;
    EXPECT_FALSE(active(b + "/Lock")) << n;
  }
  engine::Image* current = image(std::string(kGrid) + "Level7");
  EXPECT_EQ(current->sprite.name, "level_current");
  EXPECT_EQ(current->color, (engine::Color{0, 1, 0, 1}));
  // Position 0.5 is the middle of the scroll range, where level 500 must have a button, and 0 is
  // the end, where level 1000 must have one.
  for (float at : {0.5f, 0.0f}) {
    scroll_grid_to(host_.runtime(), at);
    const int n = at > 0 ? 500 : 1000;
    const std::string b = kGrid + ("Level" + std::to_string(n));
    ASSERT_NE(find(b), nullptr) << n;
    EXPECT_EQ(image(b)->sprite.name, "level_locked") << n;
    // The tint is checked as well as the sprite because buttons are reused: one that stood for
    // level 7 earlier would show its old green here if only the sprite were set again.
    EXPECT_EQ(image(b)->color, (engine::Color{1, 1, 1, 1})) << n;
    EXPECT_TRUE(active(b + "/Lock")) << n;
    EXPECT_EQ(text_of(b + "/Number"), std::to_string(n));
  }
  // A backend level of 7 leaves the grid at its 1000 levels, so even at the very end of the scroll
  // no button carries the next number.
  EXPECT_EQ(find(std::string(kGrid) + "Level1001"), nullptr);
  EXPECT_EQ(decant::levelSelection::Instance->currentbutton, nullptr);  // out of view
  // Back at the top, currentbutton has to be set again and be the very object now named Level7.
  // The pointer is null while that level is out of view, so code that uses it must allow for null.
  scroll_grid_to(host_.runtime(), 1.0f);
  EXPECT_EQ(decant::levelSelection::Instance->currentbutton, find(std::string(kGrid) + "Level7"));
  EXPECT_EQ(image(std::string(kGrid) + "Level7")->sprite.name, "level_current");
  // The scrolling above placed the view by hand. A fresh load puts it back where the grid itself
  // places it, which is what the next check is about.
  run("screen LevelSelection\nframes 3\n");

  // The snap brings the current button into the view.
  engine::Object* view = find("Canvas/Panel/Scroll");
  const engine::Vec3 v = view->position();
  const engine::Vec3 b = find(std::string(kGrid) + "Level7")->position();
  // Less than one view height apart is a loose bound, so the test does not depend on where exactly
  // the snap leaves the row.
  EXPECT_LT(std::abs(b.y - v.y), view->rect_size().y);

  // A locked button: the error sound only, nothing stored, no load.
  host_.prefs().delete_key(decant::keys::levelvalue1);
  // Sounds may have been played before this point, so only the difference across the tap is
  // compared, not the totals.
  const auto before = one_shots();
  run("tap Canvas/Panel/Scroll/Content/Level8\nframes 3\n");
  const auto after = one_shots();
  EXPECT_EQ(count(after, "errormessage") - count(before, "errormessage"), 1);
  EXPECT_EQ(count(after, "ButtonClickSound"), count(before, "ButtonClickSound"));
  // The key was deleted just before the tap. Its absence now shows that the locked button wrote
  // nothing; an older value left in place would hide that.
  EXPECT_FALSE(host_.prefs().has_key(decant::keys::levelvalue1));
  EXPECT_EQ(screen(), "LevelSelection");

  // The current one starts its level.
  run("tap Canvas/Panel/Scroll/Content/Level7\nframes 2\n");
  EXPECT_EQ(host_.prefs().get_int(decant::keys::levelvalue1), 7);
  EXPECT_EQ(screen(), "GamePlay");
}

// Past the catalogue the grid grows to the backend level; the few buttons it builds are
// dressed again as the grid scrolls, so every level in view has its button and no other.
TEST_F(MenusTest, APlayerPastTheCatalogueSeesEveryLevelReachedOnButtonsReusedAsTheGridScrolls) {
  answer_consent();
  set_backend_level(1200);
  run("screen LevelSelection\nframes 3\n");
  decant::levelSelection* grid = decant::levelSelection::Instance;
  ASSERT_NE(grid, nullptr);
  EXPECT_EQ(grid->level_count(), 1200);
  ASSERT_NE(grid->currentbutton, nullptr);
  // Only a few buttons are built, so finding the one for level 1200 straight after loading means
  // the grid opened with that level in view and not at its top.
  EXPECT_EQ(grid->currentbutton, find(std::string(kGrid) + "Level1200"));
  EXPECT_EQ(find(std::string(kGrid) + "Level1201"), nullptr);

  engine::Object* content = find("Canvas/Panel/Scroll/Content");
  const auto* layout = content->get_component<engine::GridLayoutGroup>();
  ASSERT_NE(layout, nullptr);
  // The columns follow the width: as many buttons as share a row.
  int columns = 0;
  float row_y = 0;
  bool have_row = false;
  // The first active child gives the height of its row, and each active child at the same height
  // counts as one column. The comparison is exact, so it relies on the layout giving all buttons
  // of a row the same y.
  for (const auto& child : content->children()) {
    // A button that is not in use may still sit at an old position, so inactive children must
    // neither set the row height nor be counted.
    if (!child->active_self()) continue;
    if (!have_row) {
      row_y = child->anchored_position().y;
      have_row = true;
    }
    columns += child->anchored_position().y == row_y;
  }
  // This also guards the loops below: with 0 columns, row * columns would stay 0 and the loop over
  // the rows would not end.
  ASSERT_GT(columns, 1);
  // Distance from the top of one row to the top of the next, a cell plus the gap. Row r, counted
  // from 0, starts at padding_top + r * pitch, which both the scan and the later jump to level
  // 1001 use.
  const float pitch = layout->cell_size.y + layout->spacing.y;
  const float view = find("Canvas/Panel/Scroll")->rect_size().y;
  const int built = content->child_count();
  auto* scroll = find("Canvas/Panel/Scroll")->get_component<engine::ScrollRect>();
  // The grid opened at level 1200. Without going back to the top, seen would reach 1200 on the
  // first frame and the loop would end with hardly a row checked.
  scroll->set_vertical_normalized_position(1);
  int seen = 0;
  // The scroll moves by 600 a frame, so 400 frames allow for up to 240000 units. The limit ends
  // the test if the scroll stalls; otherwise the loop stops as soon as level 1200 has been in
  // view.
  for (int frame = 0; frame < 400 && seen < 1200; ++frame) {
    scroll->scroll_by({0, 600});
    host_.runtime().step();
    // The content's y serves as the scroll offset. Rows are measured downwards from the content's
    // top, so the view covers the stretch from top to top + view.
    const float top = content->anchored_position().y;
    for (int row = 0; row * columns < 1200; ++row) {
      const float y = layout->padding_top + static_cast<float>(row) * pitch;
      // Skips rows wholly above or wholly below the view. Both comparisons are strict, so a row
      // that shows only in part, or just touches an edge, must already have its buttons.
      if (y + layout->cell_size.y < top || y > top + view) continue;
      // Levels count from 1 while rows count from 0: with four columns, row 2 holds levels 9 to
      // 12. The minimum cuts the last row short where the levels end.
      for (int n = row * columns + 1; n <= std::min(1200, (row + 1) * columns); ++n) {
        const std::string b = kGrid + ("Level" + std::to_string(n));
        ASSERT_TRUE(active(b)) << "level " << n << " in view at frame " << frame;
        ASSERT_EQ(text_of(b + "/Number"), std::to_string(n));
        // A reused button brings its name, its label and its buttonvalue from the level it stood
        // for before. All three must agree, or the player would see one number and start another
        // level.
        ASSERT_EQ(find(b)->get_component<decant::OnButtonClick>()->buttonvalue, n);
        seen = std::max(seen, n);
      }
    }
    ASSERT_EQ(content->child_count(), built) << "the grid built more buttons at frame " << frame;
  }
  EXPECT_EQ(seen, 1200);
  EXPECT_EQ(image(std::string(kGrid) + "Level1200")->sprite.name, "level_current");
  EXPECT_EQ(image(std::string(kGrid) + "Level1199")->sprite.name, "level_open");

  // Level 1001 is reached and starts a generated board.
  scroll->set_vertical_normalized_position(1);
  // With four columns, 250 rows hold levels 1 to 1000, so level 1001 opens row 250. Taking off a
  // third of the view leaves that row a third of the way down instead of at the edge, where a tap
  // could miss it.
  scroll->scroll_by({0, layout->padding_top + 250 * pitch - view / 3});
  host_.runtime().step();
  ASSERT_TRUE(active(std::string(kGrid) + "Level1001"));
  run("tap Canvas/Panel/Scroll/Content/Level1001\nframes 3\n");
  EXPECT_EQ(host_.prefs().get_int(decant::keys::levelvalue1), 1001);
  EXPECT_EQ(screen(), "GamePlay");
}

TEST_F(MenusTest, TierBlockersOpenThePopUpWithTheShortfallAndTheFirstShortOneDecides) {
  answer_consent();
  set_backend_level(7);
  run("screen LevelSelection\nframes 3\n");
  struct Case {
    // Each blocker gives the level it guards and then its price in coins.
    std::vector<decant::PlayfabBlocker> blockers;
    int coins;
    int shown;  // 0: the level starts
  };
  // The pop-up shows what is missing, not the price: 500 - 320 = 180. In the third case 320 covers
  // the 100, so the search goes on and finds 900 - 320 = 580. In the fourth both are too dear and
  // the first decides, giving 580 and not 680.
  const Case cases[] = {
      {{{7, 500}}, 320, 180},
      {{{7, 1000}}, 0, 1000},
      {{{7, 100}, {7, 900}}, 320, 580},  // a covered blocker does not stop the search
      {{{7, 900}, {7, 1000}}, 320, 580},
      {{{6, 900}}, 320, 0},  // another level's blocker
      {{{7, 500}}, 500, 0},  // an equal balance is enough
  };
  for (const Case& c : cases) {
    // An earlier case may have left for GamePlay, so each one loads the grid again. Blockers and
    // balance are set only after that load, so the tap has to go by their present values and not
    // by a copy taken when the grid opened.
    run("screen LevelSelection\nframes 3\n");
    backend().currentBlockers = c.blockers;
    backend().userCoins = c.coins;
    host_.prefs().delete_key(decant::keys::levelvalue1);
    run("tap Canvas/Panel/Scroll/Content/Level7\nframes 2\n");
    if (c.shown == 0) {
      EXPECT_EQ(screen(), "GamePlay") << c.coins;
      EXPECT_EQ(host_.prefs().get_int(decant::keys::levelvalue1), 7);
      // The level has started and the grid is gone, so the pop-up checks below do not apply.
      continue;
    }
    EXPECT_EQ(screen(), "LevelSelection");
    EXPECT_TRUE(active("Canvas/BlockPopup")) << c.shown;
    EXPECT_EQ(text_of("Canvas/BlockPopup/Box/Info"),
              "You need " + std::to_string(c.shown) + " coins to proceed further!");
    EXPECT_FALSE(host_.prefs().has_key(decant::keys::levelvalue1));
    // The entrance starts small and transparent, then settles at full size.
    run("wait 0.5\n");
    EXPECT_FLOAT_EQ(find("Canvas/BlockPopup/Box")->local_scale().x, 1.0f);
    EXPECT_FLOAT_EQ(find("Canvas/BlockPopup")->get_component<engine::CanvasGroup>()->alpha, 1.0f);
    run("tap Canvas/BlockPopup/Box/Close\nframes 1\n");
    EXPECT_FALSE(active("Canvas/BlockPopup"));
  }
}

TEST_F(MenusTest, FollowingLevelIsOpenAndCurrentAfterProgressAndBackReturnsAfterSlideAndCover) {
  answer_consent();
  set_backend_level(3);
  run("screen LevelSelection\nframes 3\n");
  EXPECT_EQ(image(std::string(kGrid) + "Level3")->sprite.name, "level_current");
  // The level-complete hand-off raises the backend level by one.
  backend().AddLevel(4);
  // The new level does not have to arrive at once. The loop steps up to 600 frames and stops when
  // the backend reports 4; if it never does, the checks below fail and the test still ends.
  for (int i = 0; i < 600 && backend().userLevel != 4; ++i) run("frames 1\n");
  // The name is in lower case here, while screen() is later expected to report LevelSelection, so
  // this relies on the command not heeding letter case.
  run("screen levelselection\nframes 3\n");
  EXPECT_EQ(image(std::string(kGrid) + "Level3")->sprite.name, "level_open");
  EXPECT_EQ(image(std::string(kGrid) + "Level4")->sprite.name, "level_current");
  EXPECT_FALSE(active(std::string(kGrid) + "Level4/Lock"));

  // Counted from the tap on Back, the checks fall at 0.9, 1.1, 5.9 and 6.2 seconds. The cover must
  // come between the first two and the menu between the last two; the wait of 1.5 before the tap
  // is not part of that count.
  run("wait 1.5\ntap Canvas/Panel/Header/Back\nwait 0.9\n");
  EXPECT_FALSE(active("Canvas/Loading"));
  run("wait 0.2\n");
  EXPECT_TRUE(active("Canvas/Loading"));
  run("wait 4.8\n");
  EXPECT_EQ(screen(), "LevelSelection");
  run("wait 0.3\n");
  EXPECT_EQ(screen(), "MainMenu");
}

TEST_F(MenusTest, MusicControlsStoreTheOppositeOfOnAndGermanSurvivesAReload) {
  answer_consent();
  struct Case {
    const char* setup;
    const char* tap;
    int stored;
  };
  // A missing value counts as on, so the tap stores 0. A stored 5 counts as off, just as 0 does,
  // so the tap stores 1. Both controls must follow the same rule.
  const Case cases[] = {
      {"pref-del musicvalue", "Canvas/QuickSettings/MusicSwitch", 0},
      {"pref musicvalue 5", "Canvas/QuickSettings/MusicSwitch", 1},
      {"pref-del musicvalue", "Canvas/Settings/Box/MusicRow/Music", 0},
      {"pref musicvalue 5", "Canvas/Settings/Box/MusicRow/Music", 1},
      {"pref musicvalue 0", "Canvas/Settings/Box/MusicRow/Music", 1},
  };
  for (const Case& c : cases) {
    // Decides which button opens the way to the control. The closing slash matters, since it keeps
    // paths under Canvas/SettingsCorner from matching. The waits then let the slide or fade
    // finish, because a quick-settings switch ignores taps until its pop-up is open.
    const bool in_panel = std::string(c.tap).starts_with("Canvas/Settings/");
    run(std::string(c.setup) + "\nscreen MainMenu\nframes 2\n" +
        (in_panel ? "tap Canvas/SettingsCorner/SettingsButton\nwait 1.2\n"
                  : "tap Canvas/BottomBar/AudioButton\nwait 1.1\n") +
        "tap " + c.tap + "\nframes 1\n");
    EXPECT_EQ(host_.prefs().get_int(decant::keys::musicvalue, -1), c.stored)
        << c.setup << " " << c.tap;
  }
  // The last case went from 0 to 1 in the settings panel, so the toggle must have changed its
  // picture on the tap itself, with no reload.
  EXPECT_EQ(image("Canvas/Settings/Box/MusicRow/Music")->sprite.name, "toggle_on");

  run("tap Canvas/Settings/Box/Languages/Germany\nframes 1\n");
  EXPECT_EQ(text_of("Canvas/Settings/Box/Ribbon/Title"), "Einstellungen");
  EXPECT_EQ(image("Canvas/Settings/Box/Languages/Germany/Mark")->sprite.name, "toggle_on");
  EXPECT_EQ(image("Canvas/Settings/Box/Languages/English/Mark")->sprite.name, "toggle_off");
  run("tap Canvas/Settings/Box/Languages/Japan\nframes 1\n");
  EXPECT_EQ(text_of("Canvas/Settings/Box/Ribbon/Title"), "設定");
  // Japan was chosen last, so German is picked again before the reload. The title and marks
  // checked next must then come from the stored choice, not from labels changed in memory.
  run("tap Canvas/Settings/Box/Languages/Germany\nscreen MainMenu\nframes 2\n");
  EXPECT_EQ(text_of("Canvas/Settings/Box/Ribbon/Title"), "Einstellungen");
  EXPECT_EQ(image("Canvas/Settings/Box/Languages/Germany/Mark")->sprite.name, "toggle_on");
  EXPECT_EQ(image("Canvas/Settings/Box/Languages/English/Mark")->sprite.name, "toggle_off");
  // The reloaded panel answers the language buttons again.
  run("tap Canvas/SettingsCorner/SettingsButton\nwait 1.2\n"
      "tap Canvas/Settings/Box/Languages/English\nframes 1\n");
  EXPECT_EQ(text_of("Canvas/Settings/Box/Ribbon/Title"), "SETTINGS");
}

// Vibration and the colour marks each have a switch in both places the audio switches
// are. A tap stores the flipped choice (a stored value other than 0 or 1 counts as on),
// and the settings panel shows what is stored when the menu loads. Vibration is on and
// the marks are off until the player turns them.
TEST_F(MenusTest, SettingSwitchesStoreTheFlippedChoiceInBothPlacesAndThePanelShowsIt) {
  answer_consent();
  struct Case {
    const char* key;
    const char* setup;
    const char* tap;
    int stored;
  };
  const char* vibration = "Canvas/Settings/Box/VibrationRow/Vibration";
  const char* marks = "Canvas/Settings/Box/MarksRow/Marks";
  // The defaults differ: with its key deleted, vibration is on and a tap stores 0, while the marks
  // are off and a tap stores 1. A stored 5 ends as 1, the same as a stored 0 would.
  const Case cases[] = {
      {decant::keys::vibrationvalue, "pref-del vibrationvalue",
       "Canvas/QuickSettings/VibrationSwitch", 0},
      {decant::keys::vibrationvalue, "pref vibrationvalue 0",
       "Canvas/QuickSettings/VibrationSwitch", 1},
      {decant::keys::vibrationvalue, "pref-del vibrationvalue", vibration, 0},
      {decant::keys::vibrationvalue, "pref vibrationvalue 5", vibration, 1},
      {decant::keys::marksvalue, "pref-del marksvalue", "Canvas/QuickSettings/MarksSwitch", 1},
      {decant::keys::marksvalue, "pref marksvalue 1", "Canvas/QuickSettings/MarksSwitch", 0},
      {decant::keys::marksvalue, "pref-del marksvalue", marks, 1},
      {decant::keys::marksvalue, "pref marksvalue 1", marks, 0},
      {decant::keys::marksvalue, "pref marksvalue 5", marks, 1},
  };
  for (const Case& c : cases) {
    const bool in_panel = std::string(c.tap).starts_with("Canvas/Settings/");
    run(std::string(c.setup) + "\nscreen MainMenu\nframes 2\n" +
        (in_panel ? "tap Canvas/SettingsCorner/SettingsButton\nwait 1.2\n"
                  : "tap Canvas/BottomBar/AudioButton\nwait 1.1\n") +
        "tap " + c.tap + "\nframes 1\n");
    EXPECT_EQ(host_.prefs().get_int(c.key, -1), c.stored) << c.setup << " " << c.tap;
    // Only the panel's own switches have their picture checked. It has to follow the tap one frame
    // later, without a reload.
    if (in_panel) {
      EXPECT_EQ(image(c.tap)->sprite.name, c.stored == 1 ? "toggle_on" : "toggle_off")
          << c.setup << " " << c.tap;
    }
  }
  const struct {
    const char* setup;
    const char* image;
    const char* shown;
  } loads[] = {
      {"pref-del vibrationvalue", vibration, "toggle_on"},
      {"pref vibrationvalue 0", vibration, "toggle_off"},
      {"pref vibrationvalue 1", vibration, "toggle_on"},
      {"pref-del marksvalue", marks, "toggle_off"},
      {"pref marksvalue 0", marks, "toggle_off"},
      {"pref marksvalue 1", marks, "toggle_on"},
  };
  // Nothing is tapped and the panel is not even opened. The pictures must be right two frames
  // after loading, from the stored value or, where the key is missing, from the default.
  for (const auto& load : loads) {
    run(std::string(load.setup) + "\nscreen MainMenu\nframes 2\n");
    EXPECT_EQ(image(load.image)->sprite.name, load.shown) << load.setup;
  }
}

// What the vibration switch stores is what the sound manager reads before each one.
TEST_F(MenusTest, TheSoundManagerVibratesOnlyAsTheSwitchStored) {
  answer_consent();
  engine::RecordingVibration& vibration = *host_.recording_vibration();
  for (int stored : {0, 1}) {
    run("pref vibrationvalue " + std::to_string(stored) + "\nscreen MainMenu\nframes 2\n");
    // Read after the reload, so that anything the loading menu did is left out. The stored value
    // doubles as the expected number of vibrations: 0 adds none and 1 adds one.
    const int before = vibration.count;
    decant::SoundManager::instance->MakeVibaration();
    EXPECT_EQ(vibration.count - before, stored);
  }
}

// The colour-mark switch is named in the chosen language.
TEST_F(MenusTest, TheColourMarkSwitchIsNamedInTheChosenLanguage) {
  answer_consent();
  run("screen MainMenu\nframes 2\n");
  // English comes last, after two other languages, so its caption has to be set by the tap and
  // cannot be one left from the start.
  const std::pair<const char*, const char*> captions[] = {
      {"Japan", "色の記号"}, {"Germany", "Farbsymbole"}, {"English", "Colour marks"}};
  run("tap Canvas/SettingsCorner/SettingsButton\nwait 1.2\n");
  for (auto [language, caption] : captions) {
    run(std::string("tap Canvas/Settings/Box/Languages/") + language + "\nframes 1\n");
    EXPECT_EQ(text_of("Canvas/Settings/Box/MarksRow/Caption"), caption) << language;
  }
}

// The shipped settings name no store, rating or games page: those buttons are not
// shown, and privacy and terms open the pages the game ships in its data.
TEST_F(MenusTest, SettingsPanelSlidesInAndOutAndOpensItsLinks) {
  answer_consent();
  // The addresses are read back from the recording opener's list. If another opener were installed
  // the cast would give null, and the test would stop at the next line.
  auto* urls = dynamic_cast<engine::RecordingUrlOpener*>(&engine::platform().urls);
  ASSERT_NE(urls, nullptr);
  urls->opened.clear();
  run("tap Canvas/SettingsCorner/SettingsButton\nwait 1.2\n");
  // The open panel rests at x 0, and Back parks it at x 1900, which the last line checks.
  EXPECT_NEAR(find("Canvas/Settings")->local_position().x, 0, 1);
  for (const char* hidden : {"Canvas/Settings/Box/RateUs", "Canvas/BottomBar/StoreButton",
                             "Canvas/RateCorner", "Canvas/MoreCorner"})
    EXPECT_FALSE(active(hidden)) << hidden;
  // The quotes keep the first path in one piece, as it contains a space.
  run("tap \"Canvas/Settings/Box/Privacy Policy\"\ntap Canvas/Settings/Box/Terms\n"
      "tap Canvas/Settings/Box/Back\nwait 1.2\n");
  ASSERT_EQ(urls->opened.size(), 2u);
  for (size_t i = 0; i < 2; ++i) {
    const std::string& address = urls->opened[i];
    const std::string page = i == 0 ? "/pages/privacy.html" : "/pages/terms.html";
    ASSERT_TRUE(address.starts_with("file://") && address.ends_with(page)) << address;
    EXPECT_TRUE(engine::is_openable_address(address)) << address;
    // Dropping the first seven characters, the file scheme prefix, leaves a plain path. The page
    // has to exist on disk, since the checks above look only at the form of the address.
    EXPECT_TRUE(std::filesystem::is_regular_file(address.substr(7))) << address;
  }
  EXPECT_NEAR(find("Canvas/Settings")->local_position().x, 1900, 1);
}

// An operator's settings file naming the pages shows their buttons, which open them.
class MenusWithLinksTest : public MenusTest {
  void before_start() override {
    std::filesystem::create_directories(data_dir_);
    // The settings have to be in place before the game starts, hence this hook. The stream is a
    // temporary that closes at the end of the statement, so the file is complete when the hook
    // returns.
    std::ofstream(data_dir_ / "settings.json") << R"({
      "application_id": "com.decant.game",
      "backend": {"title_id": "DC4N7"},
      "ads": {"provider": "simulated"},
      "attribution": {"provider": "off"},
      "links": {"app_store": "https://store.test/decant", "privacy_policy": "https://decant.test/privacy",
                "terms": "https://decant.test/terms", "rate_us": "https://store.test/decant/rate",
                "more_games": "https://decant.test/games"}})";
  }
};

TEST_F(MenusWithLinksTest, ConfiguredAddressesShowTheirButtonsAndOpenThem) {
  answer_consent();
  auto* urls = dynamic_cast<engine::RecordingUrlOpener*>(&engine::platform().urls);
  ASSERT_NE(urls, nullptr);
  urls->opened.clear();
  run("tap Canvas/SettingsCorner/SettingsButton\nwait 1.2\n");
  run("tap \"Canvas/Settings/Box/Privacy Policy\"\ntap Canvas/Settings/Box/Terms\n"
      "tap Canvas/Settings/Box/RateUs\ntap Canvas/Settings/Box/Back\nwait 1.2\n"
      "tap Canvas/BottomBar/StoreButton\nframes 1\ntap Canvas/MoreCorner/MoreGamesButton\nwait "
      "1.5\n");
  EXPECT_NEAR(find("Canvas/MoreGames")->local_position().x, 0, 1);
  run("tap Canvas/MoreGames/Box/Visit\nframes 1\ntap Canvas/MoreGames/Box/Back\nwait 1.5\n"
      "tap Canvas/RateCorner/RateButton\nwait 1.5\n");
  EXPECT_NEAR(find("Canvas/RateUS")->local_position().x, 0, 1);
  run("tap Canvas/RateUS/Box/RateNow\nframes 1\n");
  // The list follows the order of the taps. The rate address comes twice, from the settings panel
  // and from the rate panel, and the store address gains the application id as a parameter.
  // Comparing the whole list also catches an address opened once too often.
  const std::vector<std::string> wanted = {
      "https://decant.test/privacy",    "https://decant.test/terms",
      "https://store.test/decant/rate", "https://store.test/decant?id=com.decant.game",
      "https://decant.test/games",      "https://store.test/decant/rate"};
  EXPECT_EQ(urls->opened, wanted);
}

TEST_F(MenusTest, OpenSettingAlternatesTheFade) {
  answer_consent();
  auto* group = find("Canvas/QuickSettings")->get_component<engine::CanvasGroup>();
  // One button both opens and closes the pop-up, starting from hidden. The wait of 1.1 seconds
  // lets each fade reach its end, so the opacity can be compared with exactly 1 or 0.
  for (float wanted : {1.0f, 0.0f, 1.0f}) {
    run("tap Canvas/BottomBar/AudioButton\nwait 1.1\n");
    EXPECT_FLOAT_EQ(group->alpha, wanted);
  }
}

// The pop-up rests at opacity 0 over the menu: unseen, before its first opening,
// after it faded out and while it fades out, its switches must not answer.
TEST_F(MenusTest, HiddenQuickSettingsTakeNoTaps) {
  answer_consent();
  auto* urls = dynamic_cast<engine::RecordingUrlOpener*>(&engine::platform().urls);
  ASSERT_NE(urls, nullptr);
  urls->opened.clear();
  // Each control leaves a trace if its tap gets through: the two switches change a preference, and
  // the privacy button would add an address to the list.
  const std::string tap_all =
      "tap Canvas/QuickSettings/MusicSwitch\ntap Canvas/QuickSettings/SoundSwitch\n"
      "tap Canvas/QuickSettings/PrivacyButton\nframes 1\n";
  auto switches = [this] {
    return std::pair{host_.prefs().get_int(decant::keys::musicvalue, -1),
                     host_.prefs().get_int(decant::keys::soundvalue, -1)};
  };
  // Both preferences start at 1, so a tap that got through would show as a 0.
  run("pref musicvalue 1\npref soundvalue 1\nscreen MainMenu\nframes 2\n" + tap_all);
  EXPECT_EQ(switches(), std::pair(1, 1)) << "never opened";

  // The same music path does answer once the pop-up is open, which shows that the taps above were
  // ignored and not merely sent to a wrong path.
  run("tap Canvas/BottomBar/AudioButton\nwait 1.1\n"
      "tap Canvas/QuickSettings/MusicSwitch\nframes 1\n");
  EXPECT_EQ(switches(), std::pair(0, 1)) << "open";

  // Ten frames catch the pop-up partway through its fade, when it can still be seen but is already
  // closing.
  run("tap Canvas/BottomBar/AudioButton\nframes 10\n" + tap_all);
  EXPECT_EQ(switches(), std::pair(0, 1)) << "fading out";
  run("wait 1.1\n" + tap_all);
  EXPECT_EQ(switches(), std::pair(0, 1)) << "faded out";
  EXPECT_TRUE(urls->opened.empty());
  EXPECT_EQ(screen(), "MainMenu");

  // Closing must not switch the controls off for good: after another opening the sound switch
  // answers and stores 0.
  run("tap Canvas/BottomBar/AudioButton\nwait 1.1\n"
      "tap Canvas/QuickSettings/SoundSwitch\nframes 1\n");
  EXPECT_EQ(switches(), std::pair(0, 0)) << "opened again";
}

TEST_F(MenusTest, FreshProfileShowsLevelZeroCountersAndTheBalance) {
  answer_consent();
  wait_for_login();
  run("tap Canvas/BottomBar/ProfileButton\nwait 1.2\n");
  ASSERT_TRUE(active("Canvas/Profile"));
  const std::string row = "Canvas/Profile/Box/Row";
  // Level and coins are compared with the backend's present values, not with fixed numbers. The
  // login has to be over by then, or the values could change between filling the panel and reading
  // them here.
  EXPECT_EQ(text_of(row + "0/Value"), std::to_string(backend().userLevel) + " / 1000");
  EXPECT_EQ(text_of(row + "1/Value"), "0 / 7");
  EXPECT_EQ(text_of(row + "2/Value"), "0 / 9");
  EXPECT_EQ(text_of(row + "3/Value"), "0");
  EXPECT_EQ(text_of(row + "4/Value"), std::to_string(backend().userCoins));
  // Hidden at the end of its back slide, refilled when shown again.
  run("tap Canvas/Profile/Box/Back\nwait 1.2\n");
  EXPECT_FALSE(active("Canvas/Profile"));
  // The preferences change while the panel is hidden. On the next showing, row 3 must give the 4
  // from HintsUsed and row 1 the 6 from totalUnlockFunnels, so numbers kept from the first showing
  // would fail.
  run("pref HintsUsed 4\npref totalUnlockFunnels 6\ntap Canvas/BottomBar/ProfileButton\nwait "
      "1.2\n");
  EXPECT_EQ(text_of(row + "3/Value"), "4");
  EXPECT_EQ(text_of(row + "1/Value"), "6 / 7");
}

}  // namespace
