// The exploring player and its checks, against faults planted in the game of this
// test only: each check catches its fault through an ordinary script, and the
// explorer finds a planted fault by itself and shrinks its steps to a short script
// that breaks the same invariant again when replayed, and nothing without the fault.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "driver/driver.h"
#include "driver/explore.h"
#include "driver/script.h"
#include "driver/ui_query.h"
#include "engine/button.h"
#include "engine/canvas.h"
#include "engine/image.h"
#include "engine/log.h"
#include "engine/object.h"
#include "engine/platform/platform.h"
#include "engine/runtime.h"
#include "engine/text.h"
#include "puzzle/Bottlecontroller.h"
#include "puzzle/GameManager.h"
#include "puzzle/LevelContainer.h"
#include "puzzle/board_session.h"
#include "rewards/Demo.h"
#include "services/PlayfabManager.h"
#include "shared/attribution/attribution_client.h"
#include "shared/backend_client_factory.h"

namespace {

namespace fs = std::filesystem;

// --- Planted faults -------------------------------------------------------------------

enum class Plant {
  none,
  error_after_background,  // the level selection logs an error once the game was in the background
  layer_lost_on_lift,      // a lifted bottle loses its top layer
  layer_drawn_wrong,       // a lifted bottle's bottom layer is drawn in another colour
  board_deaf,              // the board stops hearing taps
  mirror_off_by_one,       // the coin mirror reads one more than the backend's balance
  mirror_negative,         // the coin mirror reads -1
  blocking_sheet,          // a sheet with no control covers the settings panel once it opens
  unpaid_prize,            // the wheel shows a coin prize nobody granted
  keyless_grant,           // a grant reaches the backend without its key, as a wrapper
                           // that dropped it would send it
  item_not_mirrored,       // the backend sells background 0, and the lock string forgets it
};

// The board session without the top layer of one bottle, taken from its first board too
// so that the session still reads as whole.
void drop_top_layer(decant::LevelContainer& board, int index) {
  nlohmann::json saved = nlohmann::json::parse(board.board_session.to_json());
  nlohmann::json& bottle = saved["bottles"][index];
  const int colour = bottle["layers"].back().get<int>();
  bottle["layers"].erase(bottle["layers"].size() - 1);
  bottle["count"] = bottle["count"].get<int>() - 1;
  for (nlohmann::json& first : saved["first_board"]) {
    nlohmann::json& layers = first["layers"];
    const auto it = std::find(layers.begin(), layers.end(), colour);
    if (it == layers.end()) continue;
    layers.erase(it);
    break;
  }
  saved["undo"] = nlohmann::json::array();
  puzzle::BoardSession lost;
  std::string error;
  if (!puzzle::BoardSession::from_json(saved.dump(), lost, error))
    engine::log::warning("planted: " + error);
  else
    board.board_session = lost;
}

class PlantedFault : public engine::Component {
 public:
  Plant plant = Plant::none;
  bool backgrounded = false;
  bool fired = false;

