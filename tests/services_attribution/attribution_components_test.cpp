// Tenjin_Manager, SingularManager and Main: coin and level milestones, event names,
// connecting on start and on return from the background.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "engine/log.h"
#include "engine/object.h"
#include "engine/platform/platform.h"
#include "engine/runtime.h"
#include "services/Main.h"
#include "services/SingularManager.h"
#include "services/Tenjin_Manager.h"
#include "services/coin_milestones.h"
#include "services/services_components.h"
#include "shared/attribution/attribution_client.h"

using decant::SingularManager;
using decant::Tenjin_Manager;
namespace attribution = decant::attribution;

namespace {

// Keeps event names in call order, counts the connects and remembers the last store. Ad revenue is
// dropped, as the tests below do not look at it.
struct Recorder : attribution::AttributionClient {
  std::vector<std::string> events;
  int connects = 0;
  attribution::AppStoreType store = attribution::AppStoreType::unspecified;
  void set_app_store(attribution::AppStoreType s) override { store = s; }
  void connect() override { ++connects; }
  void send_event(const std::string& name) override { events.push_back(name); }
  void send_ad_revenue(const attribution::AdRevenueRecord&) override {}
};

using Names = std::vector<std::string>;

class Attribution : public ::testing::Test {
 protected:
  Attribution() {
    decant::register_services_components();
    runtime.make_current();
    nlohmann::json screen = {
        {"name", "Menu"},
        {"objects",
         {{{"name", "Tenjin"}, {"components", {{{"type", "Tenjin_Manager"}}}}},
          {{"name", "Singular"}, {"components", {{{"type", "SingularManager"}}}}},
          {{"name", "Links"}, {"components", {{{"type", "Main"}}}}}}}};
    EXPECT_TRUE(runtime.load_screen_json(screen, "Menu"));
    runtime.step();
  }

