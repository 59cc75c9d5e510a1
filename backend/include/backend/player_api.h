// The player-facing operations, synchronous. The service core implements them
// in-process and the HTTP transport implements them over the wire, so the game's
// asynchronous client runs the same way on either.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "backend/result.h"
#include "backend/types.h"

namespace backend {

class PlayerApi {
 public:
  virtual ~PlayerApi() = default;

  // Creates the account on first use only when `create` is set.
  virtual Result<Login> login(std::string_view custom_id, bool create) = 0;

  // Every call below needs the ticket of a login that has not expired.
  virtual Status logout(std::string_view ticket) = 0;
  virtual Result<Balances> inventory(std::string_view ticket) = 0;
  // Amounts are positive and within the title's economy policy.
  virtual Result<CurrencyReceipt> add_currency(std::string_view ticket,
                                               const CurrencyRequest& request) = 0;
  virtual Result<CurrencyReceipt> subtract_currency(std::string_view ticket,
                                                    const CurrencyRequest& request) = 0;
  // Without a key or a reason; the new balance.
  Result<int32_t> add_currency(std::string_view ticket, std::string_view code, int64_t amount) {
    return balance_of(add_currency(ticket, CurrencyRequest{std::string(code), amount, "", ""}));
  }
  Result<int32_t> subtract_currency(std::string_view ticket, std::string_view code,
                                    int64_t amount) {
    return balance_of(
        subtract_currency(ticket, CurrencyRequest{std::string(code), amount, "", ""}));
  }
  // Empty keys reads every entry; missing keys are simply absent from the reply.
  virtual Result<StringMap> user_data(std::string_view ticket,
                                      const std::vector<std::string>& keys) = 0;
  virtual Status update_user_data(std::string_view ticket, const StringMap& set,
                                  const std::vector<std::string>& remove) = 0;
  virtual Result<StringMap> title_data(std::string_view ticket,
                                       const std::vector<std::string>& keys) = 0;
  // UTC milliseconds since the epoch.
  virtual Result<int64_t> server_time(std::string_view ticket) = 0;
  virtual Status record_event(std::string_view ticket, const EventInput& event) = 0;

  // Shops: pays the title's price in coins and records the item, in one
  // transaction; the key makes it safe to send again.
  virtual Result<PurchaseReceipt> purchase(std::string_view ticket,
                                           const PurchaseRequest& request) = 0;
  virtual Result<std::vector<OwnedItem>> items(std::string_view ticket) = 0;

  // The progress record (progress_record.h): read, or merged with the stored one.
  virtual Result<ProgressRecord> progress(std::string_view ticket) = 0;
  virtual Result<ProgressRecord> save_progress(std::string_view ticket,
                                               std::string_view record) = 0;

  // Another device: a new code of code_kind (the one-time link code, or the
  // recovery code, which replaces the last one). Shown once; only its hash is kept.
  virtual Result<std::string> make_code(std::string_view ticket, std::string_view kind) = 0;
  // What joining the code's account would keep and leave; the calling device
  // (`custom_id`, which must be the one logged in) is not moved yet.
  virtual Result<LinkPreview> preview_link(std::string_view ticket, std::string_view custom_id,
                                           std::string_view code) = 0;
  // Moves the calling device to the code's account and logs it in there.
  virtual Result<Login> redeem_link(std::string_view ticket, std::string_view custom_id,
                                    std::string_view code) = 0;
  virtual Result<std::vector<AccountLink>> links(std::string_view ticket) = 0;
  // Never the account's last device.
  virtual Status unlink(std::string_view ticket, std::string_view custom_id) = 0;

 private:
  static Result<int32_t> balance_of(const Result<CurrencyReceipt>& receipt) {
    if (!receipt) return receipt.error();
    return receipt.value().balance;
  }
};

}  // namespace backend
