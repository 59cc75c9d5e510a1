// The real game in-process for picture tests: the start-up host on the shipped data,
// the headless driver for scripts, and a full-size software canvas that watches every
// frame for confetti the way the window does.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "driver/driver.h"
#include "engine/camera.h"
#include "engine/object.h"
#include "engine/runtime.h"
#include "host/game_host.h"
#include "puzzle/Bottlecontroller.h"
#include "render/confetti.h"
#include "render/screenshot.h"

namespace render_test {

inline const std::filesystem::path kGameData = DECANT_DATA_DIR;

// Red, green and blue of 0xAARRGGBB, as ints.
struct Rgb {
  int r = 0, g = 0, b = 0;
};
inline Rgb rgb_of(std::uint32_t p) {
  return {static_cast<int>((p >> 16) & 0xFF), static_cast<int>((p >> 8) & 0xFF),
          static_cast<int>(p & 0xFF)};
}
inline Rgb rgb_of(const engine::Color& c) {
  auto b = [](float v) { return static_cast<int>(std::clamp(v, 0.0f, 1.0f) * 255.0f + 0.5f); };
  return {b(c.r), b(c.g), b(c.b)};
}
inline int distance(Rgb a, Rgb b) {
  return std::abs(a.r - b.r) + std::abs(a.g - b.g) + std::abs(a.b - b.b);
}

class GameScreen : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    // A parameterised test's name holds a slash: one folder, not a folder in a folder.
    std::string name = info->name();
    std::replace(name.begin(), name.end(), '/', '-');
    data_dir_ = std::filesystem::temp_directory_path() /
                ("decant-render-game-" + std::to_string(::getpid()) + "-" + name);
    std::filesystem::remove_all(data_dir_);
    host::HostOptions options;
    options.data_dir = data_dir_;
    options.game_data_dir = kGameData;
    options.headless = true;
    options.seed = 11;
    ASSERT_TRUE(host_->start(options)) << host_->error();
    canvas_ = std::make_unique<render::SoftwareCanvas>(1080, 1920, kGameData / "art");
    ASSERT_TRUE(canvas_->ok());
  }
  void TearDown() override {
    canvas_.reset();
    stepper_.reset();
  }
  // The game's preference store may still be writing its file when a test ends,
  // so its folder goes only once the game is gone.
  ~GameScreen() override {
    host_.reset();
    std::error_code ignored;
    std::filesystem::remove_all(data_dir_, ignored);
  }

  engine::Runtime& runtime() { return host_->runtime(); }

  // Runs a script; frames it steps are shown to the confetti watcher one by one.
  void run(const std::string& script) {
    std::istringstream lines(script);
    std::string line;
    while (std::getline(lines, line)) {
      std::ostringstream out, err;
      driver::Driver driver(*host_, out, err);
      std::istringstream words(line);
      std::string command;
      words >> command;
      if (command == "frames" || command == "wait") {
        double amount = 0;
        words >> amount;
        const long long frames = command == "frames"
                                     ? static_cast<long long>(amount)
                                     : static_cast<long long>(std::ceil(amount * 60 - 1e-9));
        for (long long i = 0; i < frames; ++i) frame();
        continue;
      }
      ASSERT_EQ(driver.run_script(line + "\n"), driver::kScriptOk) << line << ": " << err.str();
    }
  }
  // One driver steps every frame: it carries the device clock's fraction of a
  // millisecond from frame to frame, so the clock keeps pace with game time.
  void frame() {
    if (!stepper_) stepper_ = std::make_unique<driver::Driver>(*host_, stepper_out_, stepper_err_);
    stepper_->step_frames(1);
    confetti_.observe(runtime().draw_list(), runtime().time().time);
  }
  void draw() { canvas_->draw(runtime().draw_list(), confetti_, runtime().time().time); }
  void draw(const engine::DrawList& list) { canvas_->draw(list); }
  // With DECANT_TEST_PICTURES set to a folder, the last drawn frame is kept there to look at.
  void keep_picture(const std::string& name) const {
    if (const char* dir = std::getenv("DECANT_TEST_PICTURES")) {
      EXPECT_TRUE(canvas_->save_png(std::filesystem::path(dir) / (name + ".png")));
    }
  }
  std::uint32_t pixel(engine::Vec2 p) const {
    return canvas_->pixel(static_cast<int>(std::floor(p.x)), static_cast<int>(std::floor(p.y)));
  }
  // Per-channel median of a small block, so a one-pixel line on the glass does not count.
  Rgb median_around(engine::Vec2 p, int half_w = 2, int half_h = 4) const {
    std::vector<int> r, g, b;
    for (int dy = -half_h; dy <= half_h; ++dy)
      for (int dx = -half_w; dx <= half_w; ++dx) {
        const Rgb c = rgb_of(pixel({p.x + dx, p.y + dy}));
        r.push_back(c.r);
        g.push_back(c.g);
        b.push_back(c.b);
      }
    auto mid = [](std::vector<int>& v) {
      std::nth_element(v.begin(), v.begin() + v.size() / 2, v.end());
      return v[v.size() / 2];
    };
    return {mid(r), mid(g), mid(b)};
  }

  // Every bottle on the board, in tree order.
  std::vector<decant::Bottlecontroller*> bottles() const {
    std::vector<decant::Bottlecontroller*> out;
    host_runtime().for_each_object([&](engine::Object& o) {
      if (!o.active_in_hierarchy()) return;
      if (auto* b = o.get_component<decant::Bottlecontroller>()) out.push_back(b);
    });
    return out;
  }
  engine::Runtime& host_runtime() const { return host_->runtime(); }

  // The liquid's inner span of a skin, in its picture's pixels from the centre (y up).
  static std::pair<float, float> liquid_span(int skin) {
    std::ifstream f(kGameData / "art/manifest.json");
    const nlohmann::json m = nlohmann::json::parse(f);
    for (const auto& s : m["sprites"])
      if (s["name"] == "bottle_skin_" + std::to_string(skin))
        return {s["liquid"]["bottom"].get<float>(), s["liquid"]["top"].get<float>()};
    ADD_FAILURE() << "no skin " << skin << " in the manifest";
    return {0, 0};
  }
  // A point of a bottle's liquid picture (pixels from its centre, y up) on the screen.
  static engine::Vec2 on_screen(const decant::Bottlecontroller& b, engine::Vec2 picture_px) {
    const engine::Object& liquid = b.bottlemaskobject->object();
    const engine::Vec2 world =
        liquid.world_matrix().apply({picture_px.x / 100.0f, picture_px.y / 100.0f});
    return engine::Camera::main()->world_to_screen({world.x, world.y, 0});
  }

  std::filesystem::path data_dir_;
  std::ostringstream stepper_out_, stepper_err_;
  std::unique_ptr<driver::Driver> stepper_;
  std::unique_ptr<host::GameHost> host_ = std::make_unique<host::GameHost>();
  std::unique_ptr<render::SoftwareCanvas> canvas_;
  render::ConfettiBursts confetti_;
};

}  // namespace render_test
