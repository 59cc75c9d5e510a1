// Autoplay through the real screens. The board on screen is read back into the
// puzzle core's form and solved, so the taps follow what the player sees; every
// step waits on what the screen shows, with a time limit, and never reaches into
// the game's rules.
#include "driver/autoplay.h"

#include <chrono>
#include <functional>
#include <map>
#include <optional>
#include <ostream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "driver/board_view.h"
#include "driver/driver.h"
#include "engine/button.h"
#include "engine/object.h"
#include "engine/platform/platform.h"
#include "engine/text.h"
#include "flow/OnButtonClick.h"
#include "flow/UIManager.h"
#include "puzzle/Bottlecontroller.h"
#include "puzzle/LevelContainer.h"
#include "puzzle/solver.h"
#include "services/PlayfabManager.h"
#include "shared/ads/mediation.h"
#include "shared/ads/simulated_network.h"
#include "shared/pref_keys.h"

namespace driver {
namespace {

constexpr int kLastLevel = 1000;

class Autoplay {
 public:
  Autoplay(host::GameHost& host, std::ostream& out, std::ostream& err)
      : runtime_(host.runtime()), out_(out), err_(err), driver_(host, null_, null_) {}

  int run(int count, AutoplayReport& report);

 private:
  // `backend`: the answer comes from the backend's worker, so real time counts too.
  bool wait_until(const std::function<bool()>& done, double seconds, bool backend = false);
  bool tap(engine::Object* object);
  bool tap_path(const std::string& path) { return tap(runtime_.find(path)); }
  bool on_screen(const char* name) const;
  bool ad_showing() const;

  bool log_in();
  bool enter_level(int level, bool& direct);
  bool solve_board(int& pours, std::string& why);
  bool finish_level(int level, int& offer, std::string& why);

