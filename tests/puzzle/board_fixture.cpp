// The gameplay-screen fixture shared by the board tests.
#include "board_fixture.h"

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>

#include "engine/camera.h"
#include "engine/physics2d.h"
#include "host/game_start.h"
#include "puzzle/GameManager.h"
#include "shared/SoundManager.h"
#include "shared/account.h"

namespace decant::testing {
namespace fs = std::filesystem;
namespace {

struct PaletteKey {
  char key;
  const char* hex;
};
// 'a' differs from 'A' only in its alpha, FE against FF, which gives tests two colours that look
// alike but are not equal.
constexpr PaletteKey kPalette[] = {
    {'A', "#D55E00FF"}, {'B', "#0072B2FF"}, {'C', "#009E73FF"}, {'D', "#F0E442FF"},
    {'E', "#CC79A7FF"}, {'F', "#56B4E9FF"}, {'G', "#E69F00FF"}, {'a', "#D55E00FE"},
};

// The catalogues this process wrote, removed when it ends: a test's level cache
// may still hold a path after its test.
struct WrittenFiles {
  std::vector<fs::path> paths;
  ~WrittenFiles() {
    std::error_code ignored;
    for (const fs::path& path : paths) fs::remove(path, ignored);
  }
};

std::string write_catalogue(const std::vector<TestLevel>& levels) {
  nlohmann::json palette = nlohmann::json::array();
  for (const auto& p : kPalette)
    palette.push_back(
        {{"key", std::string(1, p.key)}, {"name", std::string(1, p.key)}, {"color", p.hex}});
  nlohmann::json list = nlohmann::json::array();
  int n = 0;
  for (const auto& level : levels)
    list.push_back({{"name", "Test " + std::to_string(++n)},
                    {"filling", level.filling},
                    {"bottles", level.bottles}});
  const nlohmann::json file = {
      {"format", "decant-levels 1"}, {"seed", 1}, {"palette", palette}, {"levels", list}};
  // The catalogue cache is keyed by path: every test catalogue gets a path of its own.
  static int counter = 0;
  const fs::path path =
      fs::temp_directory_path() / ("decant-board-test-" + std::to_string(::getpid()) + "-" +
                                   std::to_string(++counter) + ".json");
  std::ofstream(path) << file.dump();
  static WrittenFiles written;
  written.paths.push_back(path);
  return path.string();
}

// Drops every component of `type` from a screen's object tree, and the button
// bindings that call it (they would no longer load).
void drop_components(nlohmann::json& objects, const std::string& type) {
  for (auto& object : objects) {
    if (object.contains("components")) {
      auto& list = object["components"];
      for (auto it = list.begin(); it != list.end();)
        it = it->value("type", "") == type ? list.erase(it) : it + 1;
      for (auto& component : list) {
        if (component.value("type", "") != "Button" || !component.contains("fields") ||
            !component["fields"].contains("on_click"))
          continue;
        auto& bindings = component["fields"]["on_click"];
        for (auto it = bindings.begin(); it != bindings.end();)
          it = it->value("component", "") == type ? bindings.erase(it) : it + 1;
      }
    }
    if (object.contains("children")) drop_components(object["children"], type);
  }
}

}  // namespace

// An unknown key gives a default colour and reports no failure.
engine::Color test_colour(char key) {
  for (const auto& p : kPalette)
    if (p.key == key) return *engine::Color::parse(p.hex);
  return {};
}

void BoardTest::SetUp() {
  platform = std::make_unique<engine::ScopedPlatform>(doubles.view());
  // The real screen file carries every part of the game, not only the board.
  // Only the board: the features' hand-offs (the progression) are not connected here.
  host::register_game_components();
  backend_level_.reset();
  engine::RuntimeConfig config;
  config.data_dir = DECANT_DATA_DIR;
  runtime = std::make_unique<engine::Runtime>(config);
  runtime->make_current();
}

void BoardTest::TearDown() {
  runtime.reset();
  platform.reset();
}

void BoardTest::load(const std::vector<TestLevel>& levels, int level) {
  load_screen(write_catalogue(levels), level);
}

// An empty path makes load_screen() leave the screen's own catalogue setting alone.
void BoardTest::load_shipped(int level) {
  load_screen("", level);
}

void BoardTest::load_screen(const std::string& catalogue_file, int level) {
  doubles.prefs.set_int("levelvalue1", level);
  // Every load starts its board afresh, not where an earlier load of the level left it.
  doubles.prefs.delete_key("resumeBoard");
  std::ifstream in(fs::path(DECANT_DATA_DIR) / "screens" / "gameplay.json");
  nlohmann::json screen = nlohmann::json::parse(in);
  if (!catalogue_file.empty()) {
    for (auto& object : screen["objects"])
      if (object.value("name", "") == "Board")
        object["components"][0]["fields"]["catalogue_file"] = catalogue_file;
  }
  // Test boards are often dead by design; the notice over them would take the taps.
  drop_components(screen["objects"], "DeadEndNotice");
  const engine::Status loaded = runtime->load_screen_json(screen, "gameplay.json");
  ASSERT_TRUE(loaded.is_ok()) << loaded.error();
  ASSERT_NE(LevelContainer::instance, nullptr);
  // The screen's backend component has no client here: its level is the test's.
  if (backend_level_) {
    ASSERT_NE(Account::current, nullptr);
    Account::current->userLevel = *backend_level_;
  }
  // First frame: the bottles initialise; the layout has placed them after it.
  frames(1);
  runtime->step_seconds(0.2);
}

// A failed EXPECT does not stop the function; for an index out of range it is at() that throws.
Bottlecontroller& BoardTest::bottle(int index) const {
  auto all = bottles();
  EXPECT_LT(index, static_cast<int>(all.size()));
  return *all.at(static_cast<std::size_t>(index));
}

std::string BoardTest::stack(int index) const {
  const Bottlecontroller& b = bottle(index);
  std::string out;
  for (int i = 0; i < b.numberofcolorsinbottle(); ++i) {
    char key = '.';
    for (const auto& p : kPalette)
      if (test_colour(p.key) == b.bottlecolors()[static_cast<std::size_t>(i)]) key = p.key;
    out += key;
  }
  return out;
}

void BoardTest::mark_filled(const std::vector<int>& indices) {
  nlohmann::json saved = nlohmann::json::parse(board().board_session.to_json());
  for (int i : indices) saved["bottles"][bottle(i).session_index]["filled"] = true;
  puzzle::BoardSession marked;
  std::string error;
  ASSERT_TRUE(puzzle::BoardSession::from_json(saved.dump(), marked, error)) << error;
  board().board_session = marked;
  board().animator().show_session();
}

void BoardTest::tap_world(engine::Vec2 world) {
  const engine::Camera* camera = engine::Camera::main();
  ASSERT_NE(camera, nullptr);
  // Input takes screen positions, so the point is converted through the main camera, and the frame
  // that follows processes the tap.
  runtime->input().feed_tap(camera->world_to_screen(engine::Vec3(world)));
  frames(1);
}

void BoardTest::tap_bottle(int index) {
  const Bottlecontroller& b = bottle(index);
  const auto* area = dynamic_cast<const engine::BoxCollider2D*>(b.tap_area());
  ASSERT_NE(area, nullptr);
  // Passing the collider's offset through the bottle's world matrix aims at the middle of the tap
  // area wherever the bottle currently stands.
  tap_world(b.object().world_matrix().apply(area->offset));
}

// The limit is in game seconds from now. Returns true at once if no bottle is pouring or awaiting
// layers, and false if one still is when time runs out.
bool BoardTest::settle(double seconds) {
  const double until = runtime->time().time + seconds;
  auto running = [&] {
    for (auto* b : bottles())
      if (b->is_pouring() || b->incoming_layers() > 0) return true;
    return false;
  };
  while (running() && runtime->time().time < until) frames(1);
  return !running();
}

engine::RecordingAudioSource& BoardTest::sound_source() const {
  return *doubles.audio.source("SoundSource");
}
engine::RecordingAudioSource& BoardTest::music_source() const {
  return *doubles.audio.source("MusicSource");
}

}  // namespace decant::testing
