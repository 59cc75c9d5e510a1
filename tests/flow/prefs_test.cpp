// prefmanager and Helpers over a fresh in-memory preference store.
#include <gtest/gtest.h>

#include <climits>
#include <nlohmann/json.hpp>

#include "engine/log.h"
#include "engine/platform/platform.h"
#include "engine/runtime.h"
#include "shared/Helpers.h"
#include "shared/account.h"
#include "shared/pref_keys.h"
#include "shared/prefmanager.h"
#include "shared/shared_components.h"
#include "shared/tool_unlocks.h"

using decant::Helpers;
using decant::prefmanager;

namespace {

// Each test gets its own store and clocks, as a fresh installation.
class FreshInstall : public ::testing::Test {
 protected:
  // The declaration order matters: the scoped platform and the prefs reference are both built from
  // `doubles`, so it must come first. Destruction runs in reverse, so the scope ends while the
  // doubles still exist.
  engine::PlatformDoubles doubles;
  engine::ScopedPlatform use{doubles.view()};
  engine::MemoryPreferenceStore& prefs = doubles.prefs;
};

}  // namespace

// The getters are compared on an untouched store, so each value is the getter's own default. The
// last check then shows that no getter stored its default on the way.
TEST_F(FreshInstall, DefaultsOfEveryCounterAndSwitch) {
  EXPECT_EQ(prefmanager::Gethintvalue(), 3);
  EXPECT_EQ(prefmanager::Gettubevalue(), 3);
  EXPECT_EQ(prefmanager::Getcoinsvalue(), 100);
  EXPECT_EQ(prefmanager::GetCurrentCoinsValue(), 0);
  EXPECT_EQ(prefmanager::GetWonCoinsValue(), 0);
  EXPECT_EQ(prefmanager::Getlevelsvalue(), 1);
  EXPECT_EQ(prefmanager::Getmusicsvalue(), 1);
  EXPECT_EQ(prefmanager::Getsoundsvalue(), 1);
  EXPECT_EQ(prefmanager::Getvibrationsvalue(), 1);
  EXPECT_TRUE(prefs.snapshot().empty());  // reading writes nothing
}

// Each row pairs a setter and a getter with the raw key. The value is read back through the store
// as well as through the getter, so a pair that agreed on a wrong key would still fail.
TEST_F(FreshInstall, SettersWriteTheirKeysAtOnce) {
  struct Case {
    void (*set)(std::int32_t);
    std::int32_t (*get)();
    const char* key;
  };
  const Case cases[] = {
      {prefmanager::SetHintValue, prefmanager::Gethintvalue, "hintpref"},
      {prefmanager::SettubeValue, prefmanager::Gettubevalue, "tubepref"},
      {prefmanager::SetcoinsValue, prefmanager::Getcoinsvalue, "coinsvalue"},
      {prefmanager::SetWonCoinsValue, prefmanager::GetWonCoinsValue, "wonCoins"},
      {prefmanager::Setlevelsvalue, prefmanager::Getlevelsvalue, "unlock"},
      {prefmanager::Setmusicsvalue, prefmanager::Getmusicsvalue, "musicvalue"},
      {prefmanager::Setsoundsvalue, prefmanager::Getsoundsvalue, "soundvalue"},
      {prefmanager::Setvibrationvalue, prefmanager::Getvibrationsvalue, "vibrationvalue"},
  };
  for (const Case& c : cases) {
    c.set(-4);  // nothing refuses a negative value
    // The fallback 99 cannot be mistaken for the written -4, so a key that was never written shows
    // up here.
    EXPECT_EQ(prefs.get_int(c.key, 99), -4) << c.key;
    EXPECT_EQ(c.get(), -4) << c.key;
    // Written straight to the store, past the setter, so the getter must read the store again and
    // not a remembered -4.
    prefs.set_int(c.key, 0);
    EXPECT_EQ(c.get(), 0) << c.key;  // a stored 0 is not the default
  }
}

