// Two devices of one account play offline and send their records in any order:
// the account's merge and each device's mirror of it lose neither side's hints,
// quests or choices, and a device whose preferences were lost gets them back.
#include <gtest/gtest.h>

#include "backend/progress_record.h"
#include "engine/platform/preference_store.h"
#include "shared/pref_keys.h"
#include "shared/progress_mirror.h"

namespace {

using decant::progress_mirror::apply;
using decant::progress_mirror::local_record;
using nlohmann::json;

// The account's side: what the server keeps, merged with every record sent.
struct Account {
  json record = json::object();
  json save(const json& sent) {
    record = backend::progress::merge(record, sent);
    return record;
  }
};

TEST(ProgressMirror, TwoDevicesOfflineKeepBothSidesAndAWipedOneGetsThemBack) {
  engine::MemoryPreferenceStore a, b;
  Account account;
  // Both start where the account is; each then plays offline.
  apply(a, account.save(local_record(a, 1000)), 1000);
  apply(b, account.save(local_record(b, 1000)), 1000);
  a.set_int(decant::keys::hintpref, 7);  // earned four
  a.set_int(decant::keys::QuestCompleted(0), 2);
  a.set_int(decant::keys::bottlevalue, 3);
  b.set_int(decant::keys::hintpref, 2);  // spent one
  b.set_int(decant::keys::tubepref, 5);
  b.set_int(decant::keys::QuestCompleted(1), 1);
  const json from_b = local_record(b, 3000);
  b.set_int(decant::keys::bottlevalue, 4);  // chosen after its record left
  apply(b, account.save(from_b), 3500);
  apply(a, account.save(local_record(a, 2000)), 4000);
  apply(b, account.save(local_record(b, 4500)), 4500);
  apply(a, account.save(local_record(a, 5000)), 5000);
  for (engine::PreferenceStore* device : {&a, &b}) {
    SCOPED_TRACE(device == &a ? "device A" : "device B");
    EXPECT_EQ(device->get_int(decant::keys::hintpref, -1), 3 + 4 - 1);
    EXPECT_EQ(device->get_int(decant::keys::tubepref, -1), 5);
    EXPECT_EQ(device->get_int(decant::keys::QuestCompleted(0), -1), 2);
    EXPECT_EQ(device->get_int(decant::keys::QuestCompleted(1), -1), 1);
    EXPECT_EQ(device->get_int(decant::keys::bottlevalue, -1), 4);  // the later choice
  }
  // Sent again, nothing changes: a lost reply's record may arrive twice.
  EXPECT_FALSE(apply(a, account.save(local_record(a, 6000)), 6000));

  // A's preferences are lost: an empty store, as after a damaged file.
  engine::MemoryPreferenceStore wiped;
  EXPECT_TRUE(apply(wiped, account.save(local_record(wiped, 7000)), 7000));
  EXPECT_EQ(wiped.get_int(decant::keys::hintpref, -1), 6);
  EXPECT_EQ(wiped.get_int(decant::keys::QuestCompleted(0), -1), 2);
  EXPECT_EQ(wiped.get_int(decant::keys::bottlevalue, -1), 4);
  // and plays on: a hint spent there counts once everywhere.
  wiped.set_int(decant::keys::hintpref, 5);
  apply(b, account.save(local_record(wiped, 8000)), 8000);
  EXPECT_EQ(b.get_int(decant::keys::hintpref, -1), 5);
}

}  // namespace
