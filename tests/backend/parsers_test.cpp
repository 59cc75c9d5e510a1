// The player record, the tier documents, the server time text, tickets and
// country resolution.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "backend/country.h"
#include "backend/player_details.h"
#include "backend/service.h"
#include "backend/tickets.h"
#include "backend/tier_tables.h"
#include "backend/time_format.h"

namespace {

using namespace backend;

// Feeds literal text and the shipped title files straight to the backend's parsing and formatting
// helpers, without a server or client. Bad input has to come back as an error in the Result, while
// absent members fall back to defaults. Comparing the default record as a whole string fixes the
// member names, their order and the lack of spaces, and a second record with quotes in a value
// must survive writing and reading. The country database test skips itself where the database is
// not installed.
TEST(PlayerDetails, NewRecordHasTheExactStoredForm) {
  EXPECT_EQ(
      to_json(PlayerDetails{}),
      R"({"lastReward":0,"lastRewardTime":"","lastWithdrawRequestTime":"","specialPass":false})");
  PlayerDetails details{250, "2024-03-05T07:04:09.045Z", "a \"quoted\" time", true};
  EXPECT_EQ(parse_player_details(to_json(details)).value(), details);
}

TEST(PlayerDetails, MissingMembersKeepDefaultsUnknownOnesAreIgnored) {
  auto parsed = parse_player_details(R"({"specialPass":true,"extra":[1,2]})");
  ASSERT_TRUE(parsed.ok());
  EXPECT_EQ(parsed.value(), (PlayerDetails{0, "", "", true}));
  // An explicit null counts as a missing member, not as a wrong type.
  EXPECT_EQ(parse_player_details(R"({"lastRewardTime":null})").value(), PlayerDetails{});
}

TEST(PlayerDetails, WrongShapesAreErrors) {
  // Nothing is converted: a quoted 5, a fraction, and 1 for a boolean are all refused. 2147483648
  // is one above the largest int32_t.
  for (const char* text :
       {"", "[]", "\"x\"", "{", R"({"lastReward":"5"})", R"({"lastReward":1.5})",
        R"({"lastReward":2147483648})", R"({"specialPass":1})", R"({"lastRewardTime":7})"}) {
    EXPECT_FALSE(parse_player_details(text).ok()) << text;
  }
}

// A file that cannot be opened gives an empty text and no failure here; the tests judge the parse
// result.
std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

TEST(TierTables, DefaultTitleDataHasTheExpectedShapes) {
  const std::filesystem::path dir = std::filesystem::path(DECANT_DATA_DIR) / "title";
  auto tiers = parse_tier_countries(read_file(dir / "Tiers.json"));
  auto blockers = parse_tier_blockers(read_file(dir / "TierBlockers.json"));
  auto achievements = parse_tier_achievements(read_file(dir / "TierAchievements.json"));
  ASSERT_TRUE(tiers.ok() && blockers.ok() && achievements.ok());
  for (int tier = 0; tier < 3; ++tier) {
    EXPECT_FALSE(tiers.value().tiers[tier].empty());
    for (const auto& [code, name] : tiers.value().tiers[tier])
      EXPECT_TRUE(is_country_code(code)) << code;
    // Lower bounds instead of exact counts, so rows can be added to the title files without
    // touching this test.
    EXPECT_GE(blockers.value().tiers[tier].size(), 2u);
    EXPECT_GE(achievements.value().tiers[tier].size(), 4u);
  }
  EXPECT_TRUE(tiers.value().tiers[0].contains("US"));
}

TEST(TierTables, MissingListsAreEmptyAndBadShapesAreRefused) {
  // The list for tier 2 lands at index 1, and the tier left out is an empty list, not an error.
  auto blockers = parse_tier_blockers(R"({"tier2Blocker":[{"levelToBlock":20,"coinNeed":500}]})");
  ASSERT_TRUE(blockers.ok());
  EXPECT_TRUE(blockers.value().tiers[0].empty());
  ASSERT_EQ(blockers.value().tiers[1].size(), 1u);
  EXPECT_EQ(blockers.value().tiers[1][0].levelToBlock, 20);
  EXPECT_EQ(blockers.value().tiers[1][0].coinNeed, 500);
  auto achievements = parse_tier_achievements(
      R"({"tier3Achievements":[{"Achievement":2,"coinNeed":9,"levelNeed":30}]})");
  ASSERT_TRUE(achievements.ok());
  EXPECT_EQ(achievements.value().tiers[2][0].levelNeed, 30);
  // Small letters are kept as written: they never match a country, as the game expects.
  EXPECT_TRUE(parse_tier_countries(R"({"Tier1":{"us":"x"}})").value().tiers[0].contains("us"));

  // Each text is wrong at a different depth: the root, the list, a row, and a member of a row.
  for (const char* text : {"[]", R"({"tier1Blocker":{}})", R"({"tier1Blocker":[5]})",
                           R"({"tier1Blocker":[{"coinNeed":"5"}]})"})
    EXPECT_FALSE(parse_tier_blockers(text).ok()) << text;
  EXPECT_FALSE(parse_tier_countries(R"({"Tier1":{"US":1}})").ok());
  EXPECT_FALSE(validate_title_entry("TierAchievements", "not json").ok());
  // Only entries with a known shape are checked; other names may hold text that is not JSON.
  EXPECT_TRUE(validate_title_entry("AnythingElse", "not json").ok());
}

TEST(ServerTime, FormatsUtcWithMilliseconds) {
  // The last three digits of the input are the milliseconds, so 045 must keep its leading zero.
  EXPECT_EQ(format_server_time(1709622249045), "2024-03-05T07:04:09.045Z");
  EXPECT_EQ(format_server_time(0), "1970-01-01T00:00:00.000Z");
  // 2000 is a leap year because 400 divides it, which a plain century rule would miss.
  EXPECT_EQ(format_server_time(951782400999), "2000-02-29T00:00:00.999Z");
}

TEST(Tickets, AreRandomHexAndOnlyTheirHashIsKept) {
  auto a = new_ticket();
  auto b = new_ticket();
  ASSERT_TRUE(a && b);
  EXPECT_NE(*a, *b);
  EXPECT_TRUE(is_ticket_shaped(*a));
  // One character short fails on length, while the 64 letters G fail because G is not a hex digit.
  EXPECT_FALSE(is_ticket_shaped(a->substr(1)));
  EXPECT_FALSE(is_ticket_shaped(std::string(64, 'G')));
  EXPECT_EQ(ticket_hash(*a).size(), 64u);
  EXPECT_NE(ticket_hash(*a), *a);
  // The same ticket must always hash alike, since a stored hash can only be matched by hashing
  // again.
  EXPECT_EQ(ticket_hash(*a), ticket_hash(*a));
}

TEST(Country, ProxyHeaderIsBelievedOnlyFromTrustedProxies) {
  auto resolver = make_country_resolver({"X-Country-Code", {"10.0.0.1"}, ""});
  ASSERT_TRUE(resolver.ok());
  auto& r = *resolver.value();
  // The header name matches without regard to case, and the value is trimmed and put in capitals:
  // " gb " becomes GB.
  EXPECT_EQ(r.country_of({"10.0.0.1", {{"x-country-code", " gb "}}}), "GB");
  // The same header from an address not on the list is ignored, and no error is raised.
  EXPECT_EQ(r.country_of({"10.0.0.9", {{"x-country-code", "GB"}}}), std::nullopt);
  EXPECT_EQ(r.country_of({"10.0.0.1", {{"x-country-code", "XYZ"}}}), std::nullopt);
  EXPECT_EQ(r.country_of({"10.0.0.1", {}}), std::nullopt);
}

TEST(Country, DatabaseLooksUpTheClientAddress) {
  const std::string database = "/usr/share/GeoIP/GeoIP.dat";
  if (!std::filesystem::exists(database))
    GTEST_SKIP() << "no country database (package geoip-database)";
  auto resolver = make_country_resolver({"", {"127.0.0.1"}, database});
  if (!resolver.ok()) GTEST_SKIP() << resolver.error().message;
  // A well-known public resolver's address, allocated in the United States.
  EXPECT_EQ(resolver.value()->country_of({"8.8.8.8", {}}), "US");
  // A trusted proxy makes the resolver use the forwarded list, and its last entry decides. Earlier
  // entries are whatever the client sent, so a made-up first address must not change the country.
  EXPECT_EQ(resolver.value()->country_of({"127.0.0.1", {{"x-forwarded-for", "1.1.1.1, 8.8.8.8"}}}),
            "US");
  // A private address belongs to no country.
  EXPECT_EQ(resolver.value()->country_of({"192.168.1.1", {}}), std::nullopt);
  // A database that is named but cannot be opened fails when the resolver is made, not at the
  // first lookup.
  EXPECT_FALSE(make_country_resolver({"", {}, "/nonexistent/GeoIP.dat"}).ok());
}

}  // namespace
