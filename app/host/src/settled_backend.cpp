#include "host/settled_backend.h"

#include "engine/main_thread.h"

namespace host {

SettledBackend::SettledBackend(
    const std::function<std::unique_ptr<backend::Client>(backend::Poster)>& make)
    : inner_(make([this](std::function<void()> reply) {
        engine::main_thread::post(std::move(reply));
        posted();
      })) {}

void SettledBackend::sent() {
  std::lock_guard lock(mutex_);
  ++outstanding_;
}

void SettledBackend::posted() {
  std::lock_guard lock(mutex_);
  if (outstanding_ > 0) --outstanding_;
  settled_.notify_all();
}

bool SettledBackend::wait_settled(std::chrono::milliseconds timeout) {
  std::unique_lock lock(mutex_);
  return settled_.wait_for(lock, timeout, [this] { return outstanding_ == 0; });
}

// Each call is counted before it is handed on, so its reply can never be posted
// (and uncounted) first.
void SettledBackend::login(std::string custom_id, bool create,
                           backend::Reply<backend::LoginReply> done) {
  sent();
  inner_->login(std::move(custom_id), create, std::move(done));
}
void SettledBackend::get_inventory(backend::Reply<backend::Balances> done) {
  sent();
  inner_->get_inventory(std::move(done));
}
void SettledBackend::add_currency_once(backend::CurrencyChange change,
                                       backend::Reply<backend::CurrencyReceipt> done) {
  sent();
  inner_->add_currency_once(std::move(change), std::move(done));
}
void SettledBackend::subtract_currency_once(backend::CurrencyChange change,
                                            backend::Reply<backend::CurrencyReceipt> done) {
  sent();
  inner_->subtract_currency_once(std::move(change), std::move(done));
}
void SettledBackend::get_user_data(std::vector<std::string> keys,
                                   backend::Reply<backend::StringMap> done) {
  sent();
  inner_->get_user_data(std::move(keys), std::move(done));
}
void SettledBackend::update_user_data(backend::StringMap set, backend::Reply<backend::Done> done) {
  sent();
  inner_->update_user_data(std::move(set), std::move(done));
}
void SettledBackend::get_title_data(std::vector<std::string> keys,
                                    backend::Reply<backend::StringMap> done) {
  sent();
  inner_->get_title_data(std::move(keys), std::move(done));
}
void SettledBackend::get_server_time(backend::Reply<backend::ServerTime> done) {
  sent();
  inner_->get_server_time(std::move(done));
}
void SettledBackend::send_event(backend::EventInput event, backend::Reply<backend::Done> done) {
  sent();
  inner_->send_event(std::move(event), std::move(done));
}
void SettledBackend::purchase_once(backend::PurchaseRequest request,
                                   backend::Reply<backend::PurchaseReceipt> done) {
  sent();
  inner_->purchase_once(std::move(request), std::move(done));
}
void SettledBackend::get_items(backend::Reply<std::vector<backend::OwnedItem>> done) {
  sent();
  inner_->get_items(std::move(done));
}
void SettledBackend::save_progress(std::string record,
                                   backend::Reply<backend::ProgressRecord> done) {
  sent();
  inner_->save_progress(std::move(record), std::move(done));
}

}  // namespace host
