// Picks the storage from its URL; the refusals both storages share.
#include "backend/storage.h"

#include <algorithm>
#include <cctype>
#include <string>

#include "backend/tickets.h"
#include "storage_rules.h"

namespace backend {

namespace {

// PostgreSQL's keyword form: "host=db dbname=decant", as libpq reads it.
bool is_keyword_address(const std::string& url) {
  const auto eq = url.find('=');
  return eq != std::string::npos && url.find("://") == std::string::npos &&
         url.rfind("sqlite:", 0) != 0;
}

// postgresql://user:secret@host/db?password=secret&sslmode=require
std::string redact_url_form(std::string url, size_t scheme_end) {
  const size_t start = scheme_end + 3;
  const size_t authority_end = std::min(url.find_first_of("/?#", start), url.size());
  const size_t at = url.rfind('@', authority_end == 0 ? 0 : authority_end - 1);
  if (at != std::string::npos && at >= start) {
    const size_t colon = url.find(':', start);
    if (colon != std::string::npos && colon < at) url.replace(colon + 1, at - colon - 1, "***");
  }
  const size_t query = url.find('?');
  if (query == std::string::npos) return url;
  std::string out = url.substr(0, query + 1);
  size_t pos = query + 1;
  while (pos <= url.size()) {
    size_t end = url.find('&', pos);
    if (end == std::string::npos) end = url.size();
    std::string param = url.substr(pos, end - pos);
    if (param.rfind("password=", 0) == 0) param = "password=***";
    out += param;
    if (end < url.size()) out += '&';
    pos = end + 1;
  }
  return out;
}

// host=db password='it''s' user=game: values are single-quoted (with backslash
// escapes) or run to the next space, and spaces may surround the '='.
std::string redact_keyword_form(const std::string& text) {
  std::string out;
  size_t i = 0;
  auto space = [&](size_t at) { return at < text.size() && std::isspace((unsigned char)text[at]); };
  while (i < text.size()) {
    const size_t token = i;
    while (space(i)) ++i;
    size_t key_start = i;
    while (i < text.size() && text[i] != '=' && !space(i)) ++i;
    const std::string key = text.substr(key_start, i - key_start);
    while (space(i)) ++i;
    if (i >= text.size() || text[i] != '=') {
      // Not keyword text after all. What follows a password may be the rest of
      // it (a space not quoted), so from a password on everything is hidden.
      if (text.find("password") == std::string::npos) return out + text.substr(token);
      const size_t secret = text.find("password", token);
      if (secret == std::string::npos) return out + " ***";
      return out + text.substr(token, secret - token) + "password=***";
    }
    ++i;
    while (space(i)) ++i;
    const size_t value_start = i;
    if (i < text.size() && text[i] == '\'') {
      for (++i; i < text.size() && text[i] != '\''; ++i)
        if (text[i] == '\\') ++i;
      if (i < text.size()) ++i;
    } else {
      for (; i < text.size() && !space(i); ++i)
        if (text[i] == '\\') ++i;
    }
    i = std::min(i, text.size());
    if (key == "password")
      out += text.substr(token, value_start - token) + "***";
    else
      out += text.substr(token, i - token);
  }
  return out;
}

}  // namespace

Result<std::unique_ptr<Storage>> open_storage(const std::string& url, int connections) {
  if (url.rfind("sqlite:", 0) == 0) {
    const std::string path = url.substr(7);
    if (path.empty()) return make_error(errc::invalid_argument, "sqlite: needs a file path");
    return open_sqlite_storage(path);
  }
  if (url.rfind("postgresql://", 0) == 0 || url.rfind("postgres://", 0) == 0 ||
      is_keyword_address(url))
    return open_postgres_storage(url, connections > 0 ? connections : 32);
  return make_error(errc::invalid_argument,
                    "the database must be sqlite:PATH, postgresql://... or host=... dbname=...: " +
                        redact_storage_url(url));
}

std::string redact_storage_url(const std::string& url) {
  if (url.rfind("sqlite:", 0) == 0) return url;
  const auto scheme = url.find("://");
  if (scheme != std::string::npos) return redact_url_form(url, scheme);
  return redact_keyword_form(url);
}

Error balance_refusal(bool holds_currency, int64_t delta) {
  if (!holds_currency)
    return make_error(errc::unknown_currency, "the player holds no such currency");
  if (delta < 0) return make_error(errc::insufficient_funds, "the balance is too low");
  return make_error(errc::balance_overflow, "the balance would pass its largest value");
}

BalanceChange starting_balance(int64_t player_id, const std::string& code, int64_t balance,
                               int64_t now_ms) {
  BalanceChange start;
  start.player_id = player_id;
  start.code = code;
  start.delta = balance;
  start.now_ms = now_ms;
  start.reason = "starting balance";
  start.source = source::system;
  return start;
}

Error too_many_entries(size_t max_keys) {
  return make_error(errc::limit_exceeded,
                    "a player keeps at most " + std::to_string(max_keys) + " entries");
}

Status judge_user_data_size(const UserDataBudget& budget, int64_t entries, int64_t bytes) {
  if (size_t(entries) > budget.keys) return too_many_entries(budget.keys);
  if (budget.bytes > 0 && bytes > budget.bytes)
    return make_error(
        errc::limit_exceeded,
        "a player keeps at most " + std::to_string(budget.bytes) + " bytes of user data");
  return Done{};
}

Error event_budget_reached(int64_t bytes_per_day, int64_t now_ms) {
  Error error =
      make_error(errc::budget_reached, "a player sends at most " + std::to_string(bytes_per_day) +
                                           " bytes of events a day");
  error.retry_after_ms = day_ms - now_ms % day_ms;
  return error;
}

}  // namespace backend

