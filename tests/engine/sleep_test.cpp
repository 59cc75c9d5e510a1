// Sleeping while nothing moves: whether a frame changed the picture, when the game
// next needs a frame, and game time across a sleep.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <functional>
#include <limits>
#include <thread>

#include "test_components.h"

using namespace engine;

namespace {

constexpr double kNever = std::numeric_limits<double>::infinity();
constexpr double kStep = Time::kFixedStep;

// A sprite and a component with one deferred operation, past their first frames.
struct Scene {
  Runtime rt{engine_test::fixture_config()};
  Object* sprite = nullptr;
  Component* host = nullptr;
  int fired = 0;
  Scene() {
    sprite = rt.create_object("Sprite");
    sprite->add_component<SpriteRenderer>()->sprite = {"bottle"};
    host = rt.create_object("Host")->add_component<engine_test::Recorder>();
    host->register_operation("SnapTo", [this] { ++fired; });
    rt.step_frames(2);
  }
};

struct Sleep : ::testing::Test, Scene {};

Routine wait_then_move(double seconds, Object* o) {
  co_await wait_seconds(seconds);
  o->set_local_position({1, 0, 0});
}

Routine every_frame(int frames) {
  for (int i = 0; i < frames; ++i) co_await next_frame();
}

TEST_F(Sleep, AStillFrameKeepsItsVersionAndAMoveMakesANewOne) {
  ASSERT_FALSE(rt.draw_list().world.empty());
  const auto still = rt.draw_list_version();
  rt.step_frames(5);
  EXPECT_EQ(rt.draw_list_version(), still);
  EXPECT_EQ(rt.next_frame_in(), kNever);  // nothing scheduled: only input or a reply wakes it

  sprite->set_local_position({0.5f, 0, 0});
  rt.step();
  EXPECT_EQ(rt.draw_list_version(), still + 1);
  EXPECT_EQ(rt.next_frame_in(), 0);  // it moved: the next frame may move it again
  rt.step();
  EXPECT_EQ(rt.draw_list_version(), still + 1);
  EXPECT_EQ(rt.next_frame_in(), kNever);
}

TEST(SleepSchedule, TheNextFrameIsTheFirstScheduledWaitCallOrRequest) {
  struct Case {
    const char* what;
    std::function<void(Scene&)> schedule;
    float time_scale;
    double expected;
  };
  const Case cases[] = {
      {"a deferred call", [](Scene& s) { s.host->invoke("SnapTo", 2.0); }, 1, 2.0},
      {"a deferred call at half speed", [](Scene& s) { s.host->invoke("SnapTo", 2.0); }, 0.5f, 4.0},
      {"a deferred call with game time stopped", [](Scene& s) { s.host->invoke("SnapTo", 2.0); }, 0,
       kNever},
      {"a repeating call", [](Scene& s) { s.host->invoke_repeating("SnapTo", 0.5, 3); }, 1, 0.5},
      {"a timed routine", [](Scene& s) { s.host->start_routine(wait_then_move(1.5, s.sprite)); }, 1,
       1.5},
      {"a routine that runs every frame", [](Scene& s) { s.host->start_routine(every_frame(100)); },
       1, 0},
      {"a value animation", [](Scene& s) { tween::move_x(s.sprite, 3, 1.0f); }, 1, 0},
      {"a delayed value animation", [](Scene& s) { tween::move_x(s.sprite, 3, 1.0f).delay(5); }, 1,
       0},
      {"a requested frame", [](Scene& s) { s.rt.request_frame_in(0.75); }, 1, 0.75},
      {"a posted reply", [](Scene&) { main_thread::post([] {}); }, 1, 0},
  };
  for (const Case& c : cases) {
    Scene s;
    s.rt.set_time_scale(c.time_scale);
    c.schedule(s);
    const double expected = c.expected;
    const double got = s.rt.next_frame_in();
    if (std::isinf(expected))
      EXPECT_TRUE(std::isinf(got)) << c.what << ": " << got;
    else
      EXPECT_NEAR(got, expected, 1e-6) << c.what;
    main_thread::drain();
  }
}

TEST_F(Sleep, ARequestedFrameIsForgottenOnceRun) {
  rt.request_frame_in(0.2);
  rt.step(0.25);
  EXPECT_EQ(rt.next_frame_in(), kNever);
}

TEST_F(Sleep, TimersDueDuringASleepFireOnTimeAndAnAnimationStartsAtItsStart) {
  host->invoke("SnapTo", 3.0);
  const double woke_at = rt.time().time + rt.next_frame_in();
  // The front end sleeps until the call is due, then runs one ordinary frame.
  rt.pass_idle_time(rt.next_frame_in() - kStep);
  rt.step(kStep);
  EXPECT_EQ(fired, 1);
  EXPECT_NEAR(rt.time().time, woke_at, 1e-6);
  EXPECT_NEAR(rt.time().slept, 3.0 - kStep, 1e-6);

  // A tap after a long sleep: its animation begins at its start, not 10 s in.
  rt.pass_idle_time(10);
  tween::move_x(sprite, 10, 1.0f).ease(Ease::linear);
  rt.step(kStep);
  EXPECT_NEAR(sprite->local_position().x, 10 * kStep, 1e-3);
  EXPECT_EQ(rt.time().slept, 10);
  rt.step(kStep);
  EXPECT_EQ(rt.time().slept, 0);  // told once
}

std::atomic<int> g_wakes{0};

TEST(SleepWake, APostWakesTheFrontEndFromAnyThread) {
  main_thread::set_wake_hook([] { ++g_wakes; });
  std::thread worker([] { main_thread::post([] {}); });
  worker.join();
  main_thread::set_wake_hook(nullptr);
  EXPECT_EQ(g_wakes.load(), 1);
  EXPECT_EQ(main_thread::drain(), 1);
}

}  // namespace
