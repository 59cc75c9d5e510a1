// Easing equations against reference values of the classic equations, and the
// value animations that use them.
#include <gtest/gtest.h>

#include "test_components.h"

using namespace engine;

namespace {

struct EaseCase {
  const char* name;
  Ease ease;
  // A 0 here selects the equation's usual constant rather than no overshoot: out_back is listed
  // with 0, yet at t = 0.5 it expects 1 - 2.70158 * 0.125 + 1.70158 * 0.25 = 1.087697.
  float overshoot, period;
  float expected[5];  // at t = 0.1, 0.25, 0.5, 0.75, 0.9
};

// Reference values computed from the textbook (Penner) equations, change 1, duration 1.
const EaseCase kCases[] = {
    {"out_elastic 0.15/0.65",
     Ease::out_elastic,
     0.15f,
     0.65f,
     {0.715968f, 1.132319f, 0.996233f, 0.996862f, 1.001462f}},
    {"in_out_elastic 0.15/0.65",
     Ease::in_out_elastic,
     0.15f,
     0.65f,
     {0.000235f, 0.001883f, 0.5f, 0.998117f, 0.999765f}},
    {"out_elastic 0.05/0.5",
     Ease::out_elastic,
     0.05f,
     0.5f,
     {0.845492f, 1.176777f, 0.96875f, 1.005524f, 0.999396f}},
    {"in_out_elastic 0.05/0.5",
     Ease::in_out_elastic,
     0.05f,
     0.5f,
     {-0.00158f, 0.015625f, 0.5f, 0.984375f, 1.00158f}},
    {"out_back", Ease::out_back, 0, 0, {0.408828f, 0.81741f, 1.087697f, 1.064137f, 1.014314f}},
    {"in_bounce", Ease::in_bounce, 0, 0, {0.011875f, 0.027344f, 0.234375f, 0.527344f, 0.924375f}},
    {"default (out_quad)", kDefaultEase, 0, 0, {0.19f, 0.4375f, 0.75f, 0.9375f, 0.99f}},
};

TEST(Ease, MatchesReferenceValuesAndEndsExactly) {
  const float ts[5] = {0.1f, 0.25f, 0.5f, 0.75f, 0.9f};
  for (const auto& c : kCases) {
    for (int i = 0; i < 5; ++i)
      EXPECT_NEAR(evaluate_ease(c.ease, ts[i], {c.overshoot, c.period}), c.expected[i], 2e-5f)
          << c.name << " at " << ts[i];
    // The ends are compared exactly, without the tolerance above. The plain elastic equation still
    // carries a term scaled by 2^-10 at t = 1, so the end needs handling of its own.
    EXPECT_EQ(evaluate_ease(c.ease, 0, {c.overshoot, c.period}), 0.0f) << c.name;
    EXPECT_EQ(evaluate_ease(c.ease, 1, {c.overshoot, c.period}), 1.0f) << c.name;
  }
}

struct Tweens : ::testing::Test {
  Runtime rt{engine_test::fixture_config()};
  // Members are initialised in declaration order, so rt must stay above this line.
  Object* panel = rt.create_object("Panel");
};

TEST_F(Tweens, PanelSlideEndsExactlyOnTargetAndCallsBack) {
  // Near 2000 a float moves in steps of 2^-13, so start + change cannot land on 0.1f. The exact
  // comparison at the end passes only if the target itself is assigned.
  panel->set_local_position({2000.3f, 7, 0});
  int done = 0;
  tween::move_x(panel, 0.1f, 1.0f).ease(Ease::out_elastic, 0.15f, 0.65f).on_complete([&] {
    ++done;
  });
  rt.step_frames(30);
  EXPECT_EQ(done, 0);
  const float mid = panel->local_position().x;
  EXPECT_NEAR(mid,
              2000.3f + (0.1f - 2000.3f) * evaluate_ease(Ease::out_elastic, 0.5f, {0.15f, 0.65f}),
              0.5f);
  // One frame more than the 60 that make up the second, so rounding in the summed frame times
  // cannot leave the end pending.
  rt.step_frames(31);
  EXPECT_EQ(done, 1);
  EXPECT_EQ(panel->local_position().x, 0.1f);
  EXPECT_EQ(panel->local_position().y, 7.0f);
}

TEST_F(Tweens, YoyoLoopGoesThereAndBack) {
  panel->set_local_scale({1, 1, 1});
  bool done = false;
  // loops(2) counts single legs, not round trips: out for 30 frames and back for 30, which ends on
  // the starting scale.
  tween::scale(panel, {2, 2, 2}, 0.5f).ease(Ease::linear).loops(2, LoopType::yoyo).on_complete([&] {
    done = true;
  });
  rt.step_frames(15);  // a quarter: halfway out
  EXPECT_NEAR(panel->local_scale().x, 1.5f, 1e-3f);
  rt.step_frames(15);  // at the far end
  EXPECT_NEAR(panel->local_scale().x, 2.0f, 1e-3f);
  rt.step_frames(15);  // halfway back
  EXPECT_NEAR(panel->local_scale().x, 1.5f, 1e-3f);
  rt.step_frames(16);
  EXPECT_TRUE(done);
  EXPECT_EQ(panel->local_scale().x, 1.0f);
}

TEST_F(Tweens, DelayUnscaledAndKilledWithObject) {
  float value = 0;
  // The getter and setter touch only a local variable; the panel passed last is what ties the
  // tween to an object's life.
  auto t = tween::to([&] { return value; }, [&](float v) { value = v; }, 10, 0.5f, panel)
               .ease(Ease::linear)
               .delay(0.25f)
               .unscaled();
  rt.set_time_scale(0);
  rt.step_frames(15);
  EXPECT_EQ(value, 0);  // still in its delay
  rt.step_frames(15);
  // 0.5 s of real time less the 0.25 s delay is half of the duration, so half of 10. The tolerance
  // is a little over one frame's change of 0.33.
  EXPECT_NEAR(value, 5, 0.5f);
  panel->destroy();
  rt.step();
  EXPECT_FALSE(t.alive());
  const float frozen = value;
  rt.step_frames(30);
  EXPECT_EQ(value, frozen);
}

TEST_F(Tweens, FadeGroupAndKillCompleting) {
  auto* group = panel->add_component<CanvasGroup>();
  group->alpha = 0;
  bool done = false;
  tween::fade(group, 1, 0.35f).on_complete([&] { done = true; });
  rt.step_frames(5);
  EXPECT_GT(group->alpha, 0);
  EXPECT_LT(group->alpha, 1);
  // The tween was started on the component but is found through its object. Passing true jumps to
  // the end value and runs the callback before the call returns; 5 of the 21 frames had passed.
  EXPECT_EQ(kill_tweens(panel, true), 1);
  EXPECT_TRUE(done);
  EXPECT_EQ(group->alpha, 1);
}

}  // namespace
