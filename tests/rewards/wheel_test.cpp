// The picker wheel's weighted draw and the spin cycle of the spin-wheel panel.
#include <gtest/gtest.h>

#include <cmath>

#include "engine/button.h"
#include "engine/object.h"
#include "engine/random.h"
#include "rewards/Demo.h"
#include "rewards/picker_wheel.h"
#include "rewards_fixture.h"
#include "shared/ads/reward_hooks.h"
#include "shared/prefmanager.h"

namespace {

using decant::choose_piece;

// The first draw is stored in a variable because C++ does not fix the order in which arguments are
// evaluated. Two calls inside the argument list could swap, and a seed would then give different
// results on another compiler.
int draw(const std::vector<float>& chances) {
  const double a = engine::random::value();
  return choose_piece(chances, a, engine::random::value());
}

TEST(WheelDraw, AllZeroChancesAlwaysStopAtIndexZero) {
  engine::random::seed(11);
  // With no weight to share out, the result must be 0 for seeded draws and also for draws near the
  // top of the range, as checked below.
  for (int i = 0; i < 1000; ++i) ASSERT_EQ(draw({0, 0, 0, 0}), 0);
  EXPECT_EQ(choose_piece({0, 0, 0}, 0.999, 0.999), 0);
}

TEST(WheelDraw, ZeroChancePieceNeverWinsWhileAnotherHasChance) {
  engine::random::seed(12);
  const std::vector<float> chances{0, 10, 0, 5, 0};
  for (int i = 0; i < 20000; ++i) {
    const int k = draw(chances);
    ASSERT_TRUE(k == 1 || k == 3) << k;
  }
  // A draw of exactly 0 lands on the leading zero-weight piece: the fallback takes over.
  EXPECT_EQ(choose_piece(chances, 0.0, 0.0), 1);
  // The second draw picks among the pieces that have a chance, here 1 and 3: 0.0 gives the first
  // and 0.99 the last.
  EXPECT_EQ(choose_piece(chances, 0.0, 0.99), 3);
}

TEST(WheelDraw, FrequenciesMatchTheChancesOver100000SeededDraws) {
  engine::random::seed(2024);
  // The chances add up to 100, so each one is also the expected percentage of wins. The widest
  // spread belongs to the 20: its standard deviation is about 0.13 points over 100000 draws.
  const std::vector<float> chances{20, 15, 12, 10, 8, 8, 6, 5, 10, 6};
  std::vector<int> counts(chances.size(), 0);
  const int n = 100000;
  for (int i = 0; i < n; ++i) ++counts[static_cast<std::size_t>(draw(chances))];
  // Tolerance: 0.6 percentage points, over four standard deviations for every piece.
  for (std::size_t i = 0; i < chances.size(); ++i)
    EXPECT_NEAR(100.0 * counts[i] / n, chances[i], 0.6) << "piece " << i;
}

class SpinWheel : public rewards_test::RewardsScreen {
 protected:
  // The panel's instance exists only once the spin_wheel template is loaded, so load must come
  // before any of these helpers.
  decant::Demo& demo() { return *decant::Demo::instance; }
  decant::PickerWheel& wheel() { return *demo().pickerWheel; }
  // Spins through the button and lets the wheel stop.
  void spin() {
    tap("FortuneSpinWheel/Box/Spin");
    // The extra half second takes the wheel past its stop, so the chosen index and amount are set
    // on return.
    runtime->step_seconds(wheel().spin_duration + 0.5);
  }
  // Gives every piece chance 0 except `index`.
  void only(int index) {
    // The setting stays on the wheel for later spins until it is called with another index.
    for (auto& p : wheel().pieces) p.chance = p.index == index ? 1.0f : 0.0f;
  }
};

TEST_F(SpinWheel, SpinStopsTheChosenPieceUnderThePointerAndAsksForTheAdvertisement) {
  load({"spin_wheel"});
  ASSERT_EQ(wheel().pieces.size(), 10u);
  only(7);
  spin();
  EXPECT_EQ(demo()._wheelIndex, 7);
  EXPECT_EQ(demo()._wheelAmount, wheel().pieces[7].amount);
  EXPECT_EQ(rewarded, std::vector<int>{5});
  // The disc makes whole turns before it stops, so these are removed first. fmod keeps the sign of
  // the angle, which is why a negative rest is raised by 360. Ten pieces take 36 degrees each, so
  // piece 7 rests at 252.
  float rest = std::fmod(wheel().disc->local_rotation(), 360.0f);
  if (rest < 0) rest += 360;
  EXPECT_NEAR(rest, 7 * 36.0f, 0.01f);
  EXPECT_FALSE(usable("FortuneSpinWheel/Box/Spin"));  // until the advertisement closes
}

TEST_F(SpinWheel, IndexFourGrantsHintsWhateverItsLabelAndTwoOnFiveMakesSeven) {
  load({"spin_wheel"});
  // The label is made to promise coins on purpose. The prize must still be 2 hints, which takes
  // the stored 5 to 7 and sends no coin request.
  wheel().pieces[4].label = "200 COINS";
  wheel().pieces[4].amount = 2;
  decant::prefmanager::SetHintValue(5);
  only(4);
  spin();
  // The hook is called by hand in place of a watched advertisement. Until then the spin has chosen
  // a piece but paid nothing.
  decant::ads::reward_hooks().spin_after_ads();
  EXPECT_EQ(decant::prefmanager::Gethintvalue(), 7);
  EXPECT_EQ(text_of("FortuneSpinWheel/Box/RewardScreen/Prize"), "2 HINTS");
  EXPECT_TRUE(amounts("add").empty());
  // Only the gameplay screen (build index 2) shows the new hint count.
  EXPECT_EQ(text_of("FortuneSpinWheel/Box/Hints/Value"), "");
  decant::ads::reward_hooks().spin_ad_closed();
  EXPECT_TRUE(usable("FortuneSpinWheel/Box/Spin"));
}

TEST_F(SpinWheel, CoinPrizeGoesOnlyThroughTheBackendAndHintLabelUpdatesOnGameplay) {
  load({"spin_wheel"}, 2);
  only(0);
  spin();
  decant::ads::reward_hooks().spin_after_ads();
  EXPECT_EQ(amounts("add"), std::vector<int>{wheel().pieces[0].amount});
  EXPECT_EQ(text_of("FortuneSpinWheel/Box/RewardScreen/Prize"),
            std::to_string(wheel().pieces[0].amount) + " COINS");
  only(1);
  // The button stays disabled after a spin until the advertisement closes. Without this call the
  // second spin's tap would fail.
  decant::ads::reward_hooks().spin_ad_closed();
  spin();
  decant::ads::reward_hooks().spin_after_ads();
  EXPECT_EQ(text_of("FortuneSpinWheel/Box/Hints/Value"),
            std::to_string(decant::prefmanager::Gethintvalue()));
}

TEST_F(SpinWheel, EarlyClosedAdvertisementGrantsNothingAndReenablesTheButton) {
  load({"spin_wheel"});
  decant::prefmanager::SetHintValue(5);
  // The chances are left as authored, so any piece may win. Hints, coin requests and the reward
  // screen are all checked, which covers either kind of prize.
  spin();
  ASSERT_EQ(rewarded.size(), 1u);
  decant::ads::reward_hooks().spin_ad_closed();  // no reward event came
  EXPECT_TRUE(usable("FortuneSpinWheel/Box/Spin"));
  EXPECT_EQ(decant::prefmanager::Gethintvalue(), 5);
  EXPECT_TRUE(amounts("add").empty());
  EXPECT_FALSE(find("FortuneSpinWheel/Box/RewardScreen")->active_self());
}

}  // namespace
