// The authored backend object: one copy survives every screen load, later
// copies remove themselves, and every screen reaches the same instance.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "engine/runtime.h"
#include "fake_backend_client.h"
#include "services/PlayfabManager.h"
#include "services/donotdestroyonload.h"
#include "services/services_components.h"
#include "shared/backend_client_factory.h"

namespace {

using decant::PlayfabManager;

// The label's name carries the screen's name, so "MainMenu" gives "Panel/MainMenuLabel" and a test
// can tell from a path which screen is loaded. The backend object comes from the same template on
// each screen, which makes a second load bring a second copy.
nlohmann::json screen_with_backend(const char* name, int index) {
  return {{"name", name},
          {"build_index", index},
          {"objects",
           {{{"template", "backend"}},
            {{"name", "Panel"}, {"children", {{{"name", std::string(name) + "Label"}}}}}}}};
}

class SurvivingObjectTest : public ::testing::Test {
 protected:
  void SetUp() override {
    decant::register_services_components();
    runtime.make_current();
  }
  // The last test installs a client that is a local of the test body and is gone by now, so the
  // global pointer is cleared before the next test can reach it.
  void TearDown() override { decant::set_game_backend(nullptr); }

  engine::Runtime runtime{engine::RuntimeConfig{DECANT_DATA_DIR}};
};

TEST_F(SurvivingObjectTest, TheFirstCopySurvivesLoadsAndLaterCopiesRemoveThemselves) {
  ASSERT_TRUE(runtime.load_screen_json(screen_with_backend("MainMenu", 0), "menu"));
  runtime.step();
  PlayfabManager* first = PlayfabManager::instance;
  ASSERT_NE(first, nullptr);
  ASSERT_NE(decant::donotdestroyonload::d, nullptr);
  EXPECT_TRUE(first->object().kept_across_loads());
  first->userCoins = 321;  // a mirror the next screen must still see

  // This screen brings its own backend object, so the frames stepped next give the newcomer time
  // to remove itself before anything is counted.
  ASSERT_TRUE(runtime.load_screen_json(screen_with_backend("GamePlay", 2), "gameplay"));
  runtime.step_frames(2);
  EXPECT_EQ(PlayfabManager::instance, first);
  EXPECT_EQ(PlayfabManager::instance->userCoins, 321);
  // Comparing the instance pointer alone would miss a leftover copy, so the managers on all
  // objects are counted.
  int managers = 0;
  runtime.for_each_object([&](engine::Object& o) {
    if (o.get_component<PlayfabManager>()) ++managers;
  });
  EXPECT_EQ(managers, 1);
  // The plain panel is replaced by the load, which shows that survival belongs to the marked
  // object and not to the whole screen.
  EXPECT_NE(runtime.find("Panel/GamePlayLabel"), nullptr);
  EXPECT_EQ(runtime.find("Panel/MainMenuLabel"), nullptr);
}

TEST_F(SurvivingObjectTest, ChildrenOfTheHolderStayUnderIt) {
  engine::Object* holder = runtime.create_object("Holder");
  engine::Object* child = runtime.create_object("Child", holder);
  holder->add_component<decant::donotdestroyonload>();
  // Checked before any step, so the mark must take effect as the component is added. The child has
  // no such component and is kept only through its parent.
  EXPECT_TRUE(holder->kept_across_loads());
  EXPECT_TRUE(child->kept_across_loads());
  EXPECT_EQ(child->parent(), holder);

  engine::Object* later = runtime.create_object("Later");
  later->add_component<decant::donotdestroyonload>();
  runtime.step();
  EXPECT_EQ(runtime.find("Later"), nullptr);
  EXPECT_NE(runtime.find("Holder/Child"), nullptr);
}

TEST_F(SurvivingObjectTest, TheManagerUsesTheInstalledClientAndTheMenuLoginSendsNothingElse) {
  services_test::FakeBackendClient client;
  // Installed before the load, so the client is already in place when the manager is created.
  decant::set_game_backend(&client);
  ASSERT_TRUE(runtime.load_screen_json(screen_with_backend("MainMenu", 0), "menu"));
  runtime.step();
  ASSERT_NE(PlayfabManager::instance, nullptr);
  PlayfabManager::instance->Login();
  // The whole list is compared, so any further request sent by Login() would fail here.
  EXPECT_EQ(client.kinds(), std::vector<std::string>{"login"});
  EXPECT_EQ(PlayfabManager::instance->mirrors()["loggedIn"], false);
}

}  // namespace