// With nothing stored, an increase adds to the default: 3 + 1 writes 4, where starting from zero
// would write 1.
TEST_F(FreshInstall, IncreasesStartFromTheDefault) {
  prefmanager::IncreaseHintBy(1);
  prefmanager::IncreaseTubeBy(1);
  EXPECT_EQ(prefs.get_int("hintpref"), 4);
  EXPECT_EQ(prefs.get_int("tubepref"), 4);
  // There is no lower limit either: 4 - 5 is stored as -1.
  prefmanager::IncreaseHintBy(-5);
  EXPECT_EQ(prefmanager::Gethintvalue(), -1);
  prefmanager::SettubeValue(INT32_MAX);
  prefmanager::IncreaseTubeBy(1);  // 32-bit: wraps, never undefined
  EXPECT_EQ(prefmanager::Gettubevalue(), INT32_MIN);
}

// Both getters read the same key and differ only while it is missing: one answers 0, the other
// 100. Once 7 is stored they agree, so swapping one for the other changes only what a fresh
// installation sees.
TEST_F(FreshInstall, TwoDefaultsOfTheLocalCoins) {
  EXPECT_EQ(prefmanager::GetCurrentCoinsValue(), 0);
  EXPECT_EQ(prefmanager::Getcoinsvalue(), 100);
  prefmanager::SetcoinsValue(7);
  EXPECT_EQ(prefmanager::GetCurrentCoinsValue(), 7);
  EXPECT_EQ(prefmanager::Getcoinsvalue(), 7);
}

// Two readers of one key use different defaults: verification takes a missing level as 1, the
// board's own default is 0. A stored 12 passes through unchanged.
TEST_F(FreshInstall, ChosenLevelDefaultsToOneForVerification) {
  EXPECT_EQ(Helpers::VerifyCurrentLocalLevel(), 1);
  EXPECT_EQ(prefs.get_int(decant::keys::levelvalue1, decant::pref_defaults::levelvalue1_board), 0);
  prefs.set_int(decant::keys::levelvalue1, 12);
  EXPECT_EQ(Helpers::VerifyCurrentLocalLevel(), 12);
}

// The index goes into the middle of a quest key but at the end of an achievement key. Stored
// progress is found by these exact strings, so a changed spelling would lose it. The two lock
// strings are pinned by length.
TEST(PrefKeys, IndexedKeys) {
  EXPECT_EQ(decant::keys::QuestCompleted(0), "Quest0Completed");
  EXPECT_EQ(decant::keys::QuestCompleted(5), "Quest5Completed");
  EXPECT_EQ(decant::keys::Achievement(12), "Achievement12");
  EXPECT_EQ(std::string(decant::pref_defaults::bottlelockfile).size(), 11u);
  EXPECT_EQ(std::string(decant::pref_defaults::bglockfile).size(), 8u);
}

TEST(Helpers, HexToColor) {
  // Hexadecimal 32 is 50, hence 50/255 for each channel; six digits leave alpha at 1. With eight
  // digits the last pair is alpha, and 80 is 128. Three digits are accepted as a short form.
  engine::Color grey = Helpers::HexToColor("#323232");
  EXPECT_FLOAT_EQ(grey.r, 50.0f / 255);
  EXPECT_FLOAT_EQ(grey.g, 50.0f / 255);
  EXPECT_FLOAT_EQ(grey.b, 50.0f / 255);
  EXPECT_FLOAT_EQ(grey.a, 1);
  engine::Color translucent = Helpers::HexToColor("#FF000080");
  EXPECT_FLOAT_EQ(translucent.r, 1);
  EXPECT_FLOAT_EQ(translucent.a, 128.0f / 255);
  EXPECT_EQ(Helpers::HexToColor("#fff"), (engine::Color{1, 1, 1, 1}));

  // Five digits, digits outside hexadecimal, an empty string and a missing # all give opaque black
  // and one error line. Clearing the log in each round keeps the count to the current input.
  for (const char* bad : {"not a colour", "#12345", "#GGGGGG", "", "858181"}) {
    engine::log::clear_recent();
    EXPECT_EQ(Helpers::HexToColor(bad), (engine::Color{0, 0, 0, 1})) << bad;
    auto lines = engine::log::take_recent();
    // This one must stop the test, because the next lines index the first entry.
    ASSERT_EQ(lines.size(), 1u) << bad;
    EXPECT_EQ(lines[0].level, engine::log::Level::error);
    EXPECT_EQ(lines[0].message, std::string("Invalid hex color value: ") + bad);
  }
}

