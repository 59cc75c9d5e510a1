// The event bus and the scheduler inside a real runtime, with the device clock moved in
// step with the frames (and alone, for a suspension).
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "engine/log.h"
#include "engine/platform/platform.h"
#include "engine/runtime.h"
#include "services/EventBusManager.h"
#include "services/SchedulerManager.h"
#include "services/services_components.h"

using decant::EventBusManager;
using decant::EvtType;
using decant::SchedulerManager;

namespace {

// Builds a screen with at most one object: "SchedulerManager" gives an object
// "SchedulerManagerHolder" carrying that component, and an empty name gives a screen without
// objects.
nlohmann::json screen_with(const std::string& name, const std::string& component) {
  nlohmann::json objects = nlohmann::json::array();
  if (!component.empty())
    objects.push_back({{"name", component + "Holder"}, {"components", {{{"type", component}}}}});
  return {{"name", name}, {"objects", objects}};
}

// Drives two clocks, the runtime's game time and the device clock of the doubles. play() moves
// both together; advancing only the device clock imitates a suspension, and a time scale of zero
// holds game time while the device clock runs.
class Timing : public ::testing::Test {
 protected:
  Timing() {
    decant::register_services_components();
    // The list is static and outlives a test; it may not exist yet, hence the check. Left-over
    // actions would hold references to local variables of a test that has ended.
    if (SchedulerManager::S_schedulerEventsList) SchedulerManager::S_schedulerEventsList->clear();
    runtime.make_current();
  }

  void load(const std::string& name, const std::string& component) {
    ASSERT_TRUE(runtime.load_screen_json(screen_with(name, component), name));
  }

  // Frames of game time, the device clock following the real time of each frame.
  void play(double seconds) {
    // Adding 0.5 rounds to the nearest frame. A quotient of 239.99 caused by floating point gives
    // 240 frames, where plain truncation would lose one.
    int frames = static_cast<int>(seconds / engine::Time::kFixedStep + 0.5);
    for (int i = 0; i < frames; ++i) {
      // The clock moves before the step, so the frame already sees the new device time.
      doubles.clock.advance_seconds(engine::Time::kFixedStep);
      runtime.step();
    }
  }

  engine::PlatformDoubles doubles;
  engine::ScopedPlatform use{doubles.view()};
  engine::Runtime runtime;
};

}  // namespace

TEST_F(Timing, OneShotRunsOnceAtOrAfterItsIntervalAndIsRemoved) {
  load("Menu", "SchedulerManager");
  ASSERT_NE(SchedulerManager::instance, nullptr);
  int runs = 0;
  SchedulerManager::instance->addNewEvent([&] { ++runs; }, 5.0, false);
  // Passes come about a second apart, so an action due at 5 s may run up to one pass later. At 4.8
  // s it must not have run; at 6.2 s in total it must have.
  play(4.8);
  EXPECT_EQ(runs, 0);
  play(1.4);
  EXPECT_EQ(runs, 1);
  EXPECT_TRUE(SchedulerManager::S_schedulerEventsList->empty());
  play(10);
  EXPECT_EQ(runs, 1);
}

TEST_F(Timing, ZeroIntervalRunsOncePerPassAndTimeScaleZeroStopsPasses) {
  load("Menu", "SchedulerManager");
  int runs = 0;
  SchedulerManager::instance->addNewEvent([&] { ++runs; }, 0.0, true);
  play(10.5);
  // About ten passes fit into 10.5 s; one more or less is allowed for where the first pass falls.
  EXPECT_GE(runs, 9);
  EXPECT_LE(runs, 11);
  int before = runs;
  play(1.0);
  EXPECT_EQ(runs, before + 1);

  runtime.set_time_scale(0);
  before = runs;
  play(30);  // the device clock runs on; the one-second wait does not
  EXPECT_EQ(runs, before);
  runtime.set_time_scale(1);
  play(1.0);
  EXPECT_EQ(runs, before + 1);
}

