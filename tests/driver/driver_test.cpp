// The headless driver end to end: a demo screen, taps through the real input path,
// dumps parsed back, and the script errors a caller relies on.
#include <gtest/gtest.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <sstream>

#include "driver/driver.h"
#include "engine/component_registry.h"
#include "engine/log.h"
#include "engine/object.h"
#include "engine/text.h"

namespace {

// Counts the taps its button passes on, showing the count in a label.
class DemoCounter : public engine::Component {
 public:
  // Filled through fields() from the screen data. The Count operation uses it without a check, so
  // it has to be set before the first tap arrives.
  engine::Object* label = nullptr;
  int count = 0;
  std::string last_argument;

  DemoCounter() {
    register_operation("Count", [this](const std::string& argument) {
      ++count;
      last_argument = argument;
      if (auto* text = label->get_component<engine::Text>())
        text->text = "Taps: " + std::to_string(count);
    });
  }
  void fields(engine::Fields& f) override { f("label", label); }
};

// Gives every test its own started headless host on an empty data folder. run() makes a new Driver
// over that same host, so screens, preferences and the clock carry over from one run to the next
// within a test, while the printed text does not.
class DriverTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // SetUp runs once per test but the static registers the type once per process. It stands
    // before start() so that the type is known when a screen naming it loads.
    static bool registered = engine::register_component<DemoCounter>("DemoCounter");
    (void)registered;
    data_dir_ =
        std::filesystem::temp_directory_path() /
        ("decant-driver-test-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
         "-" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // A run that was cut short never reached TearDown, and preferences left in the folder would
    // leak into this start.
    std::filesystem::remove_all(data_dir_);
    host::HostOptions options;
    options.data_dir = data_dir_;
    options.game_data_dir = DRIVER_FIXTURES;
    options.headless = true;
    options.seed = 7;
    // A fatal failure here makes gtest skip the test body, though TearDown still runs and clears
    // the folder.
    ASSERT_TRUE(host_->start(options)) << host_->error();
  }
  void TearDown() override {
    // The game saves its preferences as it goes down, so its folder goes after it.
    host_.reset();
    std::filesystem::remove_all(data_dir_);
  }

  int run(const std::string& script) {
    // Both streams are emptied first, so the checks after a run see the output of that run alone.
    out_.str("");
    err_.str("");
    driver::Driver driver(*host_, out_, err_);
    return driver.run_script(script);
  }
  // The last JSON line printed.
  nlohmann::json last_dump() {
    // Other printed lines are passed over, as a dump is one line opening with a brace. With no
    // dump at all, parsing the empty string throws and the test fails.
    std::istringstream lines(out_.str());
    std::string line, last;
    while (std::getline(lines, line))
      if (!line.empty() && line[0] == '{') last = line;
    return nlohmann::json::parse(last);
  }

  std::filesystem::path data_dir_;
  std::unique_ptr<host::GameHost> host_ = std::make_unique<host::GameHost>();
  std::ostringstream out_, err_;
};

TEST_F(DriverTest, TapOnButtonRunsItsBindingAndDumpShowsTheResult) {
  ASSERT_EQ(run("frames 2\ntap Canvas/Button\ntap Canvas/Button\npref hintpref 5\ndump\n"),
            driver::kScriptOk)
      << err_.str();
  nlohmann::json dump = last_dump();
  EXPECT_EQ(dump["screen"], "Demo");
  EXPECT_EQ(dump["preferences"]["hintpref"], 5);
  const nlohmann::json* label = nullptr;
  // Looks just at the direct children of a top-level Canvas. The pointer reaches into dump, which
  // therefore has to stay alive and unchanged until the last check on label.
  for (const auto& top : dump["objects"])
    if (top["name"] == "Canvas")
      for (const auto& child : top["children"])
        if (child["name"] == "Label") label = &child;
  ASSERT_NE(label, nullptr);
  EXPECT_EQ((*label)["text"], "Taps: 2");
  EXPECT_GT(dump["time"].get<double>(), 0.0);
}

