// The settings file: the shipped defaults, masking of secrets, and the one-line errors.
#include <gtest/gtest.h>

#include "engine/log.h"
#include "engine/platform/settings.h"

namespace {

// Points at the data directory the build supplies, so these tests read the real shipped file.
const std::string defaults_path = std::string(DECANT_DATA_DIR) + "/settings.json";

}  // namespace

TEST(Settings, ShippedDefaultsLoadWithTheRightShapes) {
  auto load = engine::load_settings_file(defaults_path);
  ASSERT_TRUE(load.settings) << load.error;
  const auto& s = *load.settings;
  // These lengths are the ones the parser insists on in the error cases below: 86 for the SDK key,
  // 16 for an ad unit and 32 for the attribution key.
  EXPECT_EQ(s.ads_sdk_key.size(), 86u);
  EXPECT_EQ(s.ads_rewarded_unit.size(), 16u);
  // Swapped or repeated units would still have the right length, so the checks compare them with
  // each other too.
  EXPECT_NE(s.ads_rewarded_unit, s.ads_interstitial_unit);
  EXPECT_NE(s.ads_level_interstitial_unit, s.ads_interstitial_unit);
  EXPECT_EQ(s.attribution_api_key.size(), 32u);
  EXPECT_TRUE(s.connectivity_probe_url.empty());  // the watchdog asks the backend itself
  EXPECT_TRUE(s.backend_url.empty());             // embedded backend by default
  EXPECT_FALSE(s.application_id.empty());
}

TEST(Settings, SecretsNeverAppearWhenPrinted) {
  auto load = engine::load_settings_file(defaults_path);
  ASSERT_TRUE(load.settings);
  const auto& s = *load.settings;
  engine::log::clear_recent();
  s.log_summary();
  std::string logged;
  for (auto& line : engine::log::take_recent()) logged += line.message + "\n";
  // Both ways of printing are searched, the returned description and the logged lines. The banner
  // unit must appear in each, which shows that the text really lists settings and is not merely
  // blank.
  for (const std::string& text : {s.describe(), logged}) {
    for (const std::string* secret : {&s.ads_sdk_key, &s.attribution_api_key,
                                      &s.attribution_second_key, &s.attribution_second_secret})
      EXPECT_EQ(text.find(*secret), std::string::npos) << *secret;
    EXPECT_NE(text.find(s.ads_banner_unit), std::string::npos);  // not secret: shown
  }
  // A masked value still gives its length, enough to notice a key that was cut short.
  EXPECT_EQ(s.value_text("ads.sdk_key"), "<secret, 86 characters>");
  EXPECT_EQ(s.value_text("ads.simulation.fill"), "true");
  // An unknown key gives no value at all, which differs from a key whose text is empty.
  EXPECT_FALSE(s.value_text("no.such"));
}

TEST(Settings, OmittedKeysAreNeutral) {
  // The second argument only supplies the file name for error messages; nothing is read from disk.
  auto load = engine::parse_settings(R"({"ads": {"banner_unit": "00112233aabbccdd"}})", "x.json");
  ASSERT_TRUE(load.settings) << load.error;
  EXPECT_EQ(load.settings->ads_banner_unit, "00112233aabbccdd");
  EXPECT_TRUE(load.settings->ads_rewarded_unit.empty());
  EXPECT_EQ(load.settings->ads_sim_load_latency_s, 0);
}

TEST(Settings, BadFilesNameTheFilePlaceAndProblem) {
  struct Case {
    const char* text;
    const char* expected;  // the whole error line
  };
  const Case cases[] = {
      {"{\n  \"ads\": {\n    \"banner_unit\": \"x\",\n  }\n}",
       "s.json: line 4, column 3: not valid JSON:"},
      {"[1, 2]", "s.json: the top level must be an object"},
      {R"({"ads": {"banner_uint": "00112233aabbccdd"}})",
       "s.json: ads.banner_uint: unknown setting"},
      {R"({"ads": 5})", "s.json: ads: expected an object of settings"},
      {R"({"ads": {"banner_unit": "00112233AABBCCDD"}})",
       "s.json: ads.banner_unit: expected 16 lowercase hexadecimal characters"},
      {R"({"ads": {"sdk_key": "short-secret"}})",
       "s.json: ads.sdk_key: expected 86 letters, digits, '-' or '_'"},
      {R"({"attribution": {"api_key": "abc"}})",
       "s.json: attribution.api_key: expected 32 capital letters or digits"},
      {R"({"connectivity": {"probe_url": "https://example.com/"}})",
       "s.json: connectivity.probe_url: expected a plain http:// address"},
      {R"x({"links": {"terms": "javascript:alert(1)"}})x",
       "s.json: links.terms: expected an http:// or https:// address"},
      {R"({"ads": {"simulation": {"fill": 1}}})",
       "s.json: ads.simulation.fill: expected true or false"},
      {R"({"ads": {"simulation": {"watch_time_s": -1}}})",
       "s.json: ads.simulation.watch_time_s: expected a number >= 0"},
      {R"({"application_id": 7})", "s.json: application_id: expected a text"},
      {R"({"ads": {"provider": "real"}})", "s.json: ads.provider: expected \"simulated\""},
  };
  for (const Case& c : cases) {
    auto load = engine::parse_settings(c.text, "s.json");
    EXPECT_FALSE(load.settings) << c.text;
    // Only the beginning is compared, so the JSON case may go on with details of the syntax error.
    EXPECT_TRUE(load.error.starts_with(c.expected)) << load.error;
    // The message must stay on one line even when the faulty text has several.
    EXPECT_EQ(load.error.find('\n'), std::string::npos) << load.error;
    // The rejected key must not be echoed: its error describes the expected form instead of
    // quoting the value.
    EXPECT_EQ(load.error.find("short-secret"), std::string::npos);
  }
  auto missing = engine::load_settings_file("/nonexistent/settings.json");
  // A missing file has its own message and is not reported as bad JSON.
  EXPECT_EQ(missing.error, "/nonexistent/settings.json: no such settings file");
}

TEST(Settings, ConfigOptionWinsOverTheDataDirectory) {
  EXPECT_EQ(engine::settings_path("/data", std::nullopt), "/data/settings.json");
  // A given path is used exactly as it is, without the data directory in front.
  EXPECT_EQ(engine::settings_path("/data", "/etc/decant.json"), "/etc/decant.json");
}