TEST(Helpers, ValidateEmail) {
  for (const char* ok : {"player@example.com", "a.b+c_d%e-f@mail.example.co", "x@y.io"})
    EXPECT_TRUE(Helpers::ValidateEmail(ok)) << ok;
  // In turn: a one-letter ending, no dot in the domain, nothing before the @, no @ at all, a space
  // in the domain, a digit in the ending, and empty input.
  for (const char* bad : {"player@example.c", "player@example", "@example.com",
                          "player example.com", "player@exa mple.com", "player@example.c0m", ""})
    EXPECT_FALSE(Helpers::ValidateEmail(bad)) << bad;
  // The shape is that of an accepted address, so only the length of the local part can make it
  // fail.
  EXPECT_FALSE(Helpers::ValidateEmail(std::string(100000, 'a') + "@example.com"));
}

TEST(Helpers, ConvertStringToDecimal) {
  struct Case {
    const char* text;
    double value;
  };
  // Surrounding spaces, a sign and a bare leading point are accepted. Exponents, a second point, a
  // comma, "nan" and a lone sign give 0, so a caller cannot tell bad text from a real zero.
  const Case cases[] = {{"12.5", 12.5}, {"-3", -3}, {" 7 ", 7}, {"+0.25", 0.25},
                        {".5", 0.5},    {"abc", 0}, {"1e5", 0}, {"1.2.3", 0},
                        {"", 0},        {"nan", 0}, {"-", 0},   {"12,5", 0}};
  for (const Case& c : cases)
    EXPECT_DOUBLE_EQ(Helpers::ConvertStringToDecimal(c.text), c.value) << c.text;
}

// The date is accepted before either a T or a space. Text without a date gives an empty string and
// exactly one log line.
TEST(Helpers, DateParsing) {
  EXPECT_EQ(Helpers::DateParsing("2024-03-05T23:10:00.000Z"), "2024-03-05");
  EXPECT_EQ(Helpers::DateParsing("2024-03-05 08:00"), "2024-03-05");
  engine::log::clear_recent();
  EXPECT_EQ(Helpers::DateParsing("yesterday"), "");
  EXPECT_EQ(engine::log::take_recent().size(), 1u);
}

// The one tool-unlock rule both the board and the gameplay screen's controls follow.
TEST(ToolUnlocks, ByBackendLevel) {
  struct Case {
    int level;
    bool tube, hint, tube_usable, hint_usable;
  };
  // The rows sit on both sides of each threshold: tube between 10 and 11, hint between 25 and 26.
  // At 500 both tools count as unlocked yet neither is usable, and 499 and 501 show that this
  // holds for that level alone.
  for (const Case c : {Case{0, false, false, false, false}, Case{10, false, false, false, false},
                       Case{11, true, false, true, false}, Case{25, true, false, true, false},
                       Case{26, true, true, true, true}, Case{499, true, true, true, true},
                       Case{500, true, true, false, false}, Case{501, true, true, true, true}}) {
    SCOPED_TRACE(c.level);
    const decant::ToolUnlocks u = decant::tool_unlocks(c.level);
    EXPECT_EQ(u.tube, c.tube);
    EXPECT_EQ(u.hint, c.hint);
    EXPECT_EQ(u.tube_usable(), c.tube_usable);
    EXPECT_EQ(u.hint_usable(), c.hint_usable);
    EXPECT_EQ(u.special, c.level == 500);
  }
}

