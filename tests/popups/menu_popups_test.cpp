// The shipped main menu through the headless driver with the embedded backend.
// The driver's frames run far ahead of real time, so here every backend call waits
// for its reply before the game goes on: the run is the same on any machine.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>

#include "driver/driver.h"
#include "engine/main_thread.h"
#include "host/game_host.h"
#include "services/backend_client_factory.h"

namespace {

// Forwards to an embedded core and holds each call until its reply has come back,
// then hands the reply to the main thread as the game's own client would.
class SynchronousBackend final : public backend::Client {
 public:
  explicit SynchronousBackend(const decant::BackendClientPlan& plan)
      : inner_(decant::make_backend_client(plan, [this](std::function<void()> reply) {
          std::lock_guard lock(mutex_);
          arrived_.push_back(std::move(reply));
          wake_.notify_all();
        })) {}

  void login(std::string id, bool create, backend::Reply<backend::LoginReply> done) override {
    call([&] { inner_->login(std::move(id), create, std::move(done)); });
  }
  bool logged_in() const override { return inner_->logged_in(); }
  void get_inventory(backend::Reply<backend::Balances> done) override {
    call([&] { inner_->get_inventory(std::move(done)); });
  }
  void add_currency(std::string code, int32_t amount, backend::Reply<int32_t> done) override {
    call([&] { inner_->add_currency(std::move(code), amount, std::move(done)); });
  }
  void subtract_currency(std::string code, int32_t amount, backend::Reply<int32_t> done) override {
    call([&] { inner_->subtract_currency(std::move(code), amount, std::move(done)); });
  }
  void get_user_data(std::vector<std::string> keys,
                     backend::Reply<backend::StringMap> done) override {
    call([&] { inner_->get_user_data(std::move(keys), std::move(done)); });
  }
  void update_user_data(backend::StringMap set, backend::Reply<backend::Done> done) override {
    call([&] { inner_->update_user_data(std::move(set), std::move(done)); });
  }
  void get_title_data(std::vector<std::string> keys,
                      backend::Reply<backend::StringMap> done) override {
    call([&] { inner_->get_title_data(std::move(keys), std::move(done)); });
  }
  void get_server_time(backend::Reply<backend::ServerTime> done) override {
    call([&] { inner_->get_server_time(std::move(done)); });
  }
  void send_event(backend::EventInput event, backend::Reply<backend::Done> done) override {
    call([&] { inner_->send_event(std::move(event), std::move(done)); });
  }

 private:
  template <class Send>
  void call(Send send) {
    send();
    std::unique_lock lock(mutex_);
    const bool arrived =
        wake_.wait_for(lock, std::chrono::seconds(10), [this] { return !arrived_.empty(); });
    EXPECT_TRUE(arrived) << "the embedded backend did not answer";
    while (!arrived_.empty()) {
      engine::main_thread::post(std::move(arrived_.front()));
      arrived_.pop_front();
    }
  }

  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> arrived_;
  std::unique_ptr<backend::Client> inner_;
};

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
    ASSERT_TRUE(host_.start(options)) << host_.error();
    decant::BackendClientPlan plan;
    plan.database_dir = data_dir_ / "synchronous";
    plan.title_dir = std::filesystem::path(DECANT_DATA_DIR) / "title";
    std::filesystem::create_directories(plan.database_dir);
    backend_ =
        std::make_unique<decant::ScopedGameBackend>(std::make_unique<SynchronousBackend>(plan));
  }
  void TearDown() override {
    backend_.reset();
    std::filesystem::remove_all(data_dir_);
  }

  host::GameHost host_;
  std::unique_ptr<decant::ScopedGameBackend> backend_;
  std::filesystem::path data_dir_;
};

TEST_F(MenuPopUps, OfferComesAndGoesAndTheLostConnectionPanelFollowsTheNetwork) {
  std::ifstream file(MENU_POPUPS_SCRIPT);
  std::stringstream script;
  script << file.rdbuf();
  std::ostringstream out, err;
  driver::Driver driver(host_, out, err);
  EXPECT_EQ(driver.run_script(script.str()), driver::kScriptOk) << err.str();
}

}  // namespace
