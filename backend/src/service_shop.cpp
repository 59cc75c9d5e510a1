// The service core's shop and progress record: purchases priced by the title's
// shop prices and paid in one transaction with their item, and the progress
// record merged with what the account holds.
#include <nlohmann/json.hpp>

#include "backend/progress_record.h"
#include "backend/service.h"

namespace backend {

namespace {

// An edited price can take up to 5 seconds to reach purchases, because a list younger than this is
// reused without asking the storage.
constexpr int64_t prices_reread_ms = 5000;

// Matches the kind, not the list name that shop_kinds pairs with it. parse_shop_prices keys its
// result by the same kinds.
bool is_shop_kind(std::string_view kind) {
  for (const auto& [name, list] : shop_kinds)
    if (kind == name) return true;
  return false;
}

// A record without a version counts as version 0. The replace handler swaps invalid UTF-8 for the
// replacement character, where the default handler would throw from dump.
ProgressRecord record_of(const nlohmann::json& record) {
  return ProgressRecord{record.value("version", int64_t(0)),
                        record.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace)};
}

}  // namespace

// Answers from the cached list while it is fresh, else reads and parses outside the lock, so
// callers do not queue behind the storage. Two callers that find the list stale together may both
// read it; the later to finish sets the cache.
Result<std::shared_ptr<const ShopPrices>> Service::shop_prices() {
  const int64_t now = clock_();
  {
    std::lock_guard lock(prices_mutex_);
    // The last test catches a clock set back: with prices_read_ms_ at 10000 and now at 4000 the
    // age is -6000, which would otherwise pass as fresh until the clock caught up.
    if (prices_ && now - prices_read_ms_ < prices_reread_ms && now >= prices_read_ms_)
      return prices_;
  }
  auto stored = storage_->title_data({shop_prices_key});
  if (!stored) return stored.error();
  auto it = stored.value().find(shop_prices_key);
  auto parsed = parse_shop_prices(it != stored.value().end() ? std::string_view(it->second)
                                                             : shipped_shop_prices());
  // Loads are checked, so an unreadable entry was edited behind the command
  // line's back: sell nothing rather than guess a price.
  if (!parsed)
    return make_error(errc::storage_error,
                      "the shop prices in force are unreadable: " + parsed.error().message);
  // The list is shared and const, so a purchase holding the old one keeps it whole while a reread
  // puts a new one in the cache.
  auto shared = std::make_shared<const ShopPrices>(std::move(parsed.value()));
  std::lock_guard lock(prices_mutex_);
  prices_ = shared;
  prices_read_ms_ = now;
  return prices_;
}

Result<PurchaseReceipt> Service::purchase(std::string_view ticket, const PurchaseRequest& request) {
  return purchase(ticket, request, ClientOrigin{});
}

// What is charged comes from the shop's list, not from the request. Repeated keys, ownership and
// the balance are judged later by the storage, in the transaction that also takes the payment.
Result<PurchaseReceipt> Service::purchase(std::string_view ticket, const PurchaseRequest& request,
                                          const ClientOrigin& origin) {
  auto player = authenticate(ticket);
  if (!player) return player.error();
  // A purchase moves coins, so it counts as a currency call.
  if (Status s = limit_currency(player.value(), origin); !s) return s.error();
  if (!is_shop_kind(request.kind))
    return make_error(errc::unknown_item, "the shop sells bottle and background items");
  if (!is_idempotency_key(request.idempotency_key))
    return make_error(errc::invalid_argument,
                      "a purchase needs an idempotencyKey of 1 to 64 of A-Z a-z 0-9 - _");
  auto prices = shop_prices();
  if (!prices) return prices.error();
  const auto list = prices.value()->find(request.kind);
  // With three prices the valid indexes are 0 to 2; -1 and 3 both end here. A kind whose list is
  // empty has no entry in the map, hence the test for end.
  if (list == prices.value()->end() || request.index < 0 ||
      size_t(request.index) >= list->second.size())
    return make_error(errc::unknown_item,
                      "the shop has no " + request.kind + " " + std::to_string(request.index));
  const int64_t price = list->second[size_t(request.index)];
  // A free item moves no coins, so the currency policy is not asked about it.
  if (config_.enforce_economy_policy && price > 0) {
    auto policy = this->policy();
    if (!policy) return policy.error();
    if (Status s = judge_client_change(*policy.value(), shop_currency, price, false); !s)
      return s.error();
  }
  ItemPurchase purchase;
  purchase.player_id = player.value();
  purchase.kind = request.kind;
  purchase.index = request.index;
  purchase.code = shop_currency;
  purchase.price = price;
  purchase.now_ms = clock_();
  // The storage finds a retry by this key and answers it from the first purchase's row instead of
  // charging again.
  purchase.request_id = request.idempotency_key;
  purchase.origin = origin.address.empty() ? "in-process" : origin.address;
  return storage_->purchase_item(purchase);
}