  engine::Runtime& runtime_;
  std::ostream& out_;
  std::ostream& err_;
  std::ostringstream null_;  // the driver's own output: autoplay prints its own lines
  Driver driver_;
};

// The backend answers from a worker thread in real time while headless frames run far
// faster: waits on it last `seconds` of game time and of real time, whichever ends later.
bool Autoplay::wait_until(const std::function<bool()>& done, double seconds, bool backend) {
  const double until = runtime_.time().time + seconds;
  const auto real_until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  while (!done()) {
    if (runtime_.time().time >= until) {
      if (!backend || std::chrono::steady_clock::now() >= real_until) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    driver_.step_frames(1);
  }
  return done();
}

bool Autoplay::tap(engine::Object* object) {
  if (!object || !object->active_in_hierarchy()) return false;
  const std::optional<engine::Vec2> pixel = Driver::screen_centre(*object);
  if (!pixel) return false;
  runtime_.input().feed_tap(*pixel);
  driver_.step_frames(1);
  return true;
}

bool Autoplay::on_screen(const char* name) const {
  const std::string& current = runtime_.screen_name();
  if (current.size() != std::string_view(name).size()) return false;
  for (std::size_t i = 0; i < current.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(current[i])) !=
        std::tolower(static_cast<unsigned char>(name[i])))
      return false;
  return true;
}

// An advertisement card covers the screen until it closes; taps wait for it.
bool Autoplay::ad_showing() const {
  const auto* network =
      dynamic_cast<const decant::ads::SimulatedAdNetwork*>(&decant::ads::mediation());
  return network && network->showing();
}

bool Autoplay::log_in() {
  auto ready = [] {
    const decant::PlayfabManager* backend = decant::PlayfabManager::instance;
    return backend && backend->logged_in() && backend->userLevel > 0;
  };
  if (wait_until(ready, 10, true)) return true;
  // The main menu logs in when it loads; a build whose menu does not is logged in here.
  if (decant::PlayfabManager* backend = decant::PlayfabManager::instance) backend->Login();
  return wait_until(ready, 10, true);
}

// Main menu play, then the level's button; `direct` tells that a screen refused the
// tap (a consent or blocker panel over it) and the level was opened as its button would.
bool Autoplay::enter_level(int level, bool& direct) {
  direct = false;
  if (!wait_until([this] { return !ad_showing(); }, 30)) return false;
  if (on_screen("MainMenu")) {
    // A first start asks for consent; the autoplay answers as a cautious player would.
    if (engine::Object* consent = runtime_.find("ConsentCanvas/GDPR");
        consent && consent->active_in_hierarchy()) {
      tap_path("ConsentCanvas/GDPR/Box/Reject");
      driver_.wait_seconds(1.0);
    }
    tap_path("Canvas/PlayButton");
    if (!wait_until([this] { return on_screen("LevelSelection"); }, 3)) {
      direct = true;
      runtime_.load_screen("LevelSelection");
      wait_until([this] { return on_screen("LevelSelection"); }, 3);
    }
  }
  if (on_screen("LevelSelection")) {
    wait_until([this] { return !ad_showing(); }, 30);
    engine::Button* button = nullptr;
    runtime_.for_each_object([&](engine::Object& o) {
      if (auto* b = o.get_component<decant::OnButtonClick>(); b && b->buttonvalue == level)
        button = o.get_component<engine::Button>();
    });
    // The grid scrolls; a button out of view is reached as a scroll would, by its click.
    if (button && !tap(&button->object())) button->click();
    if (button && wait_until([this] { return on_screen("GamePlay"); }, 3)) return true;
  }
  direct = true;
  engine::platform().prefs.set_int(decant::keys::levelvalue1, level);
  runtime_.load_screen("GamePlay");
  return wait_until([this] { return on_screen("GamePlay") && decant::LevelContainer::instance; },
                    3);
}

bool Autoplay::solve_board(int& pours, std::string& why) {
  decant::LevelContainer* container = decant::LevelContainer::instance;
  // The bottles take their home positions in their first frames.
  driver_.wait_seconds(1.0);
  if (decant::UIManager* ui = decant::UIManager::instance;
      ui && ui->howtoplay && ui->howtoplay->active_in_hierarchy())
    tap_path("Canvas/HowToPlay/Box/OkButton");
  const std::vector<decant::Bottlecontroller*> bottles = container->bottles_in_board_order();
  const puzzle::SolveResult solved = puzzle::solve(board_on_screen(bottles));
  if (solved.status != puzzle::SolveStatus::kSolved) {
    why = "the solver found no solution (" + solved.error + ")";
    return false;
  }
  auto settled = [&] {
    // The last pour may still be moving when the panel hides the board.
    if (container->CurrentfilledBottles() >= container->TotalFillingBottles()) return true;
    for (const decant::Bottlecontroller* b : bottles)
      if (b->is_pouring() || b->incoming_layers() > 0) return false;
    return true;
  };
  for (const puzzle::Pour& pour : solved.moves) {
    engine::Object* source = &bottles[static_cast<std::size_t>(pour.source)]->object();
    engine::Object* target = &bottles[static_cast<std::size_t>(pour.target)]->object();
    if (!tap(source) || !(driver_.step_frames(2), tap(target))) {
      why = "a bottle is not on screen";
      return false;
    }
    if (!wait_until(settled, 10)) {
      why = "a pour did not finish";
      return false;
    }
  }
  pours = static_cast<int>(solved.moves.size());
  return true;
}

bool Autoplay::finish_level(int level, int& offer, std::string& why) {
  decant::UIManager* ui = decant::UIManager::instance;
  if (!ui) {
    why = "the gameplay screen has no UIManager";
    return false;
  }
  auto shown = [](engine::Object* panel) { return panel && panel->active_in_hierarchy(); };
  if (!wait_until([&] { return shown(ui->LevelComplete) || shown(ui->cantSkipScreen); }, 5)) {
    why = "the level-complete panel did not show";
    return false;
  }
  if (shown(ui->cantSkipScreen)) {
    why = "level " + std::to_string(level) + " is not the player's newest level";
    return false;
  }
  offer = ui->coinsForCollect;
  wait_until([this] { return !ad_showing(); }, 30);
  // The rewarded unit is filled again only when asked: a first tap may only load one.
  for (int attempt = 0; attempt < 3; ++attempt) {
    tap(ui->collectButton);
    if (wait_until([this] { return ad_showing(); }, 1)) break;
  }
  auto received = [&] {
    return ui->receivedCoinText && ui->receivedCoinText->object().active_in_hierarchy();
  };
  if (!wait_until(received, 20, true)) offer = 0;  // no advertisement to watch: nothing collected
  wait_until([this] { return !ad_showing(); }, 30);
  tap_path("Canvas/LevelComplete/Box/NextButton");
  if (!wait_until([this] { return !on_screen("GamePlay"); }, 3)) {
    why = "next did not leave the gameplay screen";
    return false;
  }
  return true;
}

int Autoplay::run(int count, AutoplayReport& report) {
  if (!log_in()) {
    err_ << "autoplay: the backend did not log in\n";
    return 1;
  }
  decant::PlayfabManager& backend = *decant::PlayfabManager::instance;
  report.first_level = backend.userLevel;
  for (int i = 0; i < count; ++i) {
    const int level = backend.userLevel;
    if (level > kLastLevel) {
      out_ << "autoplay: every level is complete\n";
      break;
    }
    ++report.played;
    bool direct = false;
    int pours = 0, offer = 0;
    std::string why;
    const bool ok = enter_level(level, direct) && solve_board(pours, why) &&
                    finish_level(level, offer, why) &&
                    wait_until([&] { return backend.userLevel == level + 1; }, 5, true);
    if (!ok) {
      out_ << "level " << level
           << ": FAILED: " << (why.empty() ? "the backend level did not rise" : why) << "\n";
      break;
    }
    ++report.completed;
    wait_until([&] { return !ad_showing(); }, 30);
    out_ << "level " << level << ": solved in " << pours << " pours, collected " << offer
         << " coins, balance " << backend.userCoins << (direct ? " (entered directly)" : "")
         << "\n";
  }
  out_ << "autoplay: " << report.completed << " of " << count << " levels completed from level "
       << report.first_level << "; backend level " << backend.userLevel << ", coins "
       << backend.userCoins << "\n";
  return report.completed == count ? 0 : 1;
}

}  // namespace

// The board as the puzzle core sees it: colours numbered in order of appearance.
puzzle::Board board_on_screen(const std::vector<decant::Bottlecontroller*>& bottles) {
  std::vector<engine::Color> seen;
  puzzle::Board board;
  for (const decant::Bottlecontroller* b : bottles) {
    puzzle::BottleState state;
    state.count = b->numberofcolorsinbottle();
    state.filled = b->filled();
    const std::vector<engine::Color> layers = b->bottlecolors();
    for (int i = 0; i < state.count; ++i) {
      const engine::Color c = layers[static_cast<std::size_t>(i)];
      std::size_t id = 0;
      while (id < seen.size() && !(seen[id] == c)) ++id;
      if (id == seen.size()) seen.push_back(c);
      state.layers[static_cast<std::size_t>(i)] = static_cast<puzzle::ColorId>(id);
    }
    board.push_back(state);
  }
  return board;
}

int run_autoplay(host::GameHost& host, int count, std::ostream& out, std::ostream& err,
                 AutoplayReport* report) {
  AutoplayReport local;
  Autoplay autoplay(host, out, err);
  return autoplay.run(count, report ? *report : local);
}

}  // namespace driver
