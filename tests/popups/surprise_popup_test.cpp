// The surprise pop-up in a real runtime: the backend time request as the gate, the
// device-clock test, the cooldown after a close, the offer, and the claim through a
// rewarded advertisement. The device clock follows game time unless a test moves it.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <nlohmann/json.hpp>
#include <set>

#include "engine/button.h"
#include "engine/log.h"
#include "engine/object.h"
#include "engine/platform/platform.h"
#include "engine/random.h"
#include "engine/runtime.h"
#include "engine/text.h"
#include "rewards/ADS_Rewarded.h"
#include "services/PlayfabManager.h"
#include "services/PopUpsManager.h"
#include "services/SurprisePopUpController.h"
#include "services/services_components.h"
#include "shared/ads/mediation.h"
#include "shared/board_events.h"
#include "time_backend.h"

namespace {

using decant::PopUpsManager;
using popups_test::TimeBackend;

// A mediation client whose rewarded unit is ready or not, as the test says.
class FakeMediation final : public decant::ads::MediationClient {
 public:
  bool ready = false;
  // Counts the calls and nothing more: no display or reward follows by itself, so a test emits
  // those signals on `rewarded` by hand.
  int shows = 0;
  void set_sdk_key(const std::string&) override {}
  void set_user_id(const std::string&) override {}
  void initialize() override {}
  bool is_initialized() const override { return true; }
  void load_rewarded(const std::string&) override {}
  bool is_rewarded_ready(const std::string&) const override { return ready; }
  void show_rewarded(const std::string&) override { ++shows; }
  void load_interstitial(const std::string&) override {}
  bool is_interstitial_ready(const std::string&) const override { return false; }
  void show_interstitial(const std::string&) override {}
  void create_banner(const std::string&, decant::ads::BannerPosition) override {}
  void set_banner_background_color(const std::string&, engine::Color) override {}
  void show_banner(const std::string&) override {}
  void hide_banner(const std::string&) override {}
};

// Matches by level and by the start of the message, so an empty prefix counts every line of that
// level.
int count_lines(const std::vector<engine::log::Line>& lines, engine::log::Level level,
                const std::string& prefix) {
  int n = 0;
  for (const auto& line : lines) n += line.level == level && line.message.starts_with(prefix);
  return n;
}

// Runs the pop-up on clocks the test owns. A test must load a screen before it uses `manager`,
// since load() is what sets it and hands it the backend.
class SurprisePopUpTest : public ::testing::Test {
 protected:
  // `origin` is read once, before any frame moves the device clock, and the log is cleared so that
  // lines left by an earlier test are not counted.
  SurprisePopUpTest() : runtime(engine::RuntimeConfig{DECANT_DATA_DIR}) {
    decant::register_services_components();
    runtime.make_current();
    origin = doubles.clock.utc_now();
    backend.set_clock([this] { return runtime.time().time; });
    engine::log::clear_recent();
  }

  // The shipped template, as a screen places it.
  void load_template() {
    load({{"name", "Test"}, {"objects", {{{"template", "surprise_popup"}}}}});
  }
  // Looks the manager up again after each load, as one test loads twice. A failed ASSERT here
  // leaves load() alone, not the test that called it.
  void load(const nlohmann::json& screen) {
    ASSERT_TRUE(runtime.load_screen_json(screen, "test screen"));
    manager = PopUpsManager::instance;
    ASSERT_NE(manager, nullptr);
    manager->use_client(&backend);
  }

  // One frame; the device clock stands at the frame's game time plus any jump.
  void frame() {
    // The clock is set to the time the coming step will reach, not the one it starts from, so code
    // run inside the step sees device and game time agree. A `jump` of 3600 moves the device clock
    // an hour ahead and leaves game time alone.
    const double next = runtime.time().time + engine::Time::kFixedStep;
    doubles.clock.set_utc(origin + std::chrono::milliseconds(std::llround((next + jump) * 1000)));
    runtime.step();
    // Comes after the step, so a request made during it with no delay is answered before the next
    // frame.
    backend.deliver_due(runtime.time().time);
  }
  // Stops at the first frame at or past the target, so it can overshoot by part of a step. The
  // tests therefore look a little to either side of a check, as at 6.95 and 7.05.
  void play_until(double game_time) {
    while (runtime.time().time < game_time) frame();
  }
  engine::Object* panel() const { return runtime.find("SurprisePopUp/Panel"); }
  void tap(const std::string& path) {
    engine::Object* o = runtime.find(path);
    ASSERT_NE(o, nullptr) << path;
    o->get_component<engine::Button>()->click();
  }
  std::string offer_text() const {
    return runtime.find("SurprisePopUp/Panel/Box/RewardText")->get_component<engine::Text>()->text;
  }

