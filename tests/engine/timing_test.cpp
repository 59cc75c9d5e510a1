// Time, deferred calls by name, waiting routines and completions.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "test_components.h"

using namespace engine;

namespace {

struct Timing : ::testing::Test {
  Runtime rt{engine_test::fixture_config()};
  Component* host = nullptr;
  std::vector<std::int64_t> fired;  // frame numbers
  void SetUp() override {
    Object* o = rt.create_object("Host");
    host = o->add_component<engine_test::Recorder>();
    // The operation stores the number of the frame it runs in, so a test can compare a whole
    // firing schedule at once.
    host->register_operation("SnapTo", [this] { fired.push_back(rt.time().frame_count); });
  }
};

TEST_F(Timing, DeferredCallFiresOnceOnTheRightFrame) {
  rt.step();                    // frame 0: time 1/60
  host->invoke("SnapTo", 0.1);  // due at 7/60
  EXPECT_TRUE(host->is_invoking("SnapTo"));
  rt.step_frames(10);
  // Frame n runs at time (n+1)/60, so 1/60 + 0.1 = 7/60 is reached in frame 6.
  EXPECT_EQ(fired, (std::vector<std::int64_t>{6}));
  EXPECT_FALSE(host->is_invoking("SnapTo"));
}

TEST_F(Timing, RepeatingCallKeepsFirstDelayAndInterval) {
  host->invoke_repeating("SnapTo", 0.05, 0.1);  // between frames, at time 0
  rt.step_frames(30);
  // Due at 0.05, 0.15, 0.25, 0.35, 0.45: frames whose time (n+1)/60 reaches them.
  EXPECT_EQ(fired, (std::vector<std::int64_t>{2, 8, 14, 20, 26}));
  host->cancel_invoke("SnapTo");
  rt.step_frames(10);
  // Without the cancel the next call, due at 0.55, would land on frame 32, inside these ten frames
  // (30 to 39).
  EXPECT_EQ(fired.size(), 5u);
}

TEST_F(Timing, TimeScaleZeroHoldsDeferredCallsAndGameWaits) {
  host->invoke("SnapTo", 0.1);
  host->invoke_repeating("SnapTo", 0, 0.1);
  rt.set_time_scale(0);
  rt.step_frames(30);
  EXPECT_TRUE(fired.empty());
  EXPECT_EQ(rt.time().time, 0);
  EXPECT_GT(rt.time().unscaled_time, 0.4);
  rt.set_time_scale(1);
  rt.step();
  // One frame moves game time to 1/60, which is still short of the 0.1 the single call waits for.
  EXPECT_EQ(fired.size(), 1u);  // the repeating one, first delay 0
}

TEST_F(Timing, UnknownOperationIsLoggedNotScheduled) {
  log::clear_recent();
  // Even with delay 0 nothing may stay pending; is_invoking() without a name asks about the host's
  // calls as a whole.
  host->invoke("Nope", 0);
  EXPECT_FALSE(host->is_invoking());
  auto lines = log::take_recent();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].level, log::Level::error);
  EXPECT_NE(lines[0].message.find("Nope"), std::string::npos);
}

TEST_F(Timing, OperationsTakeAStringArgument) {
  std::string got;
  host->register_operation("OnBtnClick", [&](const std::string& name) { got = name; });
  EXPECT_TRUE(host->call_operation("OnBtnClick", "Back"));
  EXPECT_EQ(got, "Back");
}

// The frame number is written through a pointer once the wait ends, so the caller's variable must
// outlive the routine.
Routine wait_then_mark(double seconds, bool unscaled, std::int64_t* frame, const Runtime* rt) {
  if (unscaled)
    co_await wait_seconds_unscaled(seconds);
  else
    co_await wait_seconds(seconds);
  *frame = rt->time().frame_count;
}

TEST_F(Timing, RoutineWaitsGameSeconds) {
  // -1 marks a wait that has not ended, since 0 is a real frame number.
  std::int64_t game = -1, real = -1;
  host->start_routine(wait_then_mark(0.5, false, &game, &rt));
  host->start_routine(wait_then_mark(0.5, true, &real, &rt));
  rt.step_frames(10);
  rt.set_time_scale(0);
  rt.step_frames(30);  // game time stands still; real time reaches 0.5 at frame 29
  EXPECT_EQ(game, -1);
  EXPECT_EQ(real, 29);
  rt.set_time_scale(1);
  rt.step_frames(40);
  EXPECT_EQ(game, 59);  // 30 scaled frames: 0-9, then 40-59
}

// The completion is taken by value so that the suspended routine holds its own copy. Copies share
// one state: completing the copy inside the posted lambda wakes this one.
Routine await_reply(Completion<int> reply, int* out) {
  *out = co_await reply;
}

TEST_F(Timing, CompletionResumesInTheNextRoutinePhase) {
  Completion<int> reply;
  int got = 0;
  host->start_routine(await_reply(reply, &got));
  rt.step_frames(3);
  EXPECT_EQ(got, 0);
  main_thread::post([reply] { reply.complete(7); });
  rt.step();  // drained at the start of the frame, resumed in its routine phase
  EXPECT_EQ(got, 7);
}

TEST(Curve, HermiteBetweenKeysAndClampedOutside) {
  Curve c({{0, 0, 0, 0}, {1, 1, 0, 0}});
  EXPECT_FLOAT_EQ(c(0.5f), 0.5f);  // smoothstep midpoint
  // With flat tangents the curve is 3t² - 2t³: at 0.25 that is 0.1875 - 0.03125 = 0.15625.
  EXPECT_FLOAT_EQ(c(0.25f), 0.15625f);
  EXPECT_FLOAT_EQ(c(-3), 0);
  EXPECT_FLOAT_EQ(c(9), 1);
  Curve line = Curve::linear(-90, 1, 90, 0);
  // 45 lies 135/180 = 0.75 of the way from -90 to 90, so the value has fallen from 1 to 0.25.
  EXPECT_NEAR(line(45), 0.25f, 1e-5f);
  Curve loaded;
  std::string error;
  // A key may be a [time, value] pair or an object, even mixed in one list. Time 1 is midway
  // between the values 2 and 4.
  ASSERT_TRUE(loaded.from_json(nlohmann::json::parse(R"([[0,2],{"time":2,"value":4}])"), error));
  EXPECT_FLOAT_EQ(loaded(1), 3);
  EXPECT_FALSE(loaded.from_json(nlohmann::json::parse(R"([[0]])"), error));
}

}  // namespace
