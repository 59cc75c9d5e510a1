// Every backend client stack a front end builds, built by the front end's own start-up
// (never by hand): the desktop on its embedded backend and with --backend, the headless
// driver on both (and with the explorer's watch in front), and the browser's fetch
// client on the shared start-up. Through each, a coin add and a coin subtract must reach
// the server with their idempotency key and reason, and a copy sent again must be
// applied once, both when the game's own grant queue sends it and when it is sent by hand;
// and the link calls must take the device into another device's account.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "../backend/support.h"
#include "backend/client.h"
#include "backend/service.h"
#include "backend/storage.h"
#include "driver/backend_watch.h"
#include "driver/lossy_proxy.h"
#include "engine/main_thread.h"
#include "engine/platform/platform.h"
#include "engine/runtime.h"
#include "host/game_host.h"
#include "host/game_start.h"
#include "services/PlayfabManager.h"
#include "shared/backend_client_factory.h"
#include "shared/grant_queue.h"
#include "web/web_backend_client.h"

namespace {

namespace fs = std::filesystem;
using backend::LedgerEntry;

enum class Front { desktop, headless, browser };

struct Stack {
  const char* name;
  Front front;
  bool server;   // a backend server over HTTP; else the embedded core on the player's file
  bool watched;  // the explorer's see-through watch in front of the game's client
};

void PrintTo(const Stack& stack, std::ostream* out) {
  *out << stack.name;
}

// One running game on one stack, whatever front end built it.
class RunningGame {
 public:
  RunningGame(const Stack& stack, const fs::path& data_dir, const std::string& server_url)
      : stack_(stack) {
    if (stack.front == Front::browser) {
      // The page's own composition: its fetch client on the shared start-up.
      start_ = std::make_unique<host::GameStart>();
      host::GameStartInputs inputs{
          doubles_.view(),
          DECANT_DATA_DIR,
          web::make_fetch_backend_client(server_url, engine::main_thread::post),
          {},
          1,
          std::nullopt,
          true};
      engine::Status started = start_->start(std::move(inputs));
      EXPECT_TRUE(started.ok()) << started.error();
      custom_id_ = doubles_.device.device_id();
    } else {
      host::HostOptions options;
      options.data_dir = data_dir;
      options.game_data_dir = DECANT_DATA_DIR;
      options.backend_url = server_url;
      options.headless = stack.front == Front::headless;
      options.seed = 1;
      host_ = std::make_unique<host::GameHost>();
      EXPECT_TRUE(host_->start(options)) << host_->error();
      custom_id_ = engine::platform().device.device_id();
    }
    if (stack.watched) watch_ = std::make_unique<driver::BackendWatch>();
  }

  ~RunningGame() {
    watch_.reset();
    host_.reset();
    start_.reset();
  }

  engine::Runtime& runtime() { return start_ ? start_->runtime() : host_->runtime(); }
  const std::string& custom_id() const { return custom_id_; }

  // Frames until `done` holds; replies of the real clients come from other threads.
  bool step_until(const std::function<bool()>& done) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!done()) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      runtime().step();
      if (host_) host_->settle_backend();
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
  }

  decant::PlayfabManager& account() { return *decant::PlayfabManager::instance; }
  bool logged_in() {
    return decant::PlayfabManager::instance && account().logged_in() && account().userLevel > 0;
  }

 private:
  Stack stack_;
  engine::PlatformDoubles doubles_;
  std::unique_ptr<host::GameStart> start_;
  std::unique_ptr<host::GameHost> host_;
  std::unique_ptr<driver::BackendWatch> watch_;
  std::string custom_id_;
};

std::vector<LedgerEntry> with_key(const std::vector<LedgerEntry>& ledger, const std::string& key) {
  std::vector<LedgerEntry> out;
  for (const LedgerEntry& e : ledger)
    if (e.request_id == key) out.push_back(e);
  return out;
}

// One call's reply, waited for frame by frame.
template <class T, class Start>
backend::Result<T> reply_of(RunningGame& game, Start start) {
  std::optional<backend::Result<T>> got;
  start([&](backend::Result<T> r) { got = std::move(r); });
  if (!game.step_until([&] { return got.has_value(); }))
    return backend::make_error("no_reply", "no reply came");
  return *got;
}

class ClientStacks : public ::testing::TestWithParam<Stack> {};