  engine::PlatformDoubles doubles;
  engine::ScopedPlatform use{doubles.view()};
  Recorder first, second;
  attribution::ScopedClients clients{first, second};
  engine::Runtime runtime;
};

TEST_F(Attribution, CoinMilestonesAreSentOncePerBandAndNeverBelowAHigherOne) {
  struct Case {
    std::vector<int> balances;
    Names sent;
  };
  // A balance is judged by its whole thousands. 5999 gives 5 and sends nothing, while 6000 and
  // 6500 both give 6 and send one event. 7000 is no milestone, so it does not block the 6000 after
  // it, but 40000 does block 6100. 500999 still counts as 500, and 501000 no longer does.
  const Case cases[] = {
      {{5999, 6000, 6500}, {"6000_Coins_Achieved"}},
      {{7000, 6000}, {"6000_Coins_Achieved"}},
      {{40000, 6100}, {"40000_Coins_Achieved"}},
      {{100000}, {"100000_Coins_Achieved"}},
      {{500999}, {"500000_Coins_Achieved"}},
      {{500000, 500999}, {"500000_Coins_Achieved"}},
      {{501000, 999999}, {}},
      {{-5000, 0}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.balances.front());
    // This mark holds the highest milestone sent so far and suppresses those at or below it.
    // Without the reset, the 40000 row would silence later rows with lower milestones.
    Tenjin_Manager::instance->lastDebugPrintedFor = 0;  // a new run
    first.events.clear();
    for (int coins : c.balances) Tenjin_Manager::instance->TenjinCoinsEvents(coins);
    EXPECT_EQ(first.events, c.sent);
    // The current thousand follows each balance, up or down, even when no event is sent. Integer
    // division drops the rest, so 6500 leaves 6.
    EXPECT_EQ(Tenjin_Manager::currentThousand, c.balances.back() / 1000);
  }
  EXPECT_TRUE(second.events.empty());
}

TEST_F(Attribution, EveryCoinRefreshReachesTheMilestonesThroughTheBackendHook) {
  engine::log::clear_recent();
  // The call goes through the free function and not through the component, so this checks the link
  // between the two as well as the event and its log line.
  decant::report_coin_milestones(6000);
  EXPECT_EQ(first.events, (Names{"6000_Coins_Achieved"}));
  bool logged = false;
  for (const auto& l : engine::log::recent()) logged |= l.message == "6000_Coins_Achieved";
  EXPECT_TRUE(logged);
}

TEST_F(Attribution, LevelMilestonesGoToBothServices) {
  // One call informs both services, but the spelling differs: "Level" for the first and "level"
  // for the second. Reports on either side depend on the exact text, so the two must not be
  // unified.
  Tenjin_Manager::instance->LevelCompleteEvent(10);
  EXPECT_EQ(first.events, (Names{"Level_10_Complete"}));
  EXPECT_EQ(second.events, (Names{"level_10_complete"}));
  first.events.clear();
  second.events.clear();
  Tenjin_Manager::instance->LevelCompleteEvent(20);
  EXPECT_EQ(first.events, (Names{"Level_20_Complete"}));
  // Level 20 sends the second service an extra "Level_10" after its own event. Level 10 above
  // sends no such extra, so it cannot be a plain repeat of each level.
  EXPECT_EQ(second.events, (Names{"level_20_complete", "Level_10"}));

  first.events.clear();
  second.events.clear();
  Tenjin_Manager::instance->TenjinLevelEvent(7);
  EXPECT_EQ(first.events, (Names{"JumpedToLevel_7"}));
  EXPECT_EQ(second.events, (Names{"JumpedToLevel_7"}));
}

TEST_F(Attribution, SecondServiceEventNames) {
  ASSERT_NE(SingularManager::Instance, nullptr);
  // CustomEvent puts a prefix and a suffix around the given name, whereas SpinWheel sends its name
  // bare.
  SingularManager::Instance->CustomEvent("Achievement_3_Unlocked");
  // Level 20 yields two events, its own completion and then "level_10_tintlab"; level 5 yields its
  // completion alone.
  SingularManager::Instance->LevelCompleteEvent(20);
  SingularManager::Instance->LevelCompleteEvent(5);
  SingularManager::Instance->SpinWheel();
  EXPECT_EQ(second.events,
            (Names{"CustomEvent_Achievement_3_Unlocked_tintlab", "level_20_completed_tintlab",
                   "level_10_tintlab", "level_5_completed_tintlab", "SpinWheel"}));
  EXPECT_TRUE(first.events.empty());
}

TEST_F(Attribution, ConnectsOnStartAndOnReturnFromTheBackground) {
  // The one connect comes from the frame stepped in the constructor. Going to the background adds
  // none, and coming back adds exactly one.
  EXPECT_EQ(first.connects, 1);
  EXPECT_EQ(first.store, attribution::AppStoreType::googleplay);
  attribution::notify_app_paused(true);
  EXPECT_EQ(first.connects, 1);
  attribution::notify_app_paused(false);
  EXPECT_EQ(first.connects, 2);
}

TEST_F(Attribution, SingletonsAcrossScreenLoads) {
  Tenjin_Manager* tenjin = Tenjin_Manager::instance;
  SingularManager* singular = SingularManager::Instance;
  // A copy added to the same screen: the first Tenjin_Manager stays, the newest
  // SingularManager wins, the one it replaced goes, and the newest survives the next load.
  engine::Object* extra = runtime.create_object("TenjinAgain");
  extra->add_component<Tenjin_Manager>();
  engine::Object* newer = runtime.create_object("SingularAgain");
  auto* newest = newer->add_component<SingularManager>();
  runtime.step();
  EXPECT_EQ(Tenjin_Manager::instance, tenjin);
  EXPECT_EQ(runtime.find("TenjinAgain"), nullptr);
  EXPECT_EQ(SingularManager::Instance, newest);
  EXPECT_EQ(first.connects, 1) << "the removed copy never connects";

  ASSERT_TRUE(
      runtime.load_screen_json({{"name", "Next"}, {"objects", nlohmann::json::array()}}, "Next"));
  runtime.step();
  EXPECT_EQ(Tenjin_Manager::instance, nullptr)
      << "the first service's component stays with its screen";
  EXPECT_EQ(SingularManager::Instance, newest);
  EXPECT_EQ(runtime.find("Singular"), nullptr);
  EXPECT_NE(runtime.find("SingularAgain"), nullptr);
  (void)singular;

  // A screen that brings its own, loaded again and again, leaves one.
  const nlohmann::json with_one = {
      {"name", "WithOne"},
      {"objects", {{{"name", "Singular"}, {"components", {{{"type", "SingularManager"}}}}}}}};
  for (int load = 0; load < 5; ++load) {
    ASSERT_TRUE(runtime.load_screen_json(with_one, "WithOne"));
    runtime.step();
  }
  int kept = 0;
  for (engine::Object* o : runtime.top_level_objects())
    kept += o->name() == "Singular" || o->name() == "SingularAgain";
  EXPECT_EQ(kept, 1);
  ASSERT_NE(SingularManager::Instance, nullptr);
  EXPECT_EQ(SingularManager::Instance->object().name(), "Singular");
}

TEST_F(Attribution, DeepLinksReachMainAndNothingElse) {
  engine::Object* links = runtime.find("Links");
  ASSERT_NE(links, nullptr);
  // The payload is delivered directly, without a device. Main counts it once, and neither service
  // may turn it into an event.
  attribution::resolve_link(R"({"campaign":"spring"})");
  EXPECT_EQ(links->get_component<decant::Main>()->links_received(), 1);
  EXPECT_TRUE(first.events.empty());
  EXPECT_TRUE(second.events.empty());
}

}  // namespace
