// The shops' lock strings and purchases, the quests' states, and the achievements'
// thresholds and their once-only unlock event.
#include <gtest/gtest.h>

#include <algorithm>

#include "engine/object.h"
#include "engine/platform/platform.h"
#include "rewards/QuestsController.h"
#include "rewards/bottleshopmanager.h"
#include "rewards/shop_items.h"
#include "rewards_fixture.h"
#include "services/PlayfabManager.h"

namespace {

class Shops : public rewards_test::RewardsScreen {
 protected:
  engine::PreferenceStore& prefs() { return doubles.prefs; }
  decant::bottleshopmanager& bottles() {
    return *find("Shop/Box/Bottles")->get_component<decant::bottleshopmanager>();
  }
  void set_balance(int coins) {
    decant::PlayfabManager::instance->userCoins = coins;
    decant::PlayfabManager::instance->onCurrencyUpdated(coins);
  }
  bool locked(const std::string& item) { return decant::rewards::is_locked(find(item)); }
  std::vector<services_test::Request> purchases() const {
    std::vector<services_test::Request> out;
    for (const auto& r : client.requests)
      if (r.kind == "purchase") out.push_back(r);
    return out;
  }
  static backend::PurchaseReceipt receipt(const std::string& kind, int32_t index, int64_t price) {
    return backend::PurchaseReceipt{0, false, backend::OwnedItem{kind, index, price, "CN", 0, "k"}};
  }
};

TEST_F(Shops, FreshInstallOwnsAndEquipsItemZeroOfEachShop) {
  load({"shop"});
  tap("Shop/Box/BackgroundsTab");  // the background shop starts when its tab first shows
  EXPECT_EQ(prefs().get_int("bottlevalue", -1), 0);
  EXPECT_EQ(prefs().get_int("backgroundvalue", -1), 0);
  EXPECT_FALSE(prefs().has_key("gameplaybgvalue"));  // opening the shop chooses nothing
  EXPECT_EQ(prefs().get_int("totalUnlockFunnels", -1), 1);
  EXPECT_EQ(bottles().bg.size(), 11u);
  EXPECT_FALSE(locked("Shop/Box/Bottles/Items/Item0"));
  EXPECT_TRUE(locked("Shop/Box/Bottles/Items/Item1"));
}

TEST_F(Shops, BuyingBottleFiveFirstStoresTheLockStringAndNeverEquipsInTheSameTap) {
  load({"shop"});
  set_balance(bottles().Prices[5]);  // exactly the price: enough
  tap("Shop/Box/Bottles/Items/Item5");
  // One purchase on its way, and nothing owned before the backend says so.
  ASSERT_EQ(purchases().size(), 1u);
  EXPECT_EQ(purchases()[0].text, "bottle");
  EXPECT_EQ(purchases()[0].amount, 5);
  EXPECT_FALSE(purchases()[0].idempotency_key.empty());
  EXPECT_EQ(prefs().get_string("bottlelockfile", "10000000000"), "10000000000");
  EXPECT_TRUE(locked("Shop/Box/Bottles/Items/Item5"));
  tap("Shop/Box/Bottles/Items/Item5");  // its price is held back: no second purchase
  EXPECT_EQ(purchases().size(), 1u);
  ASSERT_TRUE(client.answer("purchase", receipt("bottle", 5, bottles().Prices[5])));
  EXPECT_EQ(prefs().get_string("bottlelockfile"), "10000100000");
  EXPECT_EQ(prefs().get_int("totalUnlockFunnels", -1), 6);
  EXPECT_EQ(prefs().get_int("bottlevalue", -1), 0);
  EXPECT_FALSE(locked("Shop/Box/Bottles/Items/Item5"));
  tap("Shop/Box/Bottles/Items/Item5");  // owned now: this tap equips
  EXPECT_EQ(prefs().get_int("bottlevalue", -1), 5);
  EXPECT_EQ(purchases().size(), 1u);
  EXPECT_TRUE(amounts("subtract").empty());  // the purchase pays; no coin change of its own
}

// Refused or lost, a purchase leaves the lock string as it was; the backend's
// word at the next login's refresh is what the device then shows.
TEST_F(Shops, ARefusedOrLostPurchaseOwnsNothingUntilTheBackendSaysSo) {
  load({"shop"});
  set_balance(100000);
  tap("Shop/Box/Bottles/Items/Item2");
  ASSERT_TRUE(client.fail("purchase", backend::Error{backend::errc::insufficient_funds, "", 0}));
  EXPECT_TRUE(locked("Shop/Box/Bottles/Items/Item2"));
  tap("Shop/Box/Bottles/Items/Item3");
  ASSERT_TRUE(client.fail("purchase", backend::Error{backend::errc::unavailable, "lost", 0}));
  EXPECT_EQ(prefs().get_string("bottlelockfile", "10000000000"), "10000000000");
  // The lost one had gone through: the refresh brings it.
  decant::PlayfabManager::instance->GetItems();
  ASSERT_TRUE(client.answer(
      "items", std::vector<backend::OwnedItem>{receipt("bottle", 3, bottles().Prices[3]).item}));
  EXPECT_EQ(prefs().get_string("bottlelockfile"), "10010000000");
  EXPECT_FALSE(locked("Shop/Box/Bottles/Items/Item3"));
  EXPECT_TRUE(locked("Shop/Box/Bottles/Items/Item2"));
}

TEST_F(Shops, TooExpensiveBottleSlidesInTheShortagePanelAndStoresNothing) {
  load({"shop"});
  // One coin short, the counterpart of the exact price that is enough for bottle 5.
  set_balance(bottles().Prices[3] - 1);
  tap("Shop/Box/Bottles/Items/Item3");
  // Gives the panel time to finish sliding before its position is compared with 0.
  runtime->step_seconds(1.2);
  engine::Object* panel = find("Shop/NotEnoughCoins");
  EXPECT_TRUE(panel->active_self());
  EXPECT_NEAR(panel->local_position().x, 0, 0.5);
  // Opening the shop does not store the lock string, as only a purchase writes it, so a missing
  // key shows that nothing was bought.
  EXPECT_FALSE(prefs().has_key("bottlelockfile"));
  EXPECT_TRUE(amounts("subtract").empty());
}

// The device's own coin counter is never added to, so backgrounds are paid from the
// backend's balance like skins; the counter is left as it was.
TEST_F(Shops, BackgroundsPayFromTheBackendBalance) {
  prefs().set_int("coinsvalue", 5000);
  load({"shop"});
  tap("Shop/Box/BackgroundsTab");  // the background shop starts when its tab first shows
  set_balance(600);
  tap("Shop/Box/Backgrounds/Items/Item1/Item");
  ASSERT_EQ(purchases().size(), 1u);
  EXPECT_EQ(purchases()[0].text, "background");
  ASSERT_TRUE(client.answer("purchase", receipt("background", 1, 500)));
  EXPECT_EQ(prefs().get_string("bglockfile"), "11000000");
  EXPECT_EQ(prefs().get_int("coinsvalue", -1), 5000);
  EXPECT_EQ(prefs().get_int("backgroundvalue", -1), 0);
  set_balance(600);  // the refresh has not come: the payment still counts
  tap("Shop/Box/Backgrounds/Items/Item2/Item");  // 1000 > 100: nothing happens
  EXPECT_EQ(prefs().get_string("bglockfile"), "11000000");
  EXPECT_EQ(purchases().size(), 1u);
  // Bought is not chosen; the next tap chooses it, for the menu and the board.
  EXPECT_FALSE(prefs().has_key("gameplaybgvalue"));
  tap("Shop/Box/Backgrounds/Items/Item1/Item");
  EXPECT_EQ(prefs().get_int("backgroundvalue", -1), 1);
  EXPECT_EQ(prefs().get_int("gameplaybgvalue", -1), 1);
}

TEST_F(Shops, APaymentOnItsWayCountsAgainstTheNextPurchaseInEitherShop) {
  load({"shop"});
  const int skin = bottles().Prices[1], background = 500;
  set_balance(std::max(skin, background) + 100);
  tap("Shop/Box/BackgroundsTab");
  tap("Shop/Box/Backgrounds/Items/Item1/Item");  // sent; not answered yet
  tap("Shop/Box/Backgrounds/Items/Item2/Item");  // the label still shows the old balance
  tap("Shop/Box/BottlesTab");
  tap("Shop/Box/Bottles/Items/Item1");
  EXPECT_TRUE(locked("Shop/Box/Bottles/Items/Item1"));
  ASSERT_EQ(purchases().size(), 1u);
  EXPECT_EQ(purchases()[0].text, "background");
}

TEST_F(Shops, AStoredSkinThatIsNotOwnedIsNotBoughtOnOpening) {
  // Stored before the shop opens, as if left from earlier. Bottle 4 is not owned, so the equipped
  // value falls back to 0.
  prefs().set_int("bottlevalue", 4);
  load({"shop"});
  set_balance(100000);
  EXPECT_EQ(prefs().get_int("bottlevalue", -1), 0);
  EXPECT_TRUE(amounts("subtract").empty());
}

class Quests : public rewards_test::RewardsScreen {};

TEST_F(Quests, OpenOnlyAtTheirExactMilestonesPayOnceAndStayClaimed) {
  auto& prefs = doubles.prefs;
  // These counters lie one below and one above 25, 70 and 150. None may open a quest, so a
  // milestone must be hit exactly, not merely passed.
  for (int counter : {24, 26, 69, 71, 149, 151}) decant::QuestsController::mark_milestones(counter);
  for (int q = 0; q < 6; ++q)
    EXPECT_EQ(prefs.get_int("Quest" + std::to_string(q) + "Completed", 0), 0);
  // Marked before the screen loads, so quests 0 to 2 show Claim from the start and the other three
  // show Wait.
  for (int counter : {25, 70, 150}) decant::QuestsController::mark_milestones(counter);
  load({"quests"});
  const char* captions[] = {"Claim", "Claim", "Claim", "Wait", "Wait", "Wait"};
  for (int q = 0; q < 6; ++q) {
    const std::string button = "Quests/Box/Quest" + std::to_string(q) + "/Claim";
    EXPECT_EQ(text_of(button + "/Text"), captions[q]) << q;
    EXPECT_EQ(usable(button), q < 3) << q;
  }
  for (int q = 0; q < 3; ++q) tap("Quests/Box/Quest" + std::to_string(q) + "/Claim");
  EXPECT_EQ(amounts("add"), (std::vector<int>{500, 2000, 5000}));
  EXPECT_EQ(text_of("Quests/Box/Quest0/Claim/Text"), "Claimed");
  EXPECT_FALSE(usable("Quests/Box/Quest0/Claim"));
  // Reaching the milestone again must not reopen a claimed quest: the stored state stays 2.
  decant::QuestsController::mark_milestones(25);
  EXPECT_EQ(prefs.get_int("Quest0Completed", 0), 2);
  decant::QuestsController::instance->OnClaimBtnClick(0);  // not through the disabled button either
  EXPECT_EQ(amounts("add").size(), 3u);
}

class Achievements : public rewards_test::RewardsScreen {
 protected:
  // Lock states are checked after the panel is shown, so the test hides it, changes the player and
  // opens it again to have a new level or balance taken up.
  void open() {
    find("Achievements")->set_active(true);
    runtime->step_frames(1);
  }
  void player(int level, int coins) {
    auto* m = decant::PlayfabManager::instance;
    m->userLevel = level;
    m->userCoins = coins;
    // A single achievement with id 3, needing 1000 coins and level 30. It fills row 0, so the
    // event and the preference carry the id 3 and not the row number.
    m->currentAchievements = {{3, 1000, 30}};
  }
};

TEST_F(Achievements, BothThresholdsAreInclusiveAndTheEventIsSentOnlyOnTheFirstUnlock) {
  load({"achievements"});
  player(30, 999);
  open();
  EXPECT_TRUE(find("Achievements/Box/Row0/Lock")->active_self());
  EXPECT_EQ(text_of("Achievements/Box/Row0/Lock/Text"),
            "REACH LEVEL 30\n<color=#8A3A00>HAVE AT LEAST\n1000 COINS</color>");
  EXPECT_TRUE(events.empty());
  find("Achievements")->set_active(false);
  player(30, 1000);
  open();
  EXPECT_FALSE(find("Achievements/Box/Row0/Lock")->active_self());
  EXPECT_EQ(events, std::vector<std::string>{"Achievement_3_Unlocked"});
  EXPECT_EQ(doubles.prefs.get_int("Achievement3", 0), 1);
  // Coins fall and come back: locked again, and no second event.
  find("Achievements")->set_active(false);
  player(30, 10);
  open();
  EXPECT_TRUE(find("Achievements/Box/Row0/Lock")->active_self());
  find("Achievements")->set_active(false);
  player(31, 5000);
  open();
  EXPECT_EQ(events.size(), 1u);
  // Rows beyond the tier's list stay locked.
  EXPECT_TRUE(find("Achievements/Box/Row1/Lock")->active_self());
}

}  // namespace
