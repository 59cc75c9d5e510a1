// End to end on the real embedded backend: the game's client factory, replies
// through the main-thread queue, and the mirrors filled frame by frame.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <random>
#include <regex>
#include <thread>

#include "backend/client.h"
#include "engine/main_thread.h"
#include "engine/platform/platform.h"
#include "engine/runtime.h"
#include "services/PlayfabManager.h"
#include "shared/backend_client_factory.h"

namespace {

namespace fs = std::filesystem;
using decant::BackendClientPlan;
using decant::PlayfabManager;

class TempDir {
 public:
  TempDir() {
    std::random_device random;
    path_ = fs::temp_directory_path() / ("decant-services-" + std::to_string(random()));
    fs::create_directories(path_);
  }
  ~TempDir() {
    std::error_code ignored;
    fs::remove_all(path_, ignored);
  }
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

TEST(BackendClientPlanTest, FlagThenSettingsThenEmbedded) {
  engine::Settings settings;
  decant::BackendClientOptions options{"", "/tmp/player", "/tmp/authored"};

  auto embedded = decant::plan_backend_client(options, settings);
  ASSERT_TRUE(embedded.is_ok()) << embedded.error();
  EXPECT_EQ(embedded.value().kind, BackendClientPlan::Kind::embedded);
  EXPECT_EQ(embedded.value().database_dir, fs::path("/tmp/player"));
  EXPECT_EQ(embedded.value().title_dir, fs::path("/tmp/authored/title"));

  settings.backend_url = "https://backend.example.com";
  auto from_settings = decant::plan_backend_client(options, settings);
  ASSERT_TRUE(from_settings.is_ok());
  EXPECT_EQ(from_settings.value().kind, BackendClientPlan::Kind::http);
  EXPECT_EQ(from_settings.value().url, "https://backend.example.com");

  options.backend_flag = "http://127.0.0.1:8080";
  auto from_flag = decant::plan_backend_client(options, settings);
  ASSERT_TRUE(from_flag.is_ok());
  EXPECT_EQ(from_flag.value().url, "http://127.0.0.1:8080");
}

TEST(BackendClientPlanTest, BadAddressesAreRefusedWithoutShowingPasswords) {
  engine::Settings settings;
  for (const char* url : {"ftp://host", "127.0.0.1:8080", "http://", "file:///etc/passwd"}) {
    auto plan = decant::plan_backend_client({url, "/tmp/p", "/tmp/a"}, settings);
    EXPECT_FALSE(plan.is_ok()) << url;
    EXPECT_NE(plan.error().find("--backend"), std::string::npos);
  }
  auto secret = decant::plan_backend_client({"ftp://ops:hunter2@host/x", "/tmp/p", ""}, settings);
  ASSERT_FALSE(secret.is_ok());
  EXPECT_EQ(secret.error().find("hunter2"), std::string::npos);
  EXPECT_EQ(decant::address_for_log("https://ops:hunter2@host:9/a@b"), "https://host:9/a@b");
  EXPECT_EQ(decant::address_for_log("http://host/path"), "http://host/path");

  EXPECT_FALSE(decant::plan_backend_client({"", "", ""}, settings).is_ok());
}

class EmbeddedBackendTest : public ::testing::Test {
 protected:
  void SetUp() override {
    runtime.make_current();
    auto plan = decant::plan_backend_client({"", dir.path() / "player", DECANT_DATA_DIR},
                                            engine::Settings{});
    ASSERT_TRUE(plan.is_ok()) << plan.error();
    backend = std::make_unique<decant::ScopedGameBackend>(
        decant::make_backend_client(plan.value(), engine::main_thread::post));
    manager = runtime.create_object("PlayfabManager")->add_component<PlayfabManager>();
  }

