// The tier records of the title data: the tier of a country and how the
// three entries read, including the shapes they refuse.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "shared/CountryCodes.h"
#include "shared/PlayfabTierAchievements.h"
#include "shared/PlayfabTierBlockers.h"

namespace {

using decant::CountryCodes;
using decant::PlayerCountryTier;
using decant::PlayfabTiers;

TEST(CountryCodesTest, FirstListedTierWinsAndCodesMatchExactly) {
  // US is listed in tiers 1 and 2 and resolves to Tier1; FR is in 2 and 3 and resolves to Tier2.
  // The text beside a code plays no part in the match, since an empty one still counts.
  auto tiers = PlayfabTiers::from_json(
      R"({"Tier1":{"US":"","us":"lower case"},"Tier2":{"US":"","FR":""},"Tier3":{"FR":"","IN":""}})");
  ASSERT_TRUE(tiers.ok());
  struct Case {
    const char* code;
    PlayerCountryTier tier;
  } cases[] = {
      {"US", PlayerCountryTier::Tier1}, {"FR", PlayerCountryTier::Tier2},
      {"IN", PlayerCountryTier::Tier3}, {"BR", PlayerCountryTier::None},
      {"", PlayerCountryTier::None},    {"in", PlayerCountryTier::None},
  };
  // The code is printed on failure because the loop gives every row the same source line.
  for (const auto& c : cases)
    EXPECT_EQ(CountryCodes::GetPlayerTier(tiers.value(), c.code), c.tier) << c.code;

  // A lower-case key never matches the capital code of a login reply.
  auto lower = PlayfabTiers::from_json(R"({"Tier1":{"de":"Germany"}})");
  // Stops the test on a refused text, since value() is read right after.
  ASSERT_TRUE(lower.ok());
  EXPECT_EQ(CountryCodes::GetPlayerTier(lower.value(), "DE"), PlayerCountryTier::None);
}

TEST(CountryCodesTest, MissingTiersNeverMatch) {
  // An unknown key is ignored whatever its type: "Other" holds a number and the text still reads,
  // while a known tier of the wrong shape is refused.
  auto tiers = PlayfabTiers::from_json(R"({"Tier3":{"US":"x"},"Other":1})");
  ASSERT_TRUE(tiers.ok());
  EXPECT_TRUE(tiers.value().Tier1.empty());
  EXPECT_EQ(CountryCodes::GetPlayerTier(tiers.value(), "US"), PlayerCountryTier::Tier3);
}

TEST(TierTablesTest, MissingListsAreEmptyAndRowsKeepTheirOrder) {
  // The second row gives its fields in the opposite order and adds an unknown "x". Fields are
  // found by name, so it still reads as level 9 and 7 coins, and it stays second although its
  // level is lower than the first row's 20.
  auto blockers = decant::PlayfabTierBlockers::from_json(
      R"({"tier2Blocker":[{"levelToBlock":20,"coinNeed":500},{"coinNeed":7,"levelToBlock":9,"x":1}]})");
  ASSERT_TRUE(blockers.ok());
  EXPECT_TRUE(blockers.value().tier1Blocker.empty());
  EXPECT_TRUE(blockers.value().tier3Blocker.empty());
  EXPECT_EQ(blockers.value().tier2Blocker,
            (std::vector<decant::PlayfabBlocker>{{20, 500}, {9, 7}}));
  // A player without a tier meets no blockers, unlike the achievements below, where None is given
  // a list.
  EXPECT_EQ(blockers.value().blockers_of(PlayerCountryTier::None).size(), 0u);
  EXPECT_EQ(blockers.value().blockers_of(PlayerCountryTier::Tier2).size(), 2u);

  auto achievements = decant::PlayfabTierAchievements::from_json(
      R"({"tier3Achievements":[{"Achievement":2,"coinNeed":100,"levelNeed":40}]})");
  ASSERT_TRUE(achievements.ok());
  // None shares the tier 3 achievements, so a country in no tier still has goals. The numbers are
  // Achievement 2, 100 coins, level 40.
  EXPECT_EQ(achievements.value().achievements_of(PlayerCountryTier::None),
            (std::vector<decant::PlayfabAchievementsData>{{2, 100, 40}}));
  // A listed tier whose own list is missing gets an empty one and does not borrow from tier 3.
  EXPECT_TRUE(achievements.value().achievements_of(PlayerCountryTier::Tier1).empty());
}

TEST(TierTablesTest, EntriesOfTheWrongShapeAreRefused) {
  // These cover no text, a root that is not an object, cut-off JSON, an object in place of a list,
  // a fraction, a number written as a string, and 4294967296, which is 2^32 and does not fit in 32
  // bits. A refusal comes back as a result that is not ok().
  for (const char* text :
       {"", "[]", "{", R"({"tier1Blocker":{}})", R"({"tier1Blocker":[{"levelToBlock":1.5}]})",
        R"({"tier1Blocker":[{"coinNeed":"500"}]})",
        R"({"tier1Blocker":[{"coinNeed":4294967296}]})"})
    EXPECT_FALSE(decant::PlayfabTierBlockers::from_json(text).ok()) << text;
  for (const char* text : {R"({"tier2Achievements":[3]})", R"({"tier1Achievements":"none"})"})
    EXPECT_FALSE(decant::PlayfabTierAchievements::from_json(text).ok()) << text;
  // A tier must be an object keyed by country code, so a plain list of codes is refused, and so is
  // a code whose value is itself an object.
  for (const char* text : {R"({"Tier1":["US"]})", R"({"Tier2":{"US":{}}})"})
    EXPECT_FALSE(PlayfabTiers::from_json(text).ok()) << text;
}

// A file that cannot be opened gives an empty string and no error here; the failure then has to
// show up when the text is parsed.
std::string read_file(const std::string& path) {
  std::ifstream in(path);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// The default title data the embedded backend seeds must read as the game reads it.
TEST(TierTablesTest, TheShippedTitleDataReads) {
  const std::string dir = std::string(DECANT_DATA_DIR) + "/title/";
  auto tiers = PlayfabTiers::from_json(read_file(dir + "Tiers.json"));
  auto blockers = decant::PlayfabTierBlockers::from_json(read_file(dir + "TierBlockers.json"));
  auto achievements =
      decant::PlayfabTierAchievements::from_json(read_file(dir + "TierAchievements.json"));
  // The parser's message is printed because the data file, not this test, is what needs correcting
  // when this fails.
  ASSERT_TRUE(tiers.ok()) << tiers.error().message;
  ASSERT_TRUE(blockers.ok()) << blockers.error().message;
  ASSERT_TRUE(achievements.ok()) << achievements.error().message;
  EXPECT_FALSE(tiers.value().Tier1.empty());
  EXPECT_FALSE(blockers.value().tier3Blocker.empty());
  // A lower bound, so achievements can be added to the shipped data without touching the test.
  EXPECT_GE(achievements.value().tier3Achievements.size(), 4u);
}

}  // namespace