TEST_P(ClientStacks, KeysAndReasonsReachTheServerAndACopyCountsOnce) {
  const Stack& stack = GetParam();
  backend_test::TempDir dir;
  const fs::path data = fs::path(dir.path()) / "player";
  std::unique_ptr<backend_test::TestServer> server;
  if (stack.server)
    server = std::make_unique<backend_test::TestServer>("sqlite:" + dir.path() + "/server.sqlite");

  const backend::CurrencyChange add{"CN", 40, backend::new_idempotency_key(), "stack_add"};
  const backend::CurrencyChange subtract{"CN", 15, backend::new_idempotency_key(),
                                         "stack_subtract"};
  std::string queued_add, queued_subtract, custom_id;
  {
    RunningGame game(stack, data, server ? server->base_url() : "");
    custom_id = game.custom_id();
    ASSERT_TRUE(game.step_until([&] { return game.logged_in(); })) << "no login";
    backend::Client& client = *decant::game_backend();

    // By hand, each sent twice as a resend after a lost reply would be; the subtract
    // goes after both adds have been answered, so the coins are there.
    int answered = 0;
    std::vector<backend::CurrencyReceipt> receipts;
    auto note = [&](backend::Result<backend::CurrencyReceipt> r) {
      ++answered;
      ASSERT_TRUE(r.ok()) << r.error().code << ": " << r.error().message;
      receipts.push_back(r.value());
    };
    client.add_currency_once(add, note);
    client.add_currency_once(add, note);
    ASSERT_TRUE(game.step_until([&] { return answered == 2; }));
    client.subtract_currency_once(subtract, note);
    client.subtract_currency_once(subtract, note);
    ASSERT_TRUE(game.step_until([&] { return answered == 4; }));
    ASSERT_EQ(receipts.size(), 4u);
    EXPECT_FALSE(receipts[0].replayed);
    EXPECT_TRUE(receipts[1].replayed) << "the add's copy was applied again";
    EXPECT_FALSE(receipts[2].replayed);
    EXPECT_TRUE(receipts[3].replayed) << "the subtract's copy was applied again";
    EXPECT_EQ(receipts[3].balance, 25);

    // Through the game's own queue, as a collect and a purchase send them.
    queued_add = game.account().AddVirtualCurrency(7, "stack_collect");
    queued_subtract = game.account().SubtractVirtualCurrency(3, "stack_purchase");
    ASSERT_TRUE(game.step_until([&] { return game.account().grants()->empty(); }));
    ASSERT_TRUE(game.step_until([&] { return game.account().userCoins == 29; }))
        << "coins " << game.account().userCoins;
  }

  backend::Result<std::vector<LedgerEntry>> ledger = backend::make_error("", "");
  std::unique_ptr<backend::Service> embedded;
  if (server) {
    ledger = server->service().history(custom_id, 100);
  } else {
    auto storage = backend::open_sqlite_storage((data / "backend.sqlite").string());
    ASSERT_TRUE(storage.ok()) << storage.error().message;
    embedded = std::make_unique<backend::Service>(std::move(storage.value()),
                                                  backend::ServiceConfig::embedded());
    ledger = embedded->history(custom_id, 100);
  }
  ASSERT_TRUE(ledger.ok()) << ledger.error().message;

  struct Expected {
    std::string key, reason;
    int64_t delta;
  };
  const Expected expected[] = {{add.idempotency_key, "stack_add", 40},
                               {subtract.idempotency_key, "stack_subtract", -15},
                               {queued_add, "stack_collect", 7},
                               {queued_subtract, "stack_purchase", -3}};
  for (const Expected& e : expected) {
    SCOPED_TRACE(e.reason);
    ASSERT_FALSE(e.key.empty());
    const auto entries = with_key(ledger.value(), e.key);
    ASSERT_EQ(entries.size(), 1u) << "the key did not arrive, or was applied twice";
    EXPECT_EQ(entries[0].reason, e.reason);
    EXPECT_EQ(entries[0].delta, e.delta);
    EXPECT_EQ(entries[0].code, "CN");
  }
}