  // Runs frames until `done` holds or five seconds pass; replies come from a worker.
  template <class Done>
  bool run_until(Done done) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!done()) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
      runtime.step();
    }
    return true;
  }

  TempDir dir;
  engine::PlatformDoubles doubles;
  engine::ScopedPlatform platform{doubles.view()};
  engine::Runtime runtime;
  std::unique_ptr<decant::ScopedGameBackend> backend;
  PlayfabManager* manager = nullptr;
};

TEST_F(EmbeddedBackendTest, ALoginFillsTheMirrorsOnLaterFramesNeverInsideTheCall) {
  manager->Login();
  // Even a reply that is ready cannot run before the next frame drains the queue.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(manager->userLevel, 0);
  EXPECT_EQ(manager->currentServerTime, "");

  ASSERT_TRUE(run_until([&] {
    return manager->userLevel == 1 && !manager->currentServerTime.empty() &&
           !manager->currentBlockers.empty() && !manager->currentAchievements.empty();
  }));
  EXPECT_EQ(manager->userCoins, 0);
  EXPECT_EQ(manager->playerTier, decant::PlayerCountryTier::None);
  EXPECT_EQ(manager->playerCountryCode, "");
  EXPECT_EQ(manager->currentBlockers, manager->playfabBlocker.tier3Blocker);
  EXPECT_TRUE(std::regex_match(manager->currentServerTime,
                               std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z)")));
  EXPECT_TRUE(fs::exists(dir.path() / "player" / "backend.sqlite"));

  // The new player's record was written and read back.
  std::optional<std::string> stored;
  backend->client().get_user_data({"playerDetails"}, [&](backend::Result<backend::StringMap> r) {
    if (r.ok() && r.value().count("playerDetails")) stored = r.value().at("playerDetails");
  });
  ASSERT_TRUE(run_until([&] { return stored.has_value(); }));
  EXPECT_EQ(
      *stored,
      R"({"lastReward":0,"lastRewardTime":"","lastWithdrawRequestTime":"","specialPass":false})");
  EXPECT_EQ(manager->playerDetails, decant::PlayerDetails{});
}

TEST_F(EmbeddedBackendTest, CoinsAndLevelRoundTripThroughTheBackend) {
  std::vector<int32_t> told;
  manager->onCurrencyUpdated.connect([&](int32_t coins) { told.push_back(coins); });
  manager->Login();
  ASSERT_TRUE(run_until([&] { return manager->userLevel == 1 && told.size() == 1; }));

  manager->AddVirtualCurrency(200, "test");
  ASSERT_TRUE(run_until([&] { return manager->userCoins == 200; }));
  manager->SubtractVirtualCurrency(500, "test");  // refused: more than the balance
  manager->SubtractVirtualCurrency(50, "test");
  ASSERT_TRUE(run_until([&] { return manager->userCoins == 150; }));
  EXPECT_EQ(told, (std::vector<int32_t>{0, 200, 150}));

  manager->AddLevel(3);
  ASSERT_TRUE(run_until([&] { return manager->userLevel == 3; }));
  manager->SavePlayerData(5, "t1", "t2", true);
  // Requests run in order, so a reply to a later one means the write is done.
  bool probed = false;
  backend->client().get_server_time([&](backend::Result<backend::ServerTime>) { probed = true; });
  ASSERT_TRUE(run_until([&] { return probed; }));

  // A second run on the same database finds the same account.
  backend.reset();
  manager->object().destroy();
  runtime.step();
  auto plan =
      decant::plan_backend_client({"", dir.path() / "player", DECANT_DATA_DIR}, engine::Settings{});
  backend = std::make_unique<decant::ScopedGameBackend>(
      decant::make_backend_client(plan.value(), engine::main_thread::post));
  manager = runtime.create_object("Again")->add_component<PlayfabManager>();
  manager->Login();
  ASSERT_TRUE(run_until([&] {
    return manager->userLevel == 3 && manager->userCoins == 150 &&
           manager->playerDetails.specialPass;
  }));
  EXPECT_EQ(manager->playerDetails.lastReward, 5);
}

}  // namespace