namespace backend {

Result<ChangeReceipt> replay_of(const BalanceChange& change, std::string_view code, int64_t delta,
                                int64_t balance) {
  if (code != change.code || delta != change.delta)
    return make_error(errc::idempotency_key_reused,
                      "this idempotency key was used for another change (" + std::string(code) +
                          " " + std::to_string(delta) + ")");
  return ChangeReceipt{int32_t(balance), true};
}

std::string server_request_id() {
  // Client keys hold no ':', so these never meet one.
  auto random = new_ticket();
  return "server:" + (random ? random->substr(0, 24) : std::string("unknown"));
}

}  // namespace backend

namespace backend {

std::string purchase_reason(const std::string& kind, int32_t index) {
  return std::string(purchase_reason_prefix) + kind + " " + std::to_string(index);
}

BalanceChange purchase_payment(const ItemPurchase& purchase) {
  BalanceChange payment;
  payment.player_id = purchase.player_id;
  payment.code = purchase.code;
  payment.delta = -purchase.price;
  payment.now_ms = purchase.now_ms;
  payment.reason = purchase_reason(purchase.kind, purchase.index);
  payment.request_id = purchase.request_id;
  payment.source = source::client;
  payment.origin = purchase.origin;
  return payment;
}

OwnedItem item_of(const ItemPurchase& purchase) {
  return OwnedItem{purchase.kind, purchase.index,  purchase.price,
                   purchase.code, purchase.now_ms, purchase.request_id};
}

Result<PurchaseReceipt> replayed_purchase(const ItemPurchase& purchase, const OwnedItem& earlier,
                                          int64_t balance) {
  if (earlier.kind != purchase.kind || earlier.index != purchase.index)
    return make_error(errc::idempotency_key_reused, "this idempotency key bought another item (" +
                                                        earlier.kind + " " +
                                                        std::to_string(earlier.index) + ")");
  return PurchaseReceipt{int32_t(balance), true, earlier};
}

Error key_reused_for_another_change() {
  return make_error(errc::idempotency_key_reused,
                    "this idempotency key was used for a currency change");
}

Error already_owned_refusal(const ItemPurchase& purchase) {
  return make_error(errc::already_owned, "the player owns " + purchase.kind + " " +
                                             std::to_string(purchase.index) + " already");
}

Error unusable_code() {
  return make_error(errc::invalid_code, "the code is unknown, used or expired");
}

Error linked_elsewhere() {
  return make_error(errc::device_linked_elsewhere,
                    "this device belongs to an account with other devices; unlink it there first");
}

Error only_way_in() {
  return make_error(errc::last_way_in,
                    "this is the account's only device; link another one before unlinking it");
}

Error not_linked_here() {
  return make_error(errc::not_found, "that device is not linked to this account");
}

}  // namespace backend
