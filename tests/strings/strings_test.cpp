// The string table as the game ships it, and the rules it is read by.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "engine/object.h"
#include "engine/strings.h"
#include "engine/text.h"
#include "host/game_host.h"

namespace {

const std::filesystem::path kStrings = std::filesystem::path(DECANT_DATA_DIR) / "strings";

// One table is loaded on first use and shared by the tests, which therefore must not change its
// language; they name the language in each lookup instead. If loading leaves it without languages,
// the next call tries again and reports again. EXPECT is used because ASSERT cannot return from a
// function that has a result.
engine::Strings& shipped() {
  static engine::Strings table;
  if (table.languages().empty()) {
    const engine::Status loaded = table.load_dir(kStrings);
    EXPECT_TRUE(loaded) << loaded.error();
  }
  return table;
}

// The argument names of an entry, over all its plural forms.
std::set<std::string> arguments(const nlohmann::json& entry) {
  std::set<std::string> names;
  auto add = [&](const nlohmann::json& text) {
    // A value that is not text adds no names here; the key test reports it through its own check.
    if (!text.is_string()) return;
    for (const std::string& n : engine::text_argument_names(text.get<std::string>()))
      names.insert(n);
  };
  if (entry.is_object())
    for (const auto& [form, text] : entry.items()) add(text);
  else
    add(entry);
  return names;
}

// Markup tags an entry uses ("<color=red>", "</color>"), which a translation keeps.
std::multiset<std::string> tags(const nlohmann::json& entry) {
  // A multiset keeps the number of times each tag occurs but not the order, so a translation may
  // move its markup around but not drop or double it.
  std::multiset<std::string> out;
  // A plural entry is represented by its "other" form alone.
  const nlohmann::json& text = entry.is_object() ? entry["other"] : entry;
  if (!text.is_string()) return out;
  const std::string s = text.get<std::string>();
  // Each tag runs from '<' through the next '>'. In "<color=red> x </color>" the first starts at 0
  // and ends at 10, so 11 characters are taken, and the search goes on from 1.
  for (std::size_t i = s.find('<'); i != std::string::npos; i = s.find('<', i + 1))
    out.insert(s.substr(i, s.find('>', i) - i + 1));
  return out;
}

TEST(StringTable, ShipsFifteenLanguagesEachNamedInItself) {
  std::vector<std::string> codes;
  for (const auto& l : shipped().languages()) codes.push_back(l.code);
  // Vectors compare position by position, so the order of the languages is fixed here as well as
  // the set.
  EXPECT_EQ(codes, (std::vector<std::string>{"en", "ja", "de", "es", "fr", "it", "pt-BR", "ru",
                                             "tr", "ar", "hi", "ko", "zh-Hans", "zh-Hant", "id"}));
  for (const auto& l : shipped().languages()) EXPECT_EQ(l.rtl, l.code == "ar") << l.code;
}

// Every key of English in every language and nothing more, with the same named
// arguments and markup, plural entries with exactly the forms the language's rules use.
TEST(StringTable, EveryLanguageHasEveryKeyWithTheSameArguments) {
  // English also goes through the loop below: comparing it with itself proves little, but its
  // plural forms and empty texts are checked like any other.
  const nlohmann::json& en = *shipped().table("en");
  for (const auto& language : shipped().languages()) {
    SCOPED_TRACE(language.code);
    const nlohmann::json& table = *shipped().table(language.code);
    const std::vector<std::string> forms = engine::plural_categories(language.code);
    for (const auto& [key, english] : en.items()) {
      SCOPED_TRACE(key);
      // ASSERT leaves the whole test at the first missing key, because the lookup on the next line
      // needs the key to exist in a const table.
      ASSERT_TRUE(table.contains(key)) << "missing";
      const nlohmann::json& entry = table[key];
      // The names are compared as sets gathered over all forms, so a translation may reorder or
      // repeat an argument, and a single form may leave out {n} if another has it.
      EXPECT_EQ(arguments(entry), arguments(english));
      EXPECT_EQ(tags(entry), tags(english));
      EXPECT_EQ(entry.is_object(), english.is_object()) << "plural in one and not the other";
      if (entry.is_object()) {
        std::vector<std::string> have;
        for (const auto& [form, text] : entry.items()) {
          have.push_back(form);
          EXPECT_TRUE(text.is_string() && !text.get<std::string>().empty()) << form;
        }
        // The order counts too: items() walks a json object in alphabetical key order, so
        // plural_categories must list its forms that way, such as few, many, one, other for
        // Russian.
        EXPECT_EQ(have, forms);
        EXPECT_TRUE(arguments(entry).count("n")) << "a plural entry is counted by {n}";
      } else {
        EXPECT_TRUE(entry.is_string() && !entry.get<std::string>().empty());
      }
    }
    // The reverse direction: a key left behind in a translation after English dropped it is caught
    // here.
    for (const auto& [key, entry] : table.items())
      EXPECT_TRUE(en.contains(key)) << key << " only here";
  }
}

// The English texts are the game's own wording, as it showed them before it spoke
// other languages (and as the rules of each screen quote them).
TEST(StringTable, EnglishIsTheGamesOwnWording) {
  const engine::Strings& t = shipped();
  struct Case {
    const char* key;
    engine::TextArgs args;
    const char* text;
  };
  const std::vector<Case> cases = {
      {"settings.title", {}, "SETTINGS"},
      {"level.caption", {{"n", "12"}}, "Level : 12"},
      {"complete.received", {}, "You Received The Coins!"},
      {"blocker.need_coins", {{"n", "300"}}, "You need 300 coins to proceed further!"},
      {"blocker.at_least", {{"n", "300"}}, "You Need At Least 300 Coins To Do This Level"},
      {"surprise.reward", {{"n", "150"}}, "+ 150"},
      {"connection.loading", {}, "Loading"},
      {"connection.lost", {}, "Connection \nLost"},
      {"wheel.prize.coins", {{"n", "250"}}, "250 COINS"},
      {"wheel.prize.hints", {{"n", "2"}}, "2 HINTS"},
      {"daily.day", {{"n", "3"}}, "DAY 3"},
      {"daily.ready", {}, "You can claim your reward!"},
      {"daily.come_back",
       {{"time", "05:00:00"}},
       "Come back in <color=red> 05:00:00 </color> for your next reward"},
      {"quests.wait", {}, "Wait"},
      {"quests.claim", {}, "Claim"},
      {"quests.claimed", {}, "Claimed"},
      {"achievements.requirement",
       {{"level", "20"}, {"n", "500"}},
       "REACH LEVEL 20\n<color=#8A3A00>HAVE AT LEAST\n500 COINS</color>"},
  };
  // get_in names its language, so the result does not depend on which one is selected in the
  // shared table.
  for (const Case& c : cases) EXPECT_EQ(t.get_in("en", c.key, c.args), c.text) << c.key;
  // The two authored titles of the settings panel in its other first languages.
  EXPECT_EQ(t.get_in("ja", "settings.title"), "設定");
  EXPECT_EQ(t.get_in("de", "settings.title"), "Einstellungen");
}

TEST(StringTable, PluralRulesFollowEachLanguage) {
  struct Case {
    const char* language;
    std::vector<std::pair<long long, const char*>> counts;
  };
  // The counts sit where the rules change. In Russian 21 goes with 1, but 11 is "many"; 24 is
  // "few", but 12 is "many". In Arabic the last two digits decide for larger numbers: 103 and 110
  // are "few" like 3, while 100 and 102 are "other". French and Spanish use "many" for whole
  // millions.
  const std::vector<Case> cases = {
      {"en", {{0, "other"}, {1, "one"}, {2, "other"}, {21, "other"}}},
      {"fr", {{0, "one"}, {1, "one"}, {2, "other"}, {1000000, "many"}}},
      {"pt-BR", {{0, "one"}, {1, "one"}, {2, "other"}}},
      {"es", {{0, "other"}, {1, "one"}, {2000000, "many"}}},
      {"ru",
       {{1, "one"},
        {21, "one"},
        {11, "many"},
        {2, "few"},
        {24, "few"},
        {12, "many"},
        {5, "many"},
        {100, "many"},
        {101, "one"}}},
      {"ar",
       {{0, "zero"},
        {1, "one"},
        {2, "two"},
        {3, "few"},
        {110, "few"},
        {102, "other"},
        {103, "few"},
        {11, "many"},
        {99, "many"},
        {100, "other"}}},
      {"hi", {{0, "one"}, {1, "one"}, {2, "other"}}},
      {"ja", {{1, "other"}, {2, "other"}}},
      {"zh-Hant", {{1, "other"}}},
      {"tr", {{1, "one"}, {2, "other"}}},
  };
  for (const Case& c : cases)
    for (auto [n, category] : c.counts)
      EXPECT_STREQ(engine::plural_category(c.language, n), category) << c.language << " " << n;
  // The argument n is passed as text, yet it both fills the placeholder and picks the plural form:
  // "1" gives HINT where "2" gives HINTS.
  EXPECT_EQ(shipped().get_in("en", "wheel.prize.hints", {{"n", "1"}}), "1 HINT");
  EXPECT_EQ(shipped().get_in("ru", "wheel.prize.coins", {{"n", "3"}}), "3 МОНЕТЫ");
  EXPECT_EQ(shipped().get_in("ru", "wheel.prize.coins", {{"n", "5"}}), "5 МОНЕТ");
  EXPECT_EQ(shipped().get_in("ru", "wheel.prize.coins", {{"n", "21"}}), "21 МОНЕТА");
}

TEST(StringTable, DeviceLocalesPickTheClosestLanguageAndUnknownOnesEnglish) {
  // Each list is in order of preference, and an entry with no matching language is passed over:
  // "nl-NL", "ja" gives ja. Encoding and modifier suffixes are ignored, a script outranks a region
  // ("zh-Hant-CN" is zh-Hant), and Taiwan and Hong Kong select the traditional script. "in" is the
  // older code for Indonesian.
  const std::vector<std::pair<std::vector<std::string>, const char*>> cases = {
      {{"ja_JP.UTF-8"}, "ja"},
      {{"de-DE"}, "de"},
      {{"C.UTF-8", "POSIX", "de-AT"}, "de"},
      {{"nl-NL", "ja"}, "ja"},
      {{"pt_BR.UTF-8"}, "pt-BR"},
      {{"pt-PT"}, "pt-BR"},
      {{"zh-TW"}, "zh-Hant"},
      {{"zh_HK.UTF-8"}, "zh-Hant"},
      {{"zh-Hant-CN"}, "zh-Hant"},
      {{"zh-CN"}, "zh-Hans"},
      {{"zh"}, "zh-Hans"},
      {{"in_ID"}, "id"},
      {{"ar_EG.UTF-8@latin"}, "ar"},
      {{"ko-KR"}, "ko"},
      {{"nl-NL", "fr-CA"}, "fr"},
      {{"nl-NL"}, "en"},
      {{}, "en"},
      {{""}, "en"},
  };
  // front() must not be called on an empty list, and one of the rows has no locales at all.
  for (const auto& [locales, code] : cases)
    EXPECT_EQ(shipped().match(locales), code) << (locales.empty() ? "" : locales.front());
}

TEST(StringTable, MissingKeysFallBackToEnglishThenShowTheKey) {
  // A table of its own, because selecting a language here would otherwise change the one the other
  // tests share.
  engine::Strings t;
  t.add({"en", "English", false}, {{"a", "A {n}"}, {"b", "B"}});
  t.add({"xx", "X", false}, {{"a", "X {n} {n}"}});
  ASSERT_TRUE(t.set_language("xx"));
  // Every occurrence of an argument is filled in, not just the first.
  EXPECT_EQ(t.get("a", {{"n", "1"}}), "X 1 1");
  EXPECT_EQ(t.get("b"), "B");
  EXPECT_EQ(t.get("c"), "c");
  EXPECT_EQ(t.get("a", {}), "X {n} {n}") << "an argument not given stays visible";
  // A refused language leaves the earlier choice in force, as the next line checks.
  EXPECT_FALSE(t.set_language("yy"));
  EXPECT_EQ(t.language(), "xx");
}

}  // namespace