TEST_F(DriverTest, UnusableButtonIgnoresTheTapAndExpectReportsIt) {
  EXPECT_EQ(run("frames 1\ntap Canvas/Locked\nexpect Canvas/Label text \"Taps: 0\"\n"
                "expect Canvas/Locked usable false\n"),
            driver::kScriptOk)
      << err_.str();
  EXPECT_EQ(run("expect Canvas/Label text \"Taps: 9\"\n"), driver::kScriptFailed);
  EXPECT_NE(err_.str().find("line 1"), std::string::npos) << err_.str();
  EXPECT_NE(err_.str().find("Taps: 0"), std::string::npos) << err_.str();
}

TEST_F(DriverTest, BadLinesStopBeforeAnythingRunsWithStatusTwoAndTheLineNumber) {
  struct Case {
    const char* script;
    const char* line;
  };
  // Blank lines and # lines count, so the bad line of the first case is its third.
  const Case cases[] = {
      {"frames 1\n# fine\njump 3\n", "line 3"},
      {"frames x\n", "line 1"},
      {"frames 1\nwait\n", "line 2"},
      {"ads sometimes\n", "line 1"},
      {"net sideways\n", "line 1"},
      {"proxy lose /v1/currency/add\n", "line 1"},
      {"proxy drop-reply currency\n", "line 1"},
      {"kill now\n", "line 1"},
      {"pref hintpref 99999999999\n", "line 1"},
      {"\n\ntap-at 1\n", "line 3"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(run(std::string("pref probe 1\n") + c.script), driver::kScriptInvalid) << c.script;
    // The first line is shifted by the probe line above.
    const int wanted = std::stoi(std::string(c.line).substr(5)) + 1;
    EXPECT_NE(err_.str().find("line " + std::to_string(wanted)), std::string::npos)
        << c.script << " -> " << err_.str();
    EXPECT_FALSE(host_->prefs().has_key("probe")) << "a bad script must not run at all";
  }
}

// An unknown screen name is well formed, so it counts as a failure while running (kScriptFailed),
// not as an invalid script.
TEST_F(DriverTest, ScreensLoadByNameInAnyCaseAndByIndex) {
  EXPECT_EQ(run("screen other\nexpect \"Main Camera\" exists true\n"), driver::kScriptOk)
      << err_.str();
  EXPECT_EQ(host_->runtime().screen_name(), "Other");
  EXPECT_EQ(run("screen 0\n"), driver::kScriptOk) << err_.str();
  EXPECT_EQ(host_->runtime().screen_name(), "Demo");
  EXPECT_EQ(run("screen Nowhere\n"), driver::kScriptFailed);
}

TEST_F(DriverTest, ClockAndNetworkDoublesFollowTheScript) {
  ASSERT_EQ(run("clock 2026-03-05T10:00:00Z\nclock +90\nnet down\n"), driver::kScriptOk)
      << err_.str();
  ASSERT_NE(host_->fake_clock(), nullptr);
  // The first 19 characters reach as far as the seconds, leaving out whatever follows them.
  // 10:00:00 plus 90 seconds gives 10:01:30, and the two seconds waited below give 10:01:32.
  EXPECT_EQ(engine::format_iso8601(host_->fake_clock()->utc_now()).substr(0, 19),
            "2026-03-05T10:01:30");
  EXPECT_FALSE(host_->fake_http()->network_up());
  // The device clock moves with the frames, as a real one would.
  ASSERT_EQ(run("wait 2\n"), driver::kScriptOk);
  EXPECT_EQ(engine::format_iso8601(host_->fake_clock()->utc_now()).substr(0, 19),
            "2026-03-05T10:01:32");
}

TEST_F(DriverTest, LogPrintsLinesWrittenSinceTheLastLog) {
  // Uses up the lines written while the host started, which would otherwise be printed by the next
  // log.
  ASSERT_EQ(run("log\n"), driver::kScriptOk);
  engine::log::warning("something to see");
  // The first log prints the warning and the second finds nothing new, so the exact comparison
  // also proves that no line is printed twice.
  ASSERT_EQ(run("log\nlog\n"), driver::kScriptOk);
  EXPECT_EQ(out_.str(), "[warning] something to see\n");
}

}  // namespace