// Another device's account joined through each stack's own client: the code made on
// the other device, both progresses shown first, then this device in that account
// (its coins, its devices), an unlink, and never the last device. The embedded core
// has no other device: its own link code shows its own account.
TEST_P(ClientStacks, TheLinkCallsJoinAnotherDevicesAccount) {
  const Stack& stack = GetParam();
  backend_test::TempDir dir;
  std::unique_ptr<backend_test::TestServer> server;
  if (stack.server)
    server = std::make_unique<backend_test::TestServer>("sqlite:" + dir.path() + "/server.sqlite");
  RunningGame game(stack, fs::path(dir.path()) / "player", server ? server->base_url() : "");
  ASSERT_TRUE(game.step_until([&] { return game.logged_in(); })) << "no login";
  backend::Client& client = *decant::game_backend();
  using backend::AccountLink;
  using backend::LinkPreview;

  auto own = reply_of<std::string>(game, [&](auto done) { client.make_code("link", done); });
  ASSERT_TRUE(own.ok()) << own.error().code << ": " << own.error().message;
  EXPECT_EQ(own.value().size(), 11u) << own.value();  // two groups of five
  auto recovery =
      reply_of<std::string>(game, [&](auto done) { client.make_code("recovery", done); });
  ASSERT_TRUE(recovery.ok()) << recovery.error().message;
  EXPECT_EQ(recovery.value().size(), 34u) << recovery.value();  // seven groups of four

  if (!server) {
    auto preview =
        reply_of<LinkPreview>(game, [&](auto done) { client.preview_link(own.value(), done); });
    ASSERT_TRUE(preview.ok()) << preview.error().message;
    EXPECT_TRUE(preview.value().same_account);
    auto last = reply_of<backend::Done>(
        game, [&](auto done) { client.unlink(game.custom_id(), done); });
    ASSERT_FALSE(last.ok());
    EXPECT_EQ(last.error().code, backend::errc::last_way_in);
    return;
  }

  const std::string other = "phone-of-the-same-player";
  const std::string ticket = server->login(other);
  ASSERT_TRUE(server->service().grant(other, "CN", 120).ok());
  ASSERT_TRUE(server->service().grant(other, "LV", 29).ok());
  auto code = server->service().make_code(ticket, backend::code_kind::link);
  ASSERT_TRUE(code.ok()) << code.error().message;

  auto preview =
      reply_of<LinkPreview>(game, [&](auto done) { client.preview_link(code.value(), done); });
  ASSERT_TRUE(preview.ok()) << preview.error().code << ": " << preview.error().message;
  EXPECT_FALSE(preview.value().same_account);
  EXPECT_EQ(preview.value().account_coins, 120);
  EXPECT_EQ(preview.value().account_level, 30);
  EXPECT_EQ(preview.value().device_level, 1);

  auto joined = reply_of<backend::LoginReply>(
      game, [&](auto done) { client.redeem_link(code.value(), done); });
  ASSERT_TRUE(joined.ok()) << joined.error().code << ": " << joined.error().message;
  EXPECT_TRUE(client.logged_in());
  auto balances = reply_of<backend::Balances>(game, [&](auto done) { client.get_inventory(done); });
  ASSERT_TRUE(balances.ok());
  EXPECT_EQ(balances.value().at("CN"), 120) << "the calls after the redeem use the old account";

  auto again = reply_of<backend::LoginReply>(
      game, [&](auto done) { client.redeem_link(code.value(), done); });
  EXPECT_TRUE(again.ok()) << "the same device's redeem, sent again, is answered again";

  auto links = reply_of<std::vector<AccountLink>>(game, [&](auto done) { client.get_links(done); });
  ASSERT_TRUE(links.ok());
  std::vector<std::string> devices;
  for (const AccountLink& link : links.value()) devices.push_back(link.custom_id);
  EXPECT_EQ(devices, (std::vector<std::string>{other, game.custom_id()}));

  auto gone = reply_of<backend::Done>(game, [&](auto done) { client.unlink(other, done); });
  ASSERT_TRUE(gone.ok()) << gone.error().message;
  auto last =
      reply_of<backend::Done>(game, [&](auto done) { client.unlink(game.custom_id(), done); });
  ASSERT_FALSE(last.ok());
  EXPECT_EQ(last.error().code, backend::errc::last_way_in);
}

INSTANTIATE_TEST_SUITE_P(
    EveryFrontEnd, ClientStacks,
    ::testing::Values(Stack{"desktop_embedded", Front::desktop, false, false},
                      Stack{"desktop_server", Front::desktop, true, false},
                      Stack{"headless_embedded", Front::headless, false, false},
                      Stack{"headless_server", Front::headless, true, false},
                      Stack{"explorer_server", Front::headless, true, true},
                      Stack{"browser", Front::browser, true, false}),
    [](const ::testing::TestParamInfo<Stack>& info) { return std::string(info.param.name); });

