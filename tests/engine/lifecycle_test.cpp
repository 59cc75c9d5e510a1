// Lifecycle order, screen loads by name and index, objects kept across loads,
// destruction and routines stopped with their component.
#include <gtest/gtest.h>

#include "test_components.h"

using namespace engine;
using engine_test::events;
using engine_test::Recorder;

namespace {

// Checks callback order by stepping a Runtime frame by frame and comparing the log behind events()
// with an exact list. That log is shared between tests, so SetUp empties it, and a test clears it
// again before a stretch it wants to see alone. Screens arrive in two ways: load_screen_now swaps
// them before it returns, while load_screen queues the swap for the end of the next step().
// Routine tests count frames through an int that the coroutine raises.
class Lifecycle : public ::testing::Test {
 protected:
  // Runs after rt has been constructed, so entries left by an earlier test or by this construction
  // are gone before the body starts.
  void SetUp() override { events().clear(); }
  Runtime rt{engine_test::fixture_config()};
};

TEST_F(Lifecycle, OrderAcrossAScreenLoad) {
  ASSERT_TRUE(rt.load_screen_now("MainMenu")) << rt.last_load_error();
  // Awake and on_enable per component in tree order; the inactive object waits.
  EXPECT_EQ(events(),
            (std::vector<std::string>{"A:awake", "A:on_enable", "B:awake", "B:on_enable"}));
  events().clear();
  // The start callbacks wait for the first frame, by which time both components have already been
  // through awake and on_enable.
  rt.step();
  EXPECT_EQ(events(), (std::vector<std::string>{"A:start", "B:start"}));
  events().clear();

  // True means the request was accepted; the old screen stays until the step below.
  ASSERT_TRUE(rt.load_screen("LevelSelection"));
  rt.step();  // the load happens at the end of this frame
  // The old screen is torn down completely before the first awake of the new one. Disable and
  // destroy come as a pair per component, parent before child, not as two passes over the tree.
  EXPECT_EQ(events(),
            (std::vector<std::string>{"A:on_disable", "A:on_destroy", "B:on_disable",
                                      "B:on_destroy", "C:awake", "C:on_enable", "Holder:awake",
                                      "Holder:on_enable", "Inner:awake", "Inner:on_enable"}));
  events().clear();
  // The frame that performed the load did not start the new components; that takes one more step.
  rt.step();
  EXPECT_EQ(events(), (std::vector<std::string>{"C:start", "Holder:start", "Inner:start"}));
}

TEST_F(Lifecycle, InactiveObjectAwakesWhenFirstActivated) {
  ASSERT_TRUE(rt.load_screen_now("MainMenu"));
  rt.step();
  events().clear();
  Object* hidden = rt.find("A/Hidden");
  ASSERT_NE(hidden, nullptr);
  // Awake and on_enable run inside this call, with no step needed; start still waits for the next
  // frame.
  hidden->set_active(true);
  EXPECT_EQ(events(), (std::vector<std::string>{"Hidden:awake", "Hidden:on_enable"}));
  events().clear();
  rt.step();
  // Switching off and on again repeats on_disable and on_enable, but neither awake nor start,
  // which run once per component.
  hidden->set_active(false);
  hidden->set_active(true);
  EXPECT_EQ(events(),
            (std::vector<std::string>{"Hidden:start", "Hidden:on_disable", "Hidden:on_enable"}));
}

TEST_F(Lifecycle, LoadsByNameIgnoringCaseAndByIndex) {
  // None of the spellings matches the stored one, yet screen_name() reports the stored form. The
  // later passes also load a screen that is already current.
  for (const char* name : {"levelselection", "LEVELSELECTION", "levelSelection"}) {
    ASSERT_TRUE(rt.load_screen_now(name)) << name;
    EXPECT_EQ(rt.screen_name(), "LevelSelection");
    EXPECT_EQ(rt.screen_build_index(), 1);
  }
  ASSERT_TRUE(rt.load_screen(0));
  rt.step();
  EXPECT_EQ(rt.screen_name(), "MainMenu");
  EXPECT_NE(rt.find("A/B"), nullptr);
  EXPECT_EQ(rt.find("C"), nullptr);
  // An unknown name or index is refused at the request itself, so no step is needed to learn of
  // it.
  EXPECT_FALSE(rt.load_screen("NoSuchScreen"));
  EXPECT_FALSE(rt.load_screen(42));
}

TEST_F(Lifecycle, KeptObjectSurvivesLoadsWithItsChildren) {
  ASSERT_TRUE(rt.load_screen_now("MainMenu"));
  Object* a = rt.find("A");
  rt.keep_across_loads(a);
  // Lets the pending start callbacks run now, so that they don't land in the log after it is
  // cleared.
  rt.step();
  events().clear();
  ASSERT_TRUE(rt.load_screen_now("LevelSelection"));
  // Comparing pointers shows that this is the same object and not a fresh one with the same name.
  ASSERT_EQ(rt.find("A"), a);
  EXPECT_NE(rt.find("A/B"), nullptr);
  EXPECT_TRUE(a->kept_across_loads());
  for (const auto& e : events()) EXPECT_EQ(e.find("A:"), std::string::npos) << e;
  // Destroying it later still runs its callbacks.
  rt.step();
  events().clear();
  a->destroy();
  EXPECT_NE(rt.find("A"), nullptr);  // deferred to the end of the frame
  rt.step();
  EXPECT_EQ(rt.find("A"), nullptr);
  // The child goes with its parent, though only the parent was destroyed by hand.
  EXPECT_EQ(events(), (std::vector<std::string>{"A:on_disable", "A:on_destroy", "B:on_disable",
                                                "B:on_destroy"}));
}

TEST_F(Lifecycle, ReferencesResolveByPath) {
  ASSERT_TRUE(rt.load_screen_now("MainMenu"));
  auto* a = rt.find("A")->get_component<Recorder>();
  auto* b = rt.find("A/B")->get_component<Recorder>();
  // One reference points down to a child object and the other back up to a component on the
  // parent; both are set once the load returns.
  EXPECT_EQ(a->friend_object, rt.find("A/B"));
  EXPECT_EQ(b->partner, a);
  EXPECT_EQ(rt.find("A/B")->path(), "A/B");
}

// Counts before it suspends, so the counter equals the number of times the body has run, the first
// included. The int belongs to the caller and must outlive the frames that step the routine.
Routine count_frames(int* counter) {
  for (;;) {
    ++*counter;
    co_await next_frame();
  }
}

TEST_F(Lifecycle, RoutinesStopWithTheirComponent) {
  ASSERT_TRUE(rt.load_screen_now("MainMenu"));
  Object* b = rt.find("A/B");
  auto* rec = b->get_component<Recorder>();
  int counter = 0;
  rec->start_routine(count_frames(&counter));
  EXPECT_EQ(counter, 1);  // the first step runs at once
  rt.step_frames(3);
  EXPECT_EQ(counter, 4);
  b->set_active(false);  // deactivating stops them
  rt.step_frames(2);
  EXPECT_EQ(counter, 4);
  EXPECT_EQ(rec->running_routines(), 0);
  EXPECT_EQ(rec->start_routine(count_frames(&counter)), 0u);  // refused while inactive

  b->set_active(true);
  // Goes from 4 to 5 here and to 6 in the step, which also shows that the refused routine never
  // ran its first part.
  rec->start_routine(count_frames(&counter));
  rt.step();
  EXPECT_EQ(counter, 6);
  b->destroy();  // takes effect at the end of the next frame, which still steps it once
  rt.step_frames(3);
  EXPECT_EQ(counter, 7);
}

TEST_F(Lifecycle, DisabledComponentSkipsUpdateButKeepsRoutines) {
  ASSERT_TRUE(rt.load_screen_now("MainMenu"));
  auto* rec = rt.find("A/B")->get_component<Recorder>();
  int counter = 0;
  rec->start_routine(count_frames(&counter));
  rt.step_frames(2);
  // Unlike set_active(false) on the object, disabling the component leaves its routines running: 1
  // at the start, 3 after two frames, 5 after two more.
  rec->set_enabled(false);
  const int updates = rec->updates;
  rt.step_frames(2);
  EXPECT_EQ(rec->updates, updates);
  EXPECT_EQ(counter, 5);
}

}  // namespace