  // Members are built in this order and destroyed in reverse: view() needs the doubles to exist,
  // and both the doubles and the scoped platform outlive the runtime.
  engine::PlatformDoubles doubles;
  engine::ScopedPlatform use{doubles.view()};
  engine::Runtime runtime;
  engine::TimePoint origin;
  double jump = 0;  // seconds the device clock was moved by hand
  TimeBackend backend;
  PopUpsManager* manager = nullptr;
};

TEST_F(SurprisePopUpTest, FirstCheckAfterSevenSecondsShowsTheOfferAndSlidesThePanelIn) {
  load_template();
  EXPECT_EQ(panel()->local_position().x, 5600);
  play_until(6.95);
  EXPECT_EQ(backend.time_requests, 0);
  EXPECT_FALSE(manager->isSurprisePopped);

  play_until(7.05);
  // With no reply delay the answer arrives in the frame that asked, so the offer is already out
  // here.
  EXPECT_EQ(backend.time_requests, 1);
  ASSERT_TRUE(manager->isSurprisePopped);
  EXPECT_GE(manager->surprisePopUpReward, 170);
  EXPECT_LE(manager->surprisePopUpReward, 219);
  EXPECT_EQ(offer_text(), "+ " + std::to_string(manager->surprisePopUpReward));
  const auto lines = engine::log::take_recent();
  EXPECT_EQ(count_lines(lines, engine::log::Level::warning, "Time manipulation"), 0);

  play_until(8.2);
  EXPECT_FLOAT_EQ(panel()->local_position().x, 0);
  // While the panel is out the checks send nothing.
  play_until(22);
  // Checks came round at 14 and 21 in this stretch, and the count is still the one request of 7.
  EXPECT_EQ(backend.time_requests, 1);
}

TEST_F(SurprisePopUpTest, LateReplyIsTakenForAMovedClockAndAnEquallyLateNextOneShows) {
  load_template();
  // The request made at 7 is answered at 8.5, so 8.4 and 8.6 stand just before and just after the
  // reply.
  backend.reply_delay = 1.5;
  play_until(8.4);
  EXPECT_EQ(backend.time_requests, 1);
  EXPECT_EQ(count_lines(engine::log::take_recent(), engine::log::Level::warning, ""), 0);
  play_until(8.6);
  EXPECT_FALSE(manager->isSurprisePopped);
  EXPECT_EQ(count_lines(engine::log::take_recent(), engine::log::Level::warning,
                        "Time manipulation detected!"),
            1);

  // The request made at 14 is answered at 15.5, seven seconds after the first reply: the same
  // lateness on both sides cancels out.
  play_until(15.6);
  EXPECT_EQ(backend.time_requests, 2);
  EXPECT_TRUE(manager->isSurprisePopped);
  // take_recent() hands each line over once. The warning counted above is gone, so 0 means that
  // nothing new was written.
  EXPECT_EQ(count_lines(engine::log::take_recent(), engine::log::Level::warning, ""), 0);
}

TEST_F(SurprisePopUpTest, ClockSetForwardAnHourSuppressesOneCheckThenTheOfferShows) {
  load_template();
  play_until(3);
  // The jump stays in place. The reply at 7 finds the device clock 3607 s past the origin, but the
  // one at 14 comes 7 s later on the same shifted clock, so only one check is lost.
  jump = 3600;
  play_until(7.05);
  EXPECT_FALSE(manager->isSurprisePopped);
  EXPECT_EQ(count_lines(engine::log::take_recent(), engine::log::Level::warning,
                        "Time manipulation detected!"),
            1);
  play_until(14.05);
  EXPECT_TRUE(manager->isSurprisePopped);
  EXPECT_EQ(count_lines(engine::log::take_recent(), engine::log::Level::warning, ""), 0);
}

TEST_F(SurprisePopUpTest, AfterACloseTheNextCheckIsTooEarlyAndTheOneAfterShows) {
  load_template();
  play_until(7.05);
  ASSERT_TRUE(manager->isSurprisePopped);
  play_until(20);
  tap("SurprisePopUp/Panel/Box/BackButton");
  EXPECT_FALSE(manager->isSurprisePopped);
  // The check at 21 does ask the backend, but the close at 20 is only 1 s old. The extra 0.2 s
  // gives the panel time to finish sliding out.
  play_until(21.2);
  EXPECT_EQ(backend.time_requests, 2);
  EXPECT_FALSE(manager->isSurprisePopped);
  EXPECT_FLOAT_EQ(panel()->local_position().x, 5600);
  // The check at 14 sent nothing, so the replies of 7 and 21 lie 14 s apart. That gap must not
  // pass for a moved clock.
  EXPECT_EQ(count_lines(engine::log::take_recent(), engine::log::Level::warning, ""), 0);

  play_until(27.95);
  EXPECT_FALSE(manager->isSurprisePopped);
  // At 28 the close is 8 s old, which is long enough.
  play_until(28.05);
  EXPECT_EQ(backend.time_requests, 3);
  EXPECT_TRUE(manager->isSurprisePopped);
}

TEST_F(SurprisePopUpTest, FailedReplyIsLoggedThenTheGapCountsAsAMovedClockOnce) {
  load_template();
  backend.fail_next = true;
  play_until(7.05);
  EXPECT_FALSE(manager->isSurprisePopped);
  EXPECT_EQ(count_lines(engine::log::take_recent(), engine::log::Level::error,
                        "Failed to fetch server time: backend unreachable"),
            1);
  // With the reply of 7 failed, this one comes 14 s after the start instead of 7, which looks like
  // a moved clock. At 21 the gap is 7 s again.
  play_until(14.05);
  EXPECT_FALSE(manager->isSurprisePopped);
  EXPECT_EQ(count_lines(engine::log::take_recent(), engine::log::Level::warning,
                        "Time manipulation detected!"),
            1);
  play_until(21.05);
  EXPECT_TRUE(manager->isSurprisePopped);
}

TEST_F(SurprisePopUpTest, NotLoggedInSendsNothingAndWritesNothing) {
  // Set before the load, so even the first check finds no login. The 30 s span the checks at 7,
  // 14, 21 and 28.
  backend.logged_in_flag = false;
  load_template();
  play_until(30);
  EXPECT_EQ(backend.time_requests, 0);
  EXPECT_FALSE(manager->isSurprisePopped);
  const auto lines = engine::log::take_recent();
  EXPECT_EQ(count_lines(lines, engine::log::Level::warning, ""), 0);
  EXPECT_EQ(count_lines(lines, engine::log::Level::error, ""), 0);
}

TEST_F(SurprisePopUpTest, OffersStayWithin170And219AndReachBothEnds) {
  // The fixed seed makes the draws repeatable: the test wants all 50 values within 600 offers,
  // which an unseeded run could on rare occasions miss.
  engine::random::seed(20240607);
  // A bare screen with the interval and the cooldown cut to 1 s, so that hundreds of offers fit in
  // a short run.
  load({{"name", "Test"},
        {"objects",
         {{{"name", "Manager"},
           {"components",
            {{{"type", "PopUpsManager"},
              {"fields",
               {{"surprisePopUpTime", 1},
                {"cooldownDuration", 1},
                {"surprisePopUp", "Manager/Panel"},
                {"surprisePopUpRewardText", "Manager/Panel/Label"}}}}}},
           {"children",
            {{{"name", "Panel"},
              {"components", {{{"type", "SurprisePopUpController"}}}},
              {"children", {{{"name", "Label"}, {"components", {{{"type", "Text"}}}}}}}}}}}}}});
  auto* controller =
      runtime.find("Manager/Panel")->get_component<decant::SurprisePopUpController>();
  std::set<int> seen;
  for (int shown = 0; shown < 600; ++shown) {
    // The guard caps the wait at 600 frames, so an offer that never comes fails the ASSERT below
    // instead of looping forever.
    for (int guard = 0; !manager->isSurprisePopped && guard < 600; ++guard) frame();
    ASSERT_TRUE(manager->isSurprisePopped) << "offer " << shown;
    seen.insert(manager->surprisePopUpReward);
    // The close clears isSurprisePopped. Were it left set, the wait above would be skipped and the
    // same offer counted again.
    controller->OnBtnClick("Back");
  }
  EXPECT_EQ(*seen.begin(), 170);
  EXPECT_EQ(*seen.rbegin(), 219);
  // 219 - 170 + 1 = 50, so no value between the two ends is missing.
  EXPECT_EQ(seen.size(), 50u);
}

// The claim asks for an advertisement of the pop-up's purpose and closes at once;
// only a watched advertisement pays, and it pays the offer shown.
TEST_F(SurprisePopUpTest, ClaimClosesWhetherOrNotAnAdvertisementIsReady) {
  for (const bool ready : {false, true}) {
    SCOPED_TRACE(ready ? "advertisement ready" : "no advertisement");
    FakeMediation mediation;
    mediation.ready = ready;
    // Declared after `mediation`, so the scope ends before the client itself is destroyed.
    decant::ads::ScopedMediation use_mediation(mediation);
    // Empties the coins, the count and the queue of the first pass, and resets the clock too,
    // which is why it is set again. The object keeps its address, so pointers to it still hold.
    backend = TimeBackend{};
    backend.set_clock([this] { return runtime.time().time; });
    load_template();
    engine::Object* services = runtime.create_object("Services");
    services->add_component<decant::PlayfabManager>()->use_client(&backend);
    auto* ads = services->add_component<decant::ADS_Rewarded>();

    // Waits count from the current time, as both passes share one runtime.
    play_until(runtime.time().time + 7.05);
    ASSERT_TRUE(manager->isSurprisePopped);
    const int offer = manager->surprisePopUpReward;
    tap("SurprisePopUp/Panel/Box/ClaimButton");
    EXPECT_FALSE(manager->isSurprisePopped);
    EXPECT_EQ(ads->_adTypes, decant::AdTypes::SurprisePopUp);
    EXPECT_EQ(mediation.shows, ready ? 1 : 0);
    // A second tap while the panel leaves asks for nothing more.
    tap("SurprisePopUp/Panel/Box/ClaimButton");
    EXPECT_EQ(mediation.shows, ready ? 1 : 0);
    // The reward's own 10 lies outside the offer range, so the coins checked below can only be the
    // offer.
    if (ready)
      mediation.rewarded.received_reward("unit", decant::ads::Reward{"Coins", 10},
                                         decant::ads::AdInfo{});
    play_until(runtime.time().time + 1.2);
    EXPECT_FLOAT_EQ(panel()->local_position().x, 5600);
    EXPECT_EQ(backend.coins_added, ready ? std::vector<int32_t>{offer} : std::vector<int32_t>{});
    // The services go, and a frame runs, while `mediation` still exists; it ends with this pass.
    runtime.destroy(services);
    frame();
  }
}

// The offer never slides in over a pour or an advertisement: a check that finds its
// gap gone by lets it wait for the next. A video's end counts as a close, so the
// offer's interval starts again when the player is back from it.
TEST_F(SurprisePopUpTest, PoursAndAdvertisementsHoldTheOfferBackAndAVideoRestartsItsInterval) {
  FakeMediation mediation;
  decant::ads::ScopedMediation use_mediation(mediation);
  load_template();
  decant::board_events().pourStarted.emit();
  play_until(7.05);
  // A pour holds back the showing, not the request: the check at 7 still asks and gets its reply.
  EXPECT_EQ(backend.time_requests, 1);
  EXPECT_FALSE(manager->isSurprisePopped);
  decant::board_events().pourSettled.emit();
  play_until(14.05);
  ASSERT_TRUE(manager->isSurprisePopped);

  play_until(15);
  tap("SurprisePopUp/Panel/Box/BackButton");
  play_until(16);
  // These two signals alone make the video last from 16 to 25; show_rewarded() plays no part.
  mediation.rewarded.displayed("unit", decant::ads::AdInfo{});
  play_until(25);
  mediation.rewarded.hidden("unit", decant::ads::AdInfo{});
  // At 21 the video shows; at 28 the close is 13 s ago but the video's end only 3.
  play_until(28.05);
  EXPECT_FALSE(manager->isSurprisePopped);
  // By the check at 35 the video's end is 10 s back.
  play_until(35.05);
  EXPECT_TRUE(manager->isSurprisePopped);
  EXPECT_EQ(
      count_lines(engine::log::take_recent(), engine::log::Level::warning, "Time manipulation"), 0);
}

TEST_F(SurprisePopUpTest, SecondManagerRemovesItsOwnObject) {
  load_template();
  engine::Object* second = runtime.create_object("Second");
  second->add_component<PopUpsManager>();
  // The first manager keeps `instance` as soon as the second is added; the second's object is gone
  // after one frame.
  EXPECT_EQ(PopUpsManager::instance, manager);
  frame();
  EXPECT_EQ(runtime.find("Second"), nullptr);
  EXPECT_NE(runtime.find("SurprisePopUp"), nullptr);
}

}  // namespace