  void awake() override {
    decant::attribution::add_pause_listener([this](bool paused) {
      if (paused) backgrounded = true;
    });
  }
  void update() override {
    engine::Runtime& rt = runtime();
    switch (plant) {
      case Plant::error_after_background:
        if (backgrounded && !fired && rt.screen_name() == "LevelSelection") {
          fired = true;
          engine::log::error("planted: the level selection opened after the background");
        }
        break;
      case Plant::layer_lost_on_lift:
      case Plant::layer_drawn_wrong:
        if (decant::LevelContainer* board = decant::LevelContainer::instance)
          for (decant::Bottlecontroller* b : board->bottles_in_board_order())
            if (b->Selected && !fired) {
              fired = true;
              if (plant == Plant::layer_lost_on_lift)
                drop_top_layer(*board, b->session_index);
              else
                b->bottlemaskobject->material.set_color("_C1", {1, 0, 1, 1});
            }
        break;
      case Plant::board_deaf:
        if (decant::GameManager::instance) decant::GameManager::instance->set_enabled(false);
        break;
      case Plant::mirror_off_by_one:
        if (auto* m = decant::PlayfabManager::instance;
            m && m->logged_in() && !fired && time().time > 2.0) {
          fired = true;
          m->userCoins += 1;
        }
        break;
      case Plant::mirror_negative:
        if (auto* m = decant::PlayfabManager::instance) m->userCoins = -1;
        break;
      case Plant::blocking_sheet:
        if (engine::Object* settings = rt.find("Canvas/Settings");
            !fired && settings && settings->active_in_hierarchy() &&
            settings->position().x > -100 && settings->position().x < 1180) {
          fired = true;
          engine::Object* sheet = rt.create_object("PlantedSheet");
          sheet->rect().enabled = true;
          sheet->set_size({1080, 1920});
          sheet->add_component<engine::Canvas>()->sorting_order = 800;
          engine::Object* fill = rt.create_object("Fill", sheet);
          fill->rect().enabled = true;
          fill->rect().anchor_min = {0, 0};
          fill->rect().anchor_max = {1, 1};
          fill->rect().size_delta = {0, 0};
          fill->add_component<engine::Image>();
        }
        break;
      case Plant::unpaid_prize:
        if (decant::Demo* wheel = decant::Demo::instance;
            wheel && !fired && wheel->rewardScreen && wheel->rewardAmount &&
            wheel->rewardScreen->active_in_hierarchy()) {
          fired = true;
          wheel->rewardAmount->text = "50 COINS";
          wheel->rewardScreen->set_local_position({0, 0, 0});
        }
        break;
      case Plant::keyless_grant:
        if (backend::Client* client = decant::game_backend();
            client && client->logged_in() && !fired) {
          fired = true;
          client->add_currency_once({"CN", 5, "", "level_collect"},
                                    [](backend::Result<backend::CurrencyReceipt>) {});
        }
        break;
      case Plant::item_not_mirrored:
        if (decant::Account* account = decant::Account::current;
            account && account->logged_in() && !fired) {
          fired = true;
          account->BuyItem("background", 0, 0);  // free: owned on the backend at once
        }
        if (fired) engine::platform().prefs.set_string("bglockfile", "00000000");
        break;
      case Plant::none:
        break;
    }
  }
};

void plant_in(host::GameHost& game, Plant plant) {
  engine::Object* o = game.runtime().create_object("PlantedFault");
  o->keep_across_loads();
  o->add_component<PlantedFault>()->plant = plant;
}

fs::path fresh_dir(const std::string& name) {
  const fs::path dir = fs::temp_directory_path() /
                       ("decant-explore-test-" + std::to_string(::getpid()) + "-" + name);
  fs::remove_all(dir);
  return dir;
}

driver::ExploreOptions options_for(const std::string& name, Plant plant) {
  driver::ExploreOptions o;
  o.host.data_dir = fresh_dir(name);
  o.seed = 3;
  // The planted faults are met from a new player's start, on the embedded backend.
  o.varied_start = false;
  o.server = false;
  o.kills = false;
  if (plant != Plant::none) o.on_start = [plant](host::GameHost& game) { plant_in(game, plant); };
  return o;
}

// --- Each check catches its fault ------------------------------------------------------------

constexpr const char* kOpenLevel1 =
    "wait 2\ntap ConsentCanvas/GDPR/Box/Reject\nwait 1\npref levelvalue1 1\nscreen GamePlay\n"
    "wait 2\ntap Canvas/HowToPlay/Box/OkButton\nwait 2\n";

TEST(Invariants, EachCheckBreaksOnItsPlantedFaultThroughAnOrdinaryScript) {
  struct Case {
    Plant plant;
    std::string script;
    const char* invariant;
  };
  const std::string lift = std::string(kOpenLevel1) + "tap Board/Grid0/Slot0/Bottle\nframes 3\n";
  const Case cases[] = {
      {Plant::error_after_background,
       "wait 2\nbackground\nforeground\nscreen LevelSelection\nframes 2\n", "error-logged"},
      {Plant::layer_lost_on_lift, lift, "colours-conserved"},
      {Plant::layer_drawn_wrong, lift, "board-drawn"},
      {Plant::board_deaf, lift, "tap-ignored"},
      {Plant::mirror_off_by_one, "wait 4\n", "coins-mirror"},
      {Plant::mirror_negative, "wait 1\n", "coins-negative"},
      {Plant::blocking_sheet,
       "wait 2\ntap ConsentCanvas/GDPR/Box/Reject\nwait 1\ntap "
       "Canvas/SettingsCorner/SettingsButton\nwait 15\n",
       "stuck"},
      {Plant::unpaid_prize,
       "wait 2\ntap ConsentCanvas/GDPR/Box/Reject\nwait 1\ntap Canvas/LeftColumn/SpinButton\nwait "
       "4\n",
       "reward-unpaid"},
      {Plant::keyless_grant, "wait 12\n", "grant-once"},
      {Plant::item_not_mirrored, "wait 4\n", "item-lost"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.invariant);
    driver::ExploreOptions o = options_for(c.invariant, c.plant);
    std::vector<std::string> steps;
    std::istringstream lines(c.script);
    for (std::string line; std::getline(lines, line);) steps.push_back(line);
    const driver::RunOutcome broken = driver::replay(o, steps);
    ASSERT_TRUE(broken.broken) << broken.error;
    EXPECT_EQ(broken.broken->invariant, c.invariant) << broken.broken->detail;
    // The same steps on the game without the fault break nothing.
    o.on_start = nullptr;
    const driver::RunOutcome sound = driver::replay(o, steps);
    EXPECT_FALSE(sound.broken) << sound.broken->invariant << ": " << sound.broken->detail;
    EXPECT_EQ(sound.error, "");
    std::error_code ec;
    fs::remove_all(o.host.data_dir, ec);
  }
}

// --- The explorer finds and shrinks a planted fault ----------------------------------------

TEST(Explorer, FindsAPlantedFaultAndShrinksItToAShortScriptThatReproducesIt) {
  driver::ExploreOptions o = options_for("planted", Plant::error_after_background);
  o.frames = 40000;
  std::ostringstream out;
  const driver::ExploreResult result = driver::explore(o, out);
  ASSERT_TRUE(result.run.broken) << out.str();
  EXPECT_EQ(result.run.broken->invariant, "error-logged");
  EXPECT_NE(result.run.broken->detail.find("planted"), std::string::npos);
  ASSERT_TRUE(result.reproduced) << out.str();
  std::cout << out.str() << driver::script_text(result.shrunk);
  EXPECT_LE(result.shrunk.size(), 6u) << driver::script_text(result.shrunk);
  EXPECT_LT(result.shrunk.size(), static_cast<std::size_t>(result.run.broken_step + 1));
  EXPECT_NE(out.str().find(result.script.string()), std::string::npos) << out.str();

  // The written file is an ordinary driver script...
  std::ifstream in(result.script);
  std::stringstream text;
  text << in.rdbuf();
  driver::Script parsed;
  driver::ParseError bad;
  ASSERT_TRUE(driver::parse_script(text.str(), parsed, bad)) << bad.message;
  ASSERT_FALSE(parsed.commands.empty());
  EXPECT_EQ(parsed.commands.front().kind, driver::CommandKind::invariants);
  // ...that, replayed by the driver line by line, breaks the invariant again, and
  // breaks nothing on the game without the fault.
  std::vector<std::string> lines;
  std::istringstream rest(text.str());
  for (std::string line; std::getline(rest, line);)
    if (!line.empty() && line[0] != '#' && line != "invariants") lines.push_back(line);
  const driver::RunOutcome again = driver::replay(o, lines);
  ASSERT_TRUE(again.broken) << again.error;
  EXPECT_EQ(again.broken->invariant, "error-logged");
  o.on_start = nullptr;
  const driver::RunOutcome sound = driver::replay(o, lines);
  EXPECT_FALSE(sound.broken);
  std::error_code ec;
  fs::remove_all(o.host.data_dir, ec);
}

// --- A second device, and a restart on a damaged preference file ------------------------------

// Against a server the run's second device shares the account and plays every other
// session; a kill may leave the preference file damaged. Neither loses anything the
// server keeps, and the store's own line about the damage is not taken for a fault.
TEST(Explorer, ASecondDeviceAndARestartOnDamagedPreferencesKeepEveryInvariant) {
  driver::ExploreOptions o = options_for("second-device", Plant::none);
  o.server = true;
  o.kills = true;
  const std::vector<std::string> steps = {"wait 3", "kill damaged", "wait 4", "kill", "wait 4"};
  const driver::RunOutcome run = driver::replay(o, steps);
  ASSERT_EQ(run.error, "");
  EXPECT_FALSE(run.broken) << run.broken->invariant << ": " << run.broken->detail;
  EXPECT_EQ(run.kills, 2);
  const fs::path first = o.host.data_dir / "replay-0";
  bool set_aside = false;
  for (const auto& file : fs::directory_iterator(first))
    set_aside |= file.path().filename().string().rfind("preferences.json.corrupt-", 0) == 0;
  EXPECT_TRUE(set_aside) << "the third session did not start on the damaged file";
  EXPECT_TRUE(fs::exists(first / "second-device" / "preferences.json"))
      << "the second session did not play on the second device";
  std::error_code ec;
  fs::remove_all(o.host.data_dir, ec);
}

// --- What the explorer thinks a player can press is what a press presses ----------------------

TEST(InterfaceHits, ReachableButtonsAreExactlyTheOnesAPressPresses) {
  const fs::path dir = fresh_dir("hits");
  {  // the game saves its preferences as it goes down, so its folder goes after it
    host::HostOptions options;
    options.data_dir = dir;
    options.headless = true;
    options.seed = 5;
    host::GameHost game;
    ASSERT_TRUE(game.start(options)) << game.error();
    std::ostringstream out, err;
    driver::Driver drive(game, out, err);
    engine::Runtime& rt = game.runtime();
    int reachable_seen = 0, covered_seen = 0;
    // The consent panel covers the menu first; then the bare menu; then a panel over it;
    // then the board with its toolbar.
    const char* const moments[] = {"wait 2\n", "tap ConsentCanvas/GDPR/Box/Reject\nwait 1\n",
                                   "tap Canvas/SettingsCorner/SettingsButton\nwait 2\n",
                                   "pref levelvalue1 1\nscreen GamePlay\nwait 2\n"};
    for (const char* moment : moments) {
      ASSERT_EQ(drive.run_script(moment), driver::kScriptOk) << err.str();
      std::vector<engine::Button*> buttons;
      rt.for_each_object([&](engine::Object& o) {
        if (auto* b = o.get_component<engine::Button>(); b && b->usable()) buttons.push_back(b);
      });
      for (engine::Button* b : buttons) {
        const std::optional<engine::Vec2> pixel = driver::screen_centre(b->object());
        if (!pixel || pixel->x < 0 || pixel->y < 0 || pixel->x >= rt.screen_width() ||
            pixel->y >= rt.screen_height() || !b->usable())
          continue;
        const driver::InterfaceHits hits(rt);
        const bool predicted = hits.button_at(*pixel) == b;
        // A press there, let go off the screen so nothing is clicked.
        rt.input().feed_tap_down(*pixel);
        drive.step_frames(1);
        const bool pressed = b->pressed();
        rt.input().feed_tap_up({-50, -50});
        drive.step_frames(1);
        EXPECT_EQ(predicted, pressed) << b->object().path() << " in moment " << moment;
        (predicted ? reachable_seen : covered_seen)++;
      }
    }
    // Both kinds were met, so the comparison meant something.
    EXPECT_GT(reachable_seen, 10);
    EXPECT_GT(covered_seen, 10);
  }
  std::error_code ec;
  fs::remove_all(dir, ec);
}

}  // namespace