TEST_F(Timing, AfterASuspensionADueActionRunsOnceAndCountsFromThen) {
  load("Menu", "SchedulerManager");
  int runs = 0;
  SchedulerManager::instance->addNewEvent([&] { ++runs; }, 10.0, true);
  play(10.6);
  ASSERT_EQ(runs, 1);
  // Only the device clock jumps. Six intervals of 10 s go by, yet the next pass finds the entry
  // due and runs it once.
  doubles.clock.advance_seconds(60);  // the game was away; no frames ran
  play(1.0);
  EXPECT_EQ(runs, 2);  // once, not six times
  // The second run fell somewhere in the last 1.0 s, so now 8.5 to 9.5 s have passed since, less
  // than the interval. Another 2.0 s makes it 10.5 to 11.5 s, and the third run is due.
  play(8.5);
  EXPECT_EQ(runs, 2);
  play(2.0);
  EXPECT_EQ(runs, 3);
}

TEST_F(Timing, EntriesAddedDuringAPassRunInThatPass) {
  load("Menu", "SchedulerManager");
  std::vector<std::string> order;
  // The action adds an entry while the list is being worked through, so a pass has to cope with
  // the list growing under it. Working on a copy taken at the start would leave "added" for the
  // next pass, beyond the 1.1 s played.
  SchedulerManager::instance->addNewEvent(
      [&] {
        order.push_back("first");
        SchedulerManager::instance->addNewEvent([&] { order.push_back("added"); }, 0.0, false);
      },
      0.0, false);
  play(1.1);
  EXPECT_EQ(order, (std::vector<std::string>{"first", "added"}));
  EXPECT_TRUE(SchedulerManager::S_schedulerEventsList->empty());
}

TEST_F(Timing, ALaterSchedulerDestroysItselfAndTheFirstKeepsRunning) {
  load("Menu", "SchedulerManager");
  SchedulerManager* first = SchedulerManager::instance;
  // The screen named this object SchedulerManagerHolder, so the name checked here does not come
  // from the screen data.
  EXPECT_EQ(first->object().name(), "SchedulerManager");
  int runs = 0;
  first->addNewEvent([&] { ++runs; }, 0.0, true);
  load("Gameplay", "SchedulerManager");  // a second scheduler in the next screen
  play(0.1);
  EXPECT_EQ(SchedulerManager::instance, first);
  int schedulers = 0;
  runtime.for_each_object([&](engine::Object& o) {
    // Destroyed objects may still be visited, so they are left out of the count.
    if (!o.destroyed() && o.get_component<SchedulerManager>()) ++schedulers;
  });
  EXPECT_EQ(schedulers, 1);
  int before = runs;
  play(3.0);
  // Three seconds allow about three passes. Asking for two is enough to show that the action
  // survived the screen change and the second scheduler.
  EXPECT_GE(runs, before + 2);
}

TEST_F(Timing, BusIsFoundInTheScreenAndSurvivesLoads) {
  load("Menu", "");
  engine::log::clear_recent();
  // The log was cleared after the load, so the two lines expected below belong to this lookup and
  // to the publish that follows.
  EXPECT_EQ(EventBusManager::instance(), nullptr);
  EventBusManager::publishEvent(EvtType::VideoAdLoaded);  // nothing beyond the error line
  auto lines = engine::log::take_recent();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0].level, engine::log::Level::error);

  load("Menu", "EventBusManager");
  EventBusManager* bus = EventBusManager::instance();
  ASSERT_NE(bus, nullptr);
  std::vector<int> calls;
  // Indexing creates the entry on first use. Handlers run in the order they were added, which the
  // list {1, 2} checks.
  bus->eventDictionary[EvtType::VideoAdLoaded].push_back([&] { calls.push_back(1); });
  bus->eventDictionary[EvtType::VideoAdLoaded].push_back([&] { calls.push_back(2); });
  // This screen has no bus of its own, so the same pointer afterwards means that the first bus
  // outlived its screen.
  load("Gameplay", "");
  play(0.1);
  EXPECT_EQ(EventBusManager::instance(), bus);
  EventBusManager::publishEvent(EvtType::VideoAdLoaded);
  EXPECT_EQ(calls, (std::vector<int>{1, 2}));

  bus->eventDictionary.clear();
  engine::log::clear_recent();
  EventBusManager::publishEvent(EvtType::VideoAdLoaded);  // no entry: nothing, no error
  EXPECT_TRUE(engine::log::take_recent().empty());
}
