// Preferences to the progress record and back.
#include "shared/progress_mirror.h"

#include <string>

#include "backend/progress_record.h"
#include "engine/platform/device_identity.h"
#include "shared/pref_keys.h"

namespace decant::progress_mirror {

using nlohmann::json;

namespace {

// One consumable stock and the keys that count it. The record carries totals earned and spent
// instead of the stock itself, because totals from several devices can be added up and a bare
// stock cannot. The key in seen holds the stock as last counted.
struct Stock {
  const char* name;   // in the record
  const char* value;  // the stock the game plays with
  int32_t starting;
  const char* earned;
  const char* spent;
  const char* seen;
};

const Stock stocks[] = {
    {"hints", keys::hintpref, pref_defaults::hintpref, keys::progressHintsEarned,
     keys::progressHintsSpent, keys::progressHintsSeen},
    {"tubes", keys::tubepref, pref_defaults::tubepref, keys::progressTubesEarned,
     keys::progressTubesSpent, keys::progressTubesSeen},
};

// One setting where the latest choice wins. The key in seen holds the value as last looked at, as
// text, and the key in at holds the time in milliseconds when it was found changed.
struct Choice {
  const char* name;
  const char* value;
  int32_t fallback;
  const char* seen;
  const char* at;
  const char* also = nullptr;  // a key that takes a real choice restored from the account
};

const Choice choices[] = {
    {"skin", keys::bottlevalue, pref_defaults::bottlevalue, keys::progressSkinSeen,
     keys::progressSkinAt},
    // The background chosen in the shop is also the board's (bgshopmanager).
    {"background", keys::backgroundvalue, pref_defaults::backgroundvalue,
     keys::progressBackgroundSeen, keys::progressBackgroundAt, keys::gameplaybgvalue},
};

int64_t stored_time(engine::PreferenceStore& prefs, const char* key) {
  const std::string text = prefs.get_string(key, "0");
  try {
    // Negative times become 0, and text that is no number, or one too large, throws and also ends
    // as 0, the oldest time.
    return std::max<int64_t>(std::stoll(text), 0);
  } catch (...) {
    return 0;
  }
}

std::string replica(engine::PreferenceStore& prefs) {
  std::string name = prefs.get_string(keys::progressReplica, "");
  if (name.empty()) {
    // A device of its own in every stock count; a wiped one is a new device,
    // and the counts of the old one stay in the account.
    name = engine::make_random_device_id().substr(0, 16);
    // Stored at once, so later records add to the same device's counts instead of opening a new
    // entry each time.
    prefs.set_string(keys::progressReplica, name);
  }
  return name;
}

// look() compares the dumped text of this object. nlohmann keeps object keys sorted, so equal
// values give equal text.
json daily_now(engine::PreferenceStore& prefs) {
  return json{
      {"lastReward", std::max(prefs.get_int(keys::LastReward, pref_defaults::LastReward), 0)},
      {"claimed", std::max(prefs.get_int(keys::ClaimedRewards, pref_defaults::ClaimedRewards), 0)},
      {"time", prefs.get_string(keys::LastRewardTime, pref_defaults::LastRewardTime)}};
}

// A value seen for the first time (a new install, a wiped device) is no
// choice: it gets the oldest time, so any real choice of the account wins.
void look(engine::PreferenceStore& prefs, const char* seen_key, const char* at_key,
          const std::string& now_text, int64_t now_ms) {
  if (!prefs.has_key(seen_key)) {
    prefs.set_string(seen_key, now_text);
    prefs.set_string(at_key, "0");
  } else if (prefs.get_string(seen_key, "") != now_text) {
    prefs.set_string(seen_key, now_text);
    prefs.set_string(at_key, std::to_string(now_ms));
  }
}

// Turns the difference since the last look into totals. With 3 seen and 5 now, earned grows by 2;
// if the stock then falls to 1, spent grows by 4. Only the net change between two looks is
// counted: +2 and -1 in between count as 1 earned.
void count_stock(engine::PreferenceStore& prefs, const Stock& stock) {
  const int32_t now = prefs.get_int(stock.value, stock.starting);
  const int32_t seen = prefs.get_int(stock.seen, stock.starting);
  if (now > seen) prefs.set_int(stock.earned, prefs.get_int(stock.earned, 0) + (now - seen));
  if (now < seen) prefs.set_int(stock.spent, prefs.get_int(stock.spent, 0) + (seen - now));
  // Moving seen to the present stock is what keeps the same difference from being counted again on
  // the next look.
  if (now != seen || !prefs.has_key(stock.seen)) prefs.set_int(stock.seen, now);
}

json record_of(engine::PreferenceStore& prefs) {
  json record = json::object();
  const std::string me = replica(prefs);
  // Only this device's own counts are written; those of other devices come from the account when
  // the records are merged. Negative totals are raised to 0, since the backend refuses a record
  // that holds them.
  for (const Stock& stock : stocks)
    record["stocks"][stock.name][me] = json::array(
        {std::max(prefs.get_int(stock.earned, 0), 0), std::max(prefs.get_int(stock.spent, 0), 0)});
  json quests = json::array();
  for (int i = 0; i < keys::quest_count; ++i)
    quests.push_back(
        std::max(prefs.get_int(keys::QuestCompleted(i), pref_defaults::QuestCompleted), 0));
  record["quests"] = quests;
  json achievements = json::array();
  for (int i = 0; i < achievement_count; ++i)
    achievements.push_back(
        std::max(prefs.get_int(keys::Achievement(i), pref_defaults::Achievement), 0));
  record["achievements"] = achievements;
  json daily = daily_now(prefs);
  daily["at"] = stored_time(prefs, keys::progressDailyAt);
  record["daily"] = daily;
  for (const Choice& choice : choices)
    record[choice.name] = json{{"value", std::max(prefs.get_int(choice.value, choice.fallback), 0)},
                               {"at", stored_time(prefs, choice.at)}};
  return record;
}

// Returns whether the preference really changed. A missing key that would only receive its
// fallback stays missing, and that counts as no change.
bool set_int(engine::PreferenceStore& prefs, const std::string& key, int32_t value,
             int32_t fallback) {
  if (prefs.has_key(key) && prefs.get_int(key, fallback) == value) return false;
  if (!prefs.has_key(key) && value == fallback) return false;
  prefs.set_int(key, value);
  return true;
}

}  // namespace

json local_record(engine::PreferenceStore& prefs, int64_t now_ms) {
  // Counting and looking come first because record_of() reads the totals and times they bring up
  // to date.
  for (const Stock& stock : stocks) count_stock(prefs, stock);
  look(prefs, keys::progressDailySeen, keys::progressDailyAt, daily_now(prefs).dump(), now_ms);
  for (const Choice& choice : choices)
    look(prefs, choice.seen, choice.at,
         std::to_string(prefs.get_int(choice.value, choice.fallback)), now_ms);
  return record_of(prefs);
}

bool apply(engine::PreferenceStore& prefs, const json& account, int64_t now_ms) {
  // What the device did since it sent its record goes in first, so it is kept.
  const json mine = local_record(prefs, now_ms);
  const json both = backend::progress::merge(account, mine);
  bool changed = false;
  const std::string me = replica(prefs);
  for (const Stock& stock : stocks) {
    // The account may know more of this device's own counts than its
    // preferences do (they were restored from an older copy): take those.
    const json& own = both["stocks"][stock.name][me];
    // The totals are written beside the stock, so the next record starts from the merged counts
    // and does not fall back to older ones.
    changed |= set_int(prefs, stock.earned, own[0].get<int32_t>(), 0);
    changed |= set_int(prefs, stock.spent, own[1].get<int32_t>(), 0);
    // The stock is worked out anew from all devices' totals: a start of 3 with 6 earned and 2
    // spent on one device and 1 earned on another gives 8. The sum is 64-bit and is cut to what a
    // preference can hold.
    const auto total = int32_t(
        std::min<int64_t>(backend::progress::stock(both, stock.name, stock.starting), INT32_MAX));
    changed |= set_int(prefs, stock.value, total, stock.starting);
    // seen must follow the merged total. Otherwise the next count_stock() would take what other
    // devices earned for this device's own gain and add it to the account a second time.
    if (prefs.get_int(stock.seen, stock.starting) != total || !prefs.has_key(stock.seen))
      prefs.set_int(stock.seen, total);
  }
  const json& quests = both["quests"];
  // The merged array may be longer or shorter than the game's own list, so the loop keeps to both
  // sizes.
  for (int i = 0; i < keys::quest_count && size_t(i) < quests.size(); ++i)
    changed |= set_int(prefs, keys::QuestCompleted(i), quests[size_t(i)].get<int32_t>(),
                       pref_defaults::QuestCompleted);
  const json& achievements = both["achievements"];
  for (int i = 0; i < achievement_count && size_t(i) < achievements.size(); ++i)
    changed |= set_int(prefs, keys::Achievement(i), achievements[size_t(i)].get<int32_t>(),
                       pref_defaults::Achievement);
  const json& daily = both["daily"];
  // Equal to what this device sent means there is nothing to take over, and its keys stay
  // untouched.
  if (daily != mine["daily"]) {
    prefs.set_int(keys::LastReward, daily.value("lastReward", 0));
    prefs.set_int(keys::ClaimedRewards, daily.value("claimed", 0));
    prefs.set_string(keys::LastRewardTime, daily.value("time", std::string()));
    // Read back after the writes above, so the text matches what look() will build next time. A
    // mismatch would pass for a fresh claim on this device and get the present time.
    prefs.set_string(keys::progressDailySeen, daily_now(prefs).dump());
    prefs.set_string(keys::progressDailyAt, std::to_string(daily.value("at", int64_t(0))));
    changed = true;
  }
  for (const Choice& choice : choices) {
    const json& chosen = both[choice.name];
    if (chosen == mine[choice.name]) continue;
    const int32_t value = chosen.value("value", choice.fallback);
    prefs.set_int(choice.value, value);
    // A time of 0 marks a value nobody chose, and such a value must not replace the one stored
    // under the extra key.
    if (choice.also && chosen.value("at", int64_t(0)) > 0) prefs.set_int(choice.also, value);
    prefs.set_string(choice.seen, std::to_string(value));
    // The time of the original choice is kept, not the time of arrival. Stamped with now_ms, a
    // restored choice would beat a later one made on another device.
    prefs.set_string(choice.at, std::to_string(chosen.value("at", int64_t(0))));
    changed = true;
  }
  return changed;
}

// With the seen keys gone, the next look() records whatever it finds with time 0, so the choices
// of the account joined next win over this device's defaults.
void forget(engine::PreferenceStore& prefs) {
  for (const Stock& stock : stocks)
    for (const char* key : {stock.value, stock.earned, stock.spent, stock.seen})
      prefs.delete_key(key);
  for (int i = 0; i < keys::quest_count; ++i) prefs.delete_key(keys::QuestCompleted(i));
  for (int i = 0; i < achievement_count; ++i) prefs.delete_key(keys::Achievement(i));
  for (const Choice& choice : choices)
    for (const char* key : {choice.value, choice.seen, choice.at}) prefs.delete_key(key);
  // A new replica: the counts of this device in the account it left stay there.
  for (const char* key :
       {keys::progressReplica, keys::LastReward, keys::ClaimedRewards, keys::LastRewardTime,
        keys::progressDailySeen, keys::progressDailyAt, keys::bottlelockfile, keys::bglockfile,
        keys::totalUnlockFunnels, keys::confirmedLevel, keys::LevelCounter, keys::levelvalue1,
        keys::resumeBoard, keys::undosLeft, keys::undosLevel, keys::coinsvalue})
    prefs.delete_key(key);
  prefs.flush();
}

}  // namespace decant::progress_mirror