Result<std::vector<OwnedItem>> Service::items(std::string_view ticket) {
  auto player = authenticate(ticket);
  if (!player) return player.error();
  return storage_->items(player.value());
}

Result<ProgressRecord> Service::progress(std::string_view ticket) {
  auto player = authenticate(ticket);
  if (!player) return player.error();
  auto stored = storage_->user_data(player.value(), {progress::user_data_key});
  if (!stored) return stored.error();
  const auto it = stored.value().find(progress::user_data_key);
  auto record = progress::parse(it == stored.value().end() ? "" : it->second);
  // The caller sent no record here, so an unreadable one is reported as a storage fault and not as
  // a bad argument.
  if (!record) return make_error(errc::storage_error, record.error().message);
  return record_of(record.value());
}

Result<ProgressRecord> Service::save_progress(std::string_view ticket, std::string_view text) {
  return save_progress(ticket, text, ClientOrigin{});
}

Result<ProgressRecord> Service::save_progress(std::string_view ticket, std::string_view text,
                                              const ClientOrigin& origin) {
  auto player = authenticate(ticket);
  if (!player) return player.error();
  // The record is user data: its saves share the player's user-data limits.
  const RateLimits& rates = config_.rates;
  // Charged by key plus text size, and before the length check, so oversized attempts use up the
  // limits too.
  if (Status s = limit_write("user-data", player.value(), origin,
                             std::string_view(progress::user_data_key).size() + text.size(),
                             rates.user_data_per_player, rates.user_data_bytes_per_player,
                             rates.user_data_per_address, rates.user_data_bytes_per_address);
      !s)
    return s.error();
  if (text.size() > config_.limits.user_data_value_bytes)
    return make_error(errc::too_large, "the progress record is longer than " +
                                           std::to_string(config_.limits.user_data_value_bytes) +
                                           " bytes");
  auto incoming = progress::parse(text);
  if (!incoming) return incoming.error();
  int64_t budget = 0;
  if (config_.enforce_economy_policy) {
    auto current = policy();
    if (!current) return current.error();
    budget = current.value()->storage_budget.user_data_bytes;
  }
  nlohmann::json result;
  // Read, merge and write happen in one storage transaction, so two devices saving at once cannot
  // overwrite each other's progress. The lambda runs inside that transaction and must not call the
  // storage again.
  Status merged = storage_->merge_user_data(
      player.value(), {progress::user_data_key},
      UserDataBudget{config_.limits.user_data_keys_per_player, budget}, clock_(),
      [&](const StringMap& current) -> Result<StringMap> {
        const auto it = current.find(progress::user_data_key);
        auto stored = progress::parse(it == current.end() ? "" : it->second);
        if (!stored) return make_error(errc::storage_error, stored.error().message);
        nlohmann::json next = progress::merge(stored.value(), incoming.value());
        const int64_t version = stored.value().value("version", int64_t(0));
        nlohmann::json before = stored.value();
        // The version is left out of the comparison so that only content counts as a change. From
        // version 4, a save that adds nothing returns version 4, and one that adds something
        // returns 5.
        before.erase("version");
        const bool changed = next != before;
        next["version"] = changed ? version + 1 : version;
        result = next;
        // An empty map tells the storage to write nothing; the caller still gets the current
        // record through result.
        if (!changed) return StringMap{};
        const std::string text = record_of(next).json;
        // Two records that each fit can merge into one that does not, so the limit is applied
        // again to the merged text.
        if (text.size() > config_.limits.user_data_value_bytes)
          return make_error(errc::too_large, "the merged progress record is too long");
        return StringMap{{progress::user_data_key, text}};
      });
  if (!merged) return merged.error();
  return record_of(result);
}

}  // namespace backend
