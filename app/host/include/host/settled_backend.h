// A backend client for headless runs: it forwards to the real one and counts the
// calls whose replies have not reached the main-thread queue yet, so the driver can
// let each frame's requests settle before the next frame. Scripts then see a reply
// on the frame after its request however loaded the machine is, and repeat exactly.
#pragma once

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>

#include "backend/client.h"

namespace host {

class SettledBackend final : public backend::Client {
 public:
  // `make` builds the real client around the poster it is given.
  explicit SettledBackend(
      const std::function<std::unique_ptr<backend::Client>(backend::Poster)>& make);

  // Waits until every call made so far has posted its reply; false on timeout.
  bool wait_settled(std::chrono::milliseconds timeout);

  void login(std::string custom_id, bool create, backend::Reply<backend::LoginReply> done) override;
  bool logged_in() const override { return inner_->logged_in(); }
  void get_inventory(backend::Reply<backend::Balances> done) override;
  void add_currency_once(backend::CurrencyChange change,
                         backend::Reply<backend::CurrencyReceipt> done) override;
  void subtract_currency_once(backend::CurrencyChange change,
                              backend::Reply<backend::CurrencyReceipt> done) override;
  void get_user_data(std::vector<std::string> keys,
                     backend::Reply<backend::StringMap> done) override;
  void update_user_data(backend::StringMap set, backend::Reply<backend::Done> done) override;
  void get_title_data(std::vector<std::string> keys,
                      backend::Reply<backend::StringMap> done) override;
  void get_server_time(backend::Reply<backend::ServerTime> done) override;
  void send_event(backend::EventInput event, backend::Reply<backend::Done> done) override;
  void purchase_once(backend::PurchaseRequest request,
                     backend::Reply<backend::PurchaseReceipt> done) override;
  void get_items(backend::Reply<std::vector<backend::OwnedItem>> done) override;
  void save_progress(std::string record, backend::Reply<backend::ProgressRecord> done) override;

 private:
  void sent();
  void posted();

  std::mutex mutex_;
  std::condition_variable settled_;
  int outstanding_ = 0;
  std::unique_ptr<backend::Client> inner_;
};

}  // namespace host
