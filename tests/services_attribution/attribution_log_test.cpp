// Our attribution clients: the JSON-lines log in the data directory, and the
// delivery queue that survives a restart and retries with a growing delay.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "engine/log.h"
#include "engine/platform/platform.h"
#include "engine/runtime.h"
#include "services/SingularManager.h"
#include "services/Tenjin_Manager.h"
#include "services/services_components.h"
#include "shared/attribution/attribution_log.h"

namespace attribution = decant::attribution;
using attribution::AttributionLog;

namespace {

// A backend whose events endpoint answers when the test says so.
class EventsBackend : public backend::Client {
 public:
  bool logged = true;
  std::vector<backend::EventInput> sent;
  std::vector<backend::Reply<backend::Done>> waiting;

  void answer(backend::Status result) {
    ASSERT_FALSE(waiting.empty());
    auto reply = std::move(waiting.front());
    waiting.erase(waiting.begin());
    reply(result);
  }

  void login(std::string, bool, backend::Reply<backend::LoginReply>) override {}
  bool logged_in() const override { return logged; }
  void get_inventory(backend::Reply<backend::Balances>) override {}
  void add_currency_once(backend::CurrencyChange, backend::Reply<backend::CurrencyReceipt>) override {}
  void subtract_currency_once(backend::CurrencyChange,
                              backend::Reply<backend::CurrencyReceipt>) override {}
  void get_user_data(std::vector<std::string>, backend::Reply<backend::StringMap>) override {}
  void update_user_data(backend::StringMap, backend::Reply<backend::Done>) override {}
  void get_title_data(std::vector<std::string>, backend::Reply<backend::StringMap>) override {}
  void get_server_time(backend::Reply<backend::ServerTime>) override {}
  void purchase_once(backend::PurchaseRequest, backend::Reply<backend::PurchaseReceipt>) override {}
  void get_items(backend::Reply<std::vector<backend::OwnedItem>>) override {}
  void save_progress(std::string, backend::Reply<backend::ProgressRecord>) override {}
  void make_code(std::string, backend::Reply<std::string>) override {}
  void preview_link(std::string, backend::Reply<backend::LinkPreview>) override {}
  void redeem_link(std::string, backend::Reply<backend::LoginReply>) override {}
  void get_links(backend::Reply<std::vector<backend::AccountLink>>) override {}
  void unlink(std::string, backend::Reply<backend::Done>) override {}
  void send_event(backend::EventInput event, backend::Reply<backend::Done> done) override {
    sent.push_back(std::move(event));
    waiting.push_back(std::move(done));
  }
};

backend::Status down() {
  return backend::make_error(backend::errc::unavailable, "connection refused");
}

class AttributionLogTest : public ::testing::Test {
 protected:
  AttributionLogTest() {
    dir = std::filesystem::temp_directory_path() /
          ("decant-attribution-" +
           std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    std::filesystem::remove_all(dir);
  }
  ~AttributionLogTest() override { std::filesystem::remove_all(dir); }

  attribution::LogOptions options(bool deliver) {
    attribution::LogOptions o;
    o.data_dir = dir;
    o.deliver = deliver;
    o.backend = [this] { return &server; };
    o.time_text = [] { return std::string("2025-01-01T09:00:00.000Z"); };
    return o;
  }
  std::vector<nlohmann::json> log_lines() const {
    std::vector<nlohmann::json> out;
    std::ifstream in(dir / AttributionLog::kLogFile);
    for (std::string line; std::getline(in, line);) out.push_back(nlohmann::json::parse(line));
    return out;
  }

  std::filesystem::path dir;
  EventsBackend server;
  engine::PlatformDoubles doubles;
  engine::ScopedPlatform use{doubles.view()};
};

TEST_F(AttributionLogTest, EveryRecordIsAppendedAsOneJsonLineAndSurvivesARestart) {
  {
    AttributionLog log(options(false));
    attribution::LoggedAttributionClient first("tenjin", [&] { return &log; });
    attribution::LoggedAttributionClient second("singular", [&] { return &log; });
    first.set_app_store(attribution::AppStoreType::googleplay);
    first.connect();
    first.send_event("6000_Coins_Achieved");
    second.send_ad_revenue({"AppLovin", "USD", 0.0125});
  }
  AttributionLog again(options(false));
  again.record("singular", "SpinWheel");
  const auto lines = log_lines();
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[0], (nlohmann::json{{"service", "tenjin"},
                                      {"event", "connect"},
                                      {"time", "2025-01-01T09:00:00.000Z"},
                                      {"app_store", "googleplay"}}));
  EXPECT_EQ(lines[1]["event"], "6000_Coins_Achieved");
  EXPECT_EQ(lines[2], (nlohmann::json{{"service", "singular"},
                                      {"event", "ad_revenue"},
                                      {"time", "2025-01-01T09:00:00.000Z"},
                                      {"platform", "AppLovin"},
                                      {"currency", "USD"},
                                      {"revenue", 0.0125}}));
  EXPECT_EQ(lines[3]["event"], "SpinWheel");
  EXPECT_TRUE(server.sent.empty()) << "without a backend server nothing is delivered";
  EXPECT_FALSE(std::filesystem::exists(dir / AttributionLog::kQueueFile));
}

TEST_F(AttributionLogTest, FailedDeliveriesRetryWithGrowingDelaysInOrder) {
  AttributionLog log(options(true));
  log.record("tenjin", "Level_10_Complete");
  log.record("singular", "ad_revenue",
             {{"platform", "AppLovin"}, {"currency", "USD"}, {"revenue", 0.5}});
  log.pump(100);
  ASSERT_EQ(server.sent.size(), 1u);
  log.pump(100);
  EXPECT_EQ(server.sent.size(), 1u) << "one record in flight at a time";

  double now = 100;
  for (double delay : {2, 4, 8, 16}) {
    server.answer(down());
    log.pump(now + delay - 0.1);
    EXPECT_EQ(server.sent.size(), static_cast<size_t>(log.failures()))
        << "not before " << delay << " s";
    now += delay;
    log.pump(now);
    EXPECT_EQ(server.sent.size(), static_cast<size_t>(log.failures()) + 1)
        << "again after " << delay << " s";
  }
  server.answer(backend::Status(backend::Done{}));
  EXPECT_EQ(log.failures(), 0);
  EXPECT_EQ(log.queued(), 1u);
  log.pump(now);
  ASSERT_EQ(server.sent.size(), 6u);
  EXPECT_EQ(server.sent.back().service, "singular");
  EXPECT_EQ(nlohmann::json::parse(server.sent.back().payload)["platform"], "AppLovin");
  server.answer(backend::Status(backend::Done{}));
  EXPECT_EQ(log.queued(), 0u);
  EXPECT_EQ(server.sent.front().event, "Level_10_Complete");
  EXPECT_EQ(server.sent.front().time, "2025-01-01T09:00:00.000Z");
}

TEST_F(AttributionLogTest, QueueSurvivesARestartAndWaitsForTheLogin) {
  {
    AttributionLog log(options(true));
    log.record("tenjin", "40000_Coins_Achieved");
    log.record("tenjin", "Level_20_Complete");
    log.pump(1);
    // The game stops with the first record in flight: it must be sent again.
  }
  server.waiting.clear();
  server.sent.clear();
  server.logged = false;
  AttributionLog log(options(true));
  EXPECT_EQ(log.queued(), 2u);
  log.pump(5);
  EXPECT_TRUE(server.sent.empty()) << "nothing is sent before the login";
  EXPECT_EQ(log.failures(), 0);
  server.logged = true;
  log.pump(6);
  server.answer(backend::Status(backend::Done{}));
  log.pump(6);
  server.answer(backend::Status(backend::Done{}));
  ASSERT_EQ(server.sent.size(), 2u);
  EXPECT_EQ(server.sent[0].event, "40000_Coins_Achieved");
  EXPECT_EQ(server.sent[1].event, "Level_20_Complete");
  EXPECT_EQ(AttributionLog(options(true)).queued(), 0u) << "delivered records leave the file";
}

TEST_F(AttributionLogTest, RefusedRecordIsDroppedInsteadOfBlockingTheQueue) {
  AttributionLog log(options(true));
  log.record("tenjin", "one");
  log.record("tenjin", "two");
  log.pump(0);
  server.answer(backend::make_error(backend::errc::invalid_request, "bad"));
  log.pump(0);
  ASSERT_EQ(server.sent.size(), 2u);
  EXPECT_EQ(server.sent[1].event, "two");
}

TEST_F(AttributionLogTest, UnreadableQueueIsKeptAsideAndTheLogCarriesOn) {
  std::filesystem::create_directories(dir);
  std::ofstream(dir / AttributionLog::kQueueFile) << "{not json";
  AttributionLog log(options(true));
  EXPECT_EQ(log.queued(), 0u);
  EXPECT_TRUE(
      std::filesystem::exists(dir / (std::string(AttributionLog::kQueueFile) + ".unreadable")));
  log.record("tenjin", "Level_10_Complete");
  EXPECT_EQ(AttributionLog(options(true)).queued(), 1u);
}

TEST_F(AttributionLogTest, GameClientsWriteToTheDataDirectoryAndNeverTheKeys) {
  const std::string key = "SECRETATTRIBUTIONKEY0123456789AB";
  doubles.settings.attribution_api_key = key;
  doubles.settings.attribution_provider = "log";
  attribution::set_data_dir(dir);
  decant::register_services_components();
  engine::log::clear_recent();
  {
    engine::Runtime runtime;
    runtime.make_current();
    nlohmann::json screen = {
        {"name", "Menu"},
        {"objects", {{{"name", "Tenjin"}, {"components", {{{"type", "Tenjin_Manager"}}}}}}}};
    ASSERT_TRUE(runtime.load_screen_json(screen, "Menu"));
    runtime.step();
    decant::Tenjin_Manager::instance->TenjinCoinsEvents(6000);
    decant::Tenjin_Manager::instance->LevelCompleteEvent(20);
  }
  attribution::set_data_dir({});
  const auto lines = log_lines();
  ASSERT_EQ(lines.size(), 5u);
  EXPECT_EQ(lines[0]["event"], "connect");
  EXPECT_EQ(lines[1]["event"], "6000_Coins_Achieved");
  EXPECT_EQ(
      lines[4],
      (nlohmann::json{{"service", "singular"}, {"event", "Level_10"}, {"time", lines[4]["time"]}}));
  std::ifstream in(dir / AttributionLog::kLogFile);
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(text.find(key), std::string::npos);
  for (const auto& l : engine::log::recent()) EXPECT_EQ(l.message.find(key), std::string::npos);
}

}  // namespace
