// A headless game on the real screens with a fresh player directory, plus the
// handles the menu tests reach for: the driver, the objects, the backend mirrors.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>

#include "driver/driver.h"
#include "engine/image.h"
#include "engine/object.h"
#include "engine/platform/platform.h"
#include "engine/runtime.h"
#include "engine/text.h"
#include "services/PlayfabManager.h"
#include "shared/backend_client_factory.h"

class MenusTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    data_dir_ = std::filesystem::temp_directory_path() /
                (std::string("decant-menus-") + info->test_suite_name() + "-" + info->name());
    std::filesystem::remove_all(data_dir_);
    before_start();
    host::HostOptions options;
    options.data_dir = data_dir_;
    options.headless = true;
    options.seed = 11;
    ASSERT_TRUE(host_.start(options)) << host_.error();
  }
  // A test's own files in the player's folder, before the game starts.
  virtual void before_start() {}
  // The host's workers may still be writing; the folder goes when they are done.
  void TearDown() override {
    host_.flush();
    std::error_code ignored;
    std::filesystem::remove_all(data_dir_, ignored);
  }

  // Runs script lines; fails the test on any script error.
  void run(const std::string& script) {
    std::ostringstream out, err;
    driver::Driver driver(host_, out, err);
    ASSERT_EQ(driver.run_script(script), driver::kScriptOk) << err.str() << "\nin:\n" << script;
  }
  engine::Object* find(const std::string& path) { return host_.runtime().find(path); }
  std::string text_of(const std::string& path) {
    engine::Object* o = find(path);
    auto* t = o ? o->get_component<engine::Text>() : nullptr;
    return t ? t->text : "<no text at " + path + ">";
  }
  bool active(const std::string& path) {
    engine::Object* o = find(path);
    return o && o->active_in_hierarchy();
  }
  const std::string& screen() { return host_.runtime().screen_name(); }
  decant::PlayfabManager& backend() { return *decant::PlayfabManager::instance; }

  // Waits on the main menu until the login and its refreshes have come back.
  void wait_for_login() {
    for (int i = 0; i < 600 && !(decant::PlayfabManager::instance &&
                                 decant::PlayfabManager::instance->logged_in() &&
                                 decant::PlayfabManager::instance->userLevel > 0);
         ++i)
      run("frames 1\n");
    ASSERT_GT(backend().userLevel, 0) << "no login reply";
  }
  // Raises the backend level to `level` and logs in again so the mirror follows.
  void set_backend_level(int level) {
    wait_for_login();
    const int add = level - backend().userLevel;
    bool done = add <= 0;
    if (add > 0)
      decant::game_backend()->add_currency_once(
          {"LV", add, backend::new_idempotency_key(), "test_setup"},
          [&done](auto) { done = true; });
    for (int i = 0; i < 600 && !done; ++i) run("frames 1\n");
    ASSERT_TRUE(done);
    run("screen MainMenu\n");
    for (int i = 0; i < 600 && backend().userLevel != level; ++i) run("frames 1\n");
    ASSERT_EQ(backend().userLevel, level);
  }
  void answer_consent() {
    run("frames 2\n");
    if (active("ConsentCanvas/GDPR")) run("tap ConsentCanvas/GDPR/Box/Accept\nframes 2\n");
  }
  std::vector<std::string> one_shots() {
    auto* audio = host_.recording_audio();
    auto* source = audio ? audio->source("SoundSource") : nullptr;
    return source ? source->one_shots() : std::vector<std::string>{};
  }
  engine::Image* image(const std::string& path) {
    engine::Object* o = find(path);
    return o ? o->get_component<engine::Image>() : nullptr;
  }

  static constexpr const char* kGrid = "Canvas/Panel/Scroll/Content/";
  std::filesystem::path data_dir_;
  host::GameHost host_;
};
