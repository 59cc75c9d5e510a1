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

// Runs the game for `seconds` as a sleeping front end does: a frame at once while the
// game asks for one, else a sleep until the time it names (the page's timer, then an
// animation frame); no frame at all when it names none. Returns the frames run.
int sleep_through(Runtime& rt, double seconds) {
  int frames = 0;
  for (double left = seconds; left > 0;) {
    const double next = rt.next_frame_in();
    const double nap = std::isinf(next) ? left : std::min(left, std::max(0.0, next - kStep));
    rt.pass_idle_time(nap);
    left -= nap;
    if (left <= 0) break;
    rt.step(kStep);
    left -= kStep;
    ++frames;
  }
  return frames;
}

Routine wait_real_then_mark(double seconds, std::vector<double>& fired_at, Runtime& rt) {
  co_await wait_seconds_unscaled(seconds);
  fired_at.push_back(rt.time().unscaled_time);
}

Routine wait_game_then_mark(double seconds, std::vector<double>& fired_at, Runtime& rt) {
  co_await wait_seconds(seconds);
  fired_at.push_back(rt.time().unscaled_time);
}

// Every kind of timed work, asleep between: each runs on time (within a frame), and
// the sleep runs a few frames where an awake loop would run hundreds.
TEST(SleepSchedule, ASleepingFrontEndRunsEveryTimerOnTime) {
  struct Case {
    const char* what;
    float time_scale;
    std::function<void(Scene&, std::vector<double>&)> schedule;
    std::vector<double> expected;  // real seconds after scheduling
  };
  const auto mark = [](Scene& s, std::vector<double>& at) {
    s.host->register_operation("Mark", [&s, &at] { at.push_back(s.rt.time().unscaled_time); });
  };
  const Case cases[] = {
      {"a deferred call", 1,
       [&](Scene& s, auto& at) {
         mark(s, at);
         s.host->invoke("Mark", 2.5);
       },
       {2.5}},
      {"a repeating call, each time", 1,
       [&](Scene& s, auto& at) {
         mark(s, at);
         s.host->invoke_repeating("Mark", 0.5, 3);
       },
       {0.5, 3.5, 6.5, 9.5}},
      {"a repeating call at half speed", 0.5f,
       [&](Scene& s, auto& at) {
         mark(s, at);
         s.host->invoke_repeating("Mark", 1, 3);
       },
       {2, 8}},
      {"a routine's wait in game seconds at half speed", 0.5f,
       [](Scene& s, auto& at) { s.host->start_routine(wait_game_then_mark(1.5, at, s.rt)); },
       {3}},
      {"a routine's wait in real seconds at half speed", 0.5f,
       [](Scene& s, auto& at) { s.host->start_routine(wait_real_then_mark(1.5, at, s.rt)); },
       {1.5}},
  };
  for (const Case& c : cases) {
    std::vector<double> at;
    Scene s;
    s.rt.set_time_scale(c.time_scale);
    const double t0 = s.rt.time().unscaled_time;
    c.schedule(s, at);
    const int frames = sleep_through(s.rt, 10);
    ASSERT_EQ(at.size(), c.expected.size()) << c.what;
    for (size_t i = 0; i < at.size(); ++i)
      EXPECT_NEAR(at[i] - t0, c.expected[i], 1.5 * kStep) << c.what << ", call " << i;
    EXPECT_LE(frames, 4 * static_cast<int>(c.expected.size()) + 4) << c.what;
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