// A grant queued while the session ticket has expired: the server answers that the
// ticket is invalid, the game logs in again and the grant goes then, once.
TEST(ClientStacks, AGrantOutlivingItsTicketIsSentAfterTheNextLogin) {
  for (Front front : {Front::desktop, Front::browser}) {
    SCOPED_TRACE(front == Front::desktop ? "desktop" : "browser");
    backend_test::TempDir dir;
    backend_test::FakeClock clock;
    backend::ServiceConfig config;
    config.ticket_lifetime_ms = 60'000;
    backend_test::TestServer server("sqlite:" + dir.path() + "/server.sqlite", config,
                                    clock.clock());
    std::string key, custom_id;
    {
      RunningGame game(Stack{"expiry", front, true, false}, fs::path(dir.path()) / "player",
                       server.base_url());
      custom_id = game.custom_id();
      ASSERT_TRUE(game.step_until([&] { return game.logged_in(); }));
      *clock.now += 3'600'000;  // the ticket is long dead
      key = game.account().AddVirtualCurrency(9, "after_expiry");
      ASSERT_TRUE(game.step_until([&] { return game.account().grants()->empty(); }))
          << "the grant never went";
    }
    auto ledger = server.service().history(custom_id, 100);
    ASSERT_TRUE(ledger.ok());
    const auto entries = with_key(ledger.value(), key);
    ASSERT_EQ(entries.size(), 1u) << "the grant was dropped with its dead ticket";
    EXPECT_EQ(entries[0].delta, 9);
    EXPECT_EQ(entries[0].reason, "after_expiry");
  }
}

// Behind a network that loses replies: a balance read whose reply is lost is read
// again, so the coin label does not keep an old balance until the next change; a
// grant whose reply is lost, or whose request arrives twice, is paid once.
TEST(ClientStacks, LostAndRepeatedRepliesLeaveTheMirrorRightAndTheGrantPaidOnce) {
  backend_test::TempDir dir;
  backend_test::TestServer server("sqlite:" + dir.path() + "/server.sqlite");
  std::string error;
  std::unique_ptr<driver::LossyProxy> proxy = driver::LossyProxy::start(server.base_url(), error);
  ASSERT_TRUE(proxy) << error;
  std::string custom_id, lost_key, repeated_key;
  {
    RunningGame game(Stack{"lossy", Front::desktop, true, false}, fs::path(dir.path()) / "player",
                     proxy->url());
    custom_id = game.custom_id();
    ASSERT_TRUE(game.step_until([&] { return game.logged_in(); }));
    ASSERT_TRUE(server.service().grant(custom_id, "CN", 500, "test").ok());
    // The refresh after a grant reads the balance; its reply is lost on the way back.
    proxy->add_rule({driver::LossyProxy::Action::drop_reply, "/v1/inventory", "", 1, 0});
    proxy->add_rule({driver::LossyProxy::Action::drop_reply, "/v1/currency/add", "", 1, 0});
    lost_key = game.account().AddVirtualCurrency(11, "lost_reply");
    ASSERT_TRUE(game.step_until([&] { return game.account().grants()->empty(); }));
    EXPECT_TRUE(game.step_until([&] { return game.account().userCoins == 511; }))
        << "the coin mirror stays at " << game.account().userCoins;
    proxy->add_rule({driver::LossyProxy::Action::duplicate, "/v1/currency/add", "", 1, 0});
    repeated_key = game.account().AddVirtualCurrency(13, "repeated_request");
    ASSERT_TRUE(game.step_until([&] { return game.account().userCoins == 524; }))
        << "the coin mirror reads " << game.account().userCoins;
  }
  const driver::LossyProxy::Counts counts = proxy->counts();
  EXPECT_EQ(counts.dropped, 2);
  EXPECT_EQ(counts.duplicated, 1);
  auto ledger = server.service().history(custom_id, 100);
  ASSERT_TRUE(ledger.ok());
  EXPECT_EQ(with_key(ledger.value(), lost_key).size(), 1u);
  EXPECT_EQ(with_key(ledger.value(), repeated_key).size(), 1u);
}

}  // namespace
