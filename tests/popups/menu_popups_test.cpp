// The shipped main menu through the headless driver with the embedded backend.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "driver/driver.h"
#include "host/game_host.h"

namespace {

class MenuPopUps : public ::testing::Test {
 protected:
  void SetUp() override {
    data_dir_ = std::filesystem::temp_directory_path() /
                ("decant-popups-menu-" + std::to_string(::getpid()));
    std::filesystem::remove_all(data_dir_);
    host::HostOptions options;
    options.data_dir = data_dir_;
    options.game_data_dir = DECANT_DATA_DIR;
    options.headless = true;
    options.seed = 11;
    options.load_first_screen = false;
    // A headless host lets each frame's backend requests settle before the next
    // frame, so the script sees the login however loaded the machine is.
    ASSERT_TRUE(host_.start(options)) << host_.error();
  }
  void TearDown() override { std::filesystem::remove_all(data_dir_); }

  host::GameHost host_;
  std::filesystem::path data_dir_;
};

TEST_F(MenuPopUps, OfferComesAndGoesAndOfflinePlayShowsNoLostConnectionPanel) {
  std::ifstream file(MENU_POPUPS_SCRIPT);
  std::stringstream script;
  script << file.rdbuf();
  std::ostringstream out, err;
  driver::Driver driver(host_, out, err);
  EXPECT_EQ(driver.run_script(script.str()), driver::kScriptOk) << err.str();
}

}  // namespace