// Every purpose a screen file may name is found by its name and its number and logs
// that name; undo's stock, free and per advertisement, follows the settings.
TEST_F(FreshInstall, ThePurposeAndToolTableNamesEveryPurpose) {
  // Walking the numbers from 0 to the count requires the purposes to be numbered without gaps.
  for (std::size_t i = 0; i < decant::kPurposeCount; ++i) {
    const auto purpose = static_cast<decant::AdTypes>(i);
    const std::string name = decant::purpose_name(purpose);
    SCOPED_TRACE(name);
    // "unknown" is the answer for a value outside the table, so a purpose left without a row is
    // caught here.
    EXPECT_NE(name, "unknown");
    EXPECT_EQ(decant::purpose_from_text(name), purpose);
    EXPECT_EQ(decant::purpose_from_text(std::to_string(i)), purpose);
  }
  EXPECT_STREQ(decant::purpose_name(decant::AdTypes::Undo), "Undo");
  EXPECT_STREQ(decant::purpose_name(static_cast<decant::AdTypes>(99)), "unknown");
  // Names are case-sensitive and a number must be the whole text. "9" is refused because it lies
  // past the last purpose, so a table grown to ten entries would make this row fail.
  for (const char* bad : {"", "undo", "9", "-1", "3x"})
    EXPECT_EQ(decant::purpose_from_text(bad), std::nullopt) << bad;

  // The undo stock starts at the 7 from the settings, and one advertisement adds 2, giving 9. The
  // tube goes from its default 3 to 4 by the same route.
  doubles.settings.undo_free_per_level = 7;
  doubles.settings.undo_per_advertisement = 2;
  EXPECT_EQ(decant::tool_free_stock(decant::Tool::undo), 7);
  EXPECT_EQ(prefmanager::GetUndoValue(4), 7);
  decant::add_to_tool_stock(decant::Tool::undo, decant::tool_per_advertisement(decant::Tool::undo));
  EXPECT_EQ(prefmanager::GetUndoValue(4), 9);
  decant::add_to_tool_stock(decant::Tool::tube, decant::tool_per_advertisement(decant::Tool::tube));
  EXPECT_EQ(prefmanager::Gettubevalue(), 4);
  // Undo is no locked tool, also on the special level.
  EXPECT_TRUE(decant::tool_usable(decant::Tool::undo, 1));
  EXPECT_TRUE(decant::tool_usable(decant::Tool::undo, decant::kSpecialLevel));
}

// The elapsed time must reach the given hours: exactly 24 passes, one second less does not. A time
// after the server's fails even with 0 hours, and so does text that is no time.
TEST(Helpers, TimeComparisonAgainstTheServerTime) {
  const std::string server = "2024-03-05T12:00:00.000Z";
  EXPECT_TRUE(Helpers::TimeComparisonMethod("2024-03-04T12:00:00.000Z", 24, server));
  EXPECT_FALSE(Helpers::TimeComparisonMethod("2024-03-04T12:00:01.000Z", 24, server));  // 23.9997 h
  EXPECT_TRUE(Helpers::TimeComparisonMethod("2024-03-05T12:00:00.000Z", 0, server));
  EXPECT_FALSE(Helpers::TimeComparisonMethod("2024-03-05T13:00:00.000Z", 0, server));  // future
  EXPECT_FALSE(Helpers::TimeComparisonMethod("garbage", 0, server));
  // No server time yet (no backend, or before its first reply).
  EXPECT_FALSE(Helpers::TimeComparisonMethod("2024-03-04T12:00:00.000Z", 1, ""));
  EXPECT_FALSE(
      Helpers::TimeComparisonMethod("2024-03-04T12:00:00.000Z", 1, decant::account_server_time()));
}

TEST_F(FreshInstall, FirstComponentIsTheInstanceAndALaterOneRemovesItself) {
  // The screen below names its components by type string, so the types are registered before it is
  // loaded.
  decant::register_shared_components();
  engine::Runtime runtime;
  runtime.make_current();
  nlohmann::json screen = {{"name", "Menu"},
                           {"objects",
                            {{{"name", "First"}, {"components", {{{"type", "prefmanager"}}}}},
                             {{"name", "Second"}, {"components", {{{"type", "prefmanager"}}}}}}}};
  ASSERT_TRUE(runtime.load_screen_json(screen, "menu"));
  // One frame runs before the second object is looked up; by then it must be gone and the first
  // must hold the instance.
  runtime.step();
  ASSERT_NE(prefmanager::instance, nullptr);
  EXPECT_EQ(prefmanager::instance->object().name(), "First");
  EXPECT_EQ(runtime.find("Second"), nullptr);

  ASSERT_TRUE(
      runtime.load_screen_json({{"name", "Empty"}, {"objects", nlohmann::json::array()}}, "empty"));
  EXPECT_EQ(prefmanager::instance, nullptr);  // it does not outlive its screen...
  prefmanager::IncreaseHintBy(2);             // ...and its operations need none
  // The default 3 plus 2, computed without an instance.
  EXPECT_EQ(prefmanager::Gethintvalue(), 5);
}
