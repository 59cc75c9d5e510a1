// The reward screen fixture: real templates, doubles, a recording backend.
#include "rewards_fixture.h"

#include <nlohmann/json.hpp>

#include "engine/button.h"
#include "engine/object.h"
#include "engine/text.h"
#include "host/game_start.h"
#include "rewards/reward_panels.h"
#include "services/PlayfabManager.h"

namespace rewards_test {

// The platform doubles are installed and the component types registered before the runtime is made
// and a screen is loaded, so the screen's components find both.
void RewardsScreen::SetUp() {
  platform = std::make_unique<engine::ScopedPlatform>(doubles.view());
  host::register_game_components();
  engine::RuntimeConfig config;
  config.data_dir = DECANT_DATA_DIR;
  runtime = std::make_unique<engine::Runtime>(config);
  runtime->make_current();
  client.logged_in_flag = true;
  // Both handlers are global and capture this fixture, so TearDown has to clear them before the
  // fixture goes away.
  decant::rewards::set_attribution_handler([this](const std::string& e) { events.push_back(e); });
  decant::rewards::set_rewarded_handler(
      [this](decant::RewardedPurpose p) { rewarded.push_back(static_cast<int>(p)); });
}

void RewardsScreen::TearDown() {
  decant::rewards::set_attribution_handler({});
  decant::rewards::set_rewarded_handler({});
  // The runtime goes before the platform it was built on, the reverse of SetUp.
  runtime.reset();
  platform.reset();
}

// Builds a screen in memory with a Backend object and a 1080 by 1920 canvas holding one child per
// template. Tests that depend on the gameplay screen pass its build index.
void RewardsScreen::load(const std::vector<std::string>& templates, int build_index) {
  nlohmann::json children = nlohmann::json::array();
  for (const auto& t : templates)
    children.push_back({{"template", t}, {"rect", {{"anchored_position", {0, 0}}}}});
  nlohmann::json screen = {{"name", "RewardsTest"},
                           {"build_index", build_index},
                           {"objects",
                            {{{"name", "Backend"}, {"components", {{{"type", "PlayfabManager"}}}}},
                             {{"name", "Canvas"},
                              {"rect", {{"size", {1080, 1920}}}},
                              {"components", {{{"type", "Canvas"}}}},
                              {"children", children}}}}};
  auto status = runtime->load_screen_json(screen, "rewards test screen");
  ASSERT_TRUE(status.is_ok()) << status.error();
  ASSERT_NE(decant::PlayfabManager::instance, nullptr);
  // The recording client is put in before the first frames are stepped, so requests made during
  // those frames are recorded too.
  decant::PlayfabManager::instance->use_client(&client);
  runtime->step_frames(2);
}

engine::Object* RewardsScreen::find(const std::string& path) const {
  return runtime->find("Canvas/" + path);
}

// A missing object fails the test here, while an object without a text component gives "<no
// text>", which the caller's comparison then reports.
std::string RewardsScreen::text_of(const std::string& path) const {
  engine::Object* o = find(path);
  EXPECT_NE(o, nullptr) << path;
  auto* t = o ? o->get_component<engine::Text>() : nullptr;
  return t ? t->text : "<no text>";
}

// A missing object or button also gives false, so a wrong path looks the same as a disabled
// button.
bool RewardsScreen::usable(const std::string& path) const {
  engine::Object* o = find(path);
  auto* b = o ? o->get_component<engine::Button>() : nullptr;
  return b && b->usable();
}

// Clicks the button directly rather than through screen input, but insists that it is usable
// first. One frame follows, so the effects can be checked on return.
void RewardsScreen::tap(const std::string& path) {
  engine::Object* o = find(path);
  ASSERT_NE(o, nullptr) << path;
  auto* b = o->get_component<engine::Button>();
  ASSERT_NE(b, nullptr) << path;
  ASSERT_TRUE(b->usable()) << path << " is not usable";
  b->click();
  runtime->step_frames(1);
}

// Amounts stay in the order the requests were sent, so a test can compare the whole sequence.
std::vector<int> RewardsScreen::amounts(const std::string& kind) const {
  std::vector<int> out;
  for (const auto& r : client.requests)
    if (r.kind == kind) out.push_back(r.amount);
  return out;
}

}  // namespace rewards_test
