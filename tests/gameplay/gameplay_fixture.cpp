// Set-up and helpers of the gameplay tests.
#include "gameplay_fixture.h"

#include <chrono>
#include <optional>
#include <thread>

#include "engine/object.h"
#include "engine/runtime.h"
#include "puzzle/Bottlecontroller.h"
#include "puzzle/LevelContainer.h"
#include "puzzle/board_layout.h"
#include "puzzle/level_catalogue.h"
#include "puzzle/solver.h"

namespace gameplay_test {

void GameplayTest::SetUp() {
  const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
  data_dir_ = std::filesystem::temp_directory_path() /
              ("decant-gameplay-" + std::to_string(::getpid()) + "-" + info->name());
  std::filesystem::remove_all(data_dir_);
  host::HostOptions options;
  options.data_dir = data_dir_;
  options.headless = true;
  options.seed = 11;
  ASSERT_TRUE(host_->start(options)) << host_->error();
  driver_ = std::make_unique<driver::Driver>(*host_, out_, err_);
  // The main menu logs in when it loads; the backend's first reply brings level 1.
  ASSERT_TRUE(wait_until(
      [] {
        return decant::PlayfabManager::instance && decant::PlayfabManager::instance->userLevel > 0;
      },
      10));
}

void GameplayTest::TearDown() {
  driver_.reset();
  // The game saves its preferences as it goes down, so its folder goes after it.
  host_.reset();
  std::error_code ignored;
  std::filesystem::remove_all(data_dir_, ignored);
}

// The embedded backend answers from a worker thread in real time while frames run far
// faster: the limit is `seconds` of game time and of real time, whichever ends later.
bool GameplayTest::wait_until(const std::function<bool()>& done, double seconds) {
  const double until = runtime().time().time + seconds;
  const auto real_until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  while (!done()) {
    if (runtime().time().time >= until) {
      if (std::chrono::steady_clock::now() >= real_until) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    frames(1);
  }
  return done();
}

void GameplayTest::script(const std::string& text) {
  err_.str("");
  ASSERT_EQ(driver_->run_script(text), driver::kScriptOk) << err_.str();
}

void GameplayTest::raise_backend_level(int level) {
  backend().AddLevel(level);
  ASSERT_TRUE(wait_until([&] { return backend().userLevel == level; }, 5));
}

void GameplayTest::open_level(int level) {
  prefs().set_int("levelvalue1", level);
  ASSERT_TRUE(runtime().load_screen("GamePlay"));
  ASSERT_TRUE(wait_until(
      [] { return decant::UIManager::instance && decant::LevelContainer::instance; }, 2));
  wait(1);
}

void GameplayTest::solve_by_taps() {
  const decant::LevelContainer& board = *decant::LevelContainer::instance;
  ASSERT_NE(board.leveldata, nullptr);
  const int level = board.levelvalue;
  const std::optional<puzzle::leveldata> played = puzzle::level_for_number(*board.leveldata, level);
  ASSERT_TRUE(played.has_value()) << level;
  const puzzle::leveldata& entry = *played;
  const puzzle::SolveResult solved = puzzle::solve(puzzle::board_of(entry));
  ASSERT_EQ(solved.status, puzzle::SolveStatus::kSolved);
  const int bottles = static_cast<int>(entry.TotalNumberofBottles.size());
  for (const puzzle::Pour& pour : solved.moves) {
    tap(puzzle::bottle_object_path(pour.source, bottles));
    frames(2);
    tap(puzzle::bottle_object_path(pour.target, bottles));
    ASSERT_TRUE(wait_until(
        [&] {
          // The frame of completion: the caller times the panel from here.
          if (board.CurrentfilledBottles() == board.TotalFillingBottles()) return true;
          for (const decant::Bottlecontroller* b : board.bottles_in_board_order())
            if (b->is_pouring() || b->incoming_layers() > 0) return false;
          return true;
        },
        10));
  }
}

}  // namespace gameplay_test
