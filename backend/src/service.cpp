// The service core's rules: who may call and how often, what amounts and sizes
// are allowed, what the economy policy lets clients do, and which checks run
// before storage is touched.
#include "backend/service.h"

#include <cctype>
#include <chrono>
#include <limits>
#include <nlohmann/json.hpp>

#include "backend/progress_record.h"
#include "backend/tickets.h"
#include "backend/tier_tables.h"
#include "storage_rules.h"

namespace backend {

// Wall time in milliseconds. It can be set back while the process runs, which policy() and ready()
// allow for in their age tests.
int64_t system_clock_ms() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

namespace {

Error invalid(std::string message) {
  return make_error(errc::invalid_argument, std::move(message));
}
Error too_large(std::string message) {
  return make_error(errc::too_large, std::move(message));
}

// Identifiers are visible ASCII without spaces, so they log and compare safely.
bool is_plain_identifier(std::string_view text) {
  // Refuses control characters, space, DEL and any byte of a non-ASCII UTF-8 character. The loop
  // accepts an empty text, so the return below has to refuse it.
  for (unsigned char c : text)
    if (c <= ' ' || c >= 0x7f) return false;
  return !text.empty();
}

// Text columns hold no NUL byte in PostgreSQL, so no store accepts one.
bool has_nul(std::string_view text) {
  return text.find('\0') != std::string_view::npos;
}

// Reasons are for people reading the ledger: short printable ASCII.
bool is_reason(std::string_view text) {
  // Unlike an identifier, a reason may hold spaces and may be empty, as clients need not give one.
  for (unsigned char c : text)
    if (c < ' ' || c >= 0x7f) return false;
  return text.size() <= 64;
}

// How long authenticate() answers for a ticket from memory before it asks storage again.
constexpr int64_t trusted_ticket_ms = 5000;
// How long policy() reuses the parsed policy; a change stored by another process takes up to this
// long to show here.
constexpr int64_t policy_reread_ms = 5000;
// How long ready() repeats its last answer, so frequent health checks do not each write to
// storage.
constexpr int64_t ready_recheck_ms = 1000;

Profile profile_of(const PlayerRecord& record) {
  Profile profile;
  profile.player_id = std::to_string(record.id);
  profile.created_ms = record.created_ms;
  // A player whose country is not known gets an empty location list, not an entry with an empty
  // code.
  if (!record.country_code.empty())
    profile.locations.push_back(Location{record.country_code, record.location_ms});
  return profile;
}

}  // namespace

Service::Service(std::unique_ptr<Storage> storage, ServiceConfig config,
                 std::unique_ptr<CountryResolver> country, Clock clock)
    : storage_(std::move(storage)),
      config_(std::move(config)),
      country_(std::move(country)),
      clock_(std::move(clock)) {}

Service::~Service() = default;

// An empty origin address skips the address limits, so a call made this way is held to the player
// limits alone.
Result<Login> Service::login(std::string_view custom_id, bool create) {
  return login(custom_id, create, ClientOrigin{});
}

// Finds or creates the player, records the country, then issues a ticket. The address limit comes
// first, so malformed ids are charged for too; the player limit comes after the id checks, so the
// limiter gets keys of bounded length. Storage is not touched until all of these pass.
Result<Login> Service::login(std::string_view custom_id, bool create, const ClientOrigin& origin) {
  const RateLimits& rates = config_.rates;
  if (!origin.address.empty())
    if (Status s = limit("login address " + origin.address, rates.logins_per_address); !s)
      return s.error();
  if (!is_plain_identifier(custom_id))
    return invalid("customId must be visible ASCII characters without spaces");
  if (custom_id.size() > config_.limits.custom_id_bytes)
    return too_large("customId is longer than " + std::to_string(config_.limits.custom_id_bytes) +
                     " bytes");
  if (Status s = limit("login player " + std::string(custom_id), rates.logins_per_player); !s)
    return s.error();
  // One reading of the clock serves the whole login, so the creation, location and ticket times
  // agree.
  const int64_t now = clock_();
  auto found = storage_->find_player(custom_id);
  if (!found) return found.error();
  Login login;
  PlayerRecord player;
  if (found.value()) {
    player = *found.value();
    Status status = storage_->ensure_balances(player.id, config_.starting_balances, now);
    if (!status) return status.error();
  } else {
    // An unknown id is refused before the creation limit is charged, so that limit counts just the
    // logins that asked for a new account.
    if (!create) return make_error(errc::account_not_found, "no account has this customId");
    if (!origin.address.empty())
      if (Status s = limit("create address " + origin.address, rates.creations_per_address); !s)
        return s.error();
    auto made = storage_->create_player(custom_id, now, config_.starting_balances);
    if (!made) return made.error();
    player = made.value().player;
    // Storage says whether it made the account. Another login with the same id can come in between
    // the lookup and this call, so a missing player above does not prove that this call created
    // it.
    login.created = made.value().created;
  }
  // The resolver is optional, and it may have no answer for an origin; the stored location then
  // stays as it is.
  if (country_) {
    if (auto code = country_->country_of(origin)) {
      Status status = storage_->set_location(player.id, *code, now);
      if (!status) return status.error();
      // The local copy is updated as well, so the profile returned below shows the new country
      // without a second read.
      player.country_code = *code;
      player.location_ms = now;
    }
  }
  auto ticket = new_ticket();
  if (!ticket) return make_error(errc::internal, "no randomness for a ticket");
  login.ticket_expires_ms = now + config_.ticket_lifetime_ms;
  // Storage gets the hash, and the ticket itself goes to the caller alone. The limit on live
  // tickets is raised to at least 1, since a limit of 0 would leave no room for the one being
  // issued.
  auto evicted = storage_->put_ticket(ticket_hash(*ticket), player.id, login.ticket_expires_ms, now,
                                      std::max<size_t>(config_.live_tickets_per_player, 1));
  if (!evicted) return evicted.error();
  // Storage has dropped these tickets, but authenticate() may still remember them; without this
  // they would go on working for up to trusted_ticket_ms.
  forget_tickets(evicted.value());
  login.ticket = std::move(*ticket);
  login.profile = profile_of(player);
  return login;
}

// Revokes in storage first and forgets second. The other way round, a call in between could load
// the still valid ticket back into memory. When storage fails, the ticket stays valid and the
// caller gets the error.
Status Service::logout(std::string_view ticket) {
  auto player = authenticate(ticket);
  if (!player) return player.error();
  const std::string hash = ticket_hash(ticket);
  if (Status s = storage_->revoke_ticket(hash); !s) return s;
  forget_tickets({hash});
  return Done{};
}

// Hashes that are not in memory are no error; erasing them does nothing.
void Service::forget_tickets(const std::vector<std::string>& hashes) {
  std::lock_guard lock(tickets_mutex_);
  for (const std::string& hash : hashes) known_tickets_.erase(hash);
}

// Charges one bucket and turns a wait into an error. The seconds in the text are rounded up, so
// 1500 ms reads as (1500 + 999) / 1000 = 2 s, while retry_after_ms keeps the exact 1500.
Status Service::limit(const std::string& key, const Rate& rate, double cost) {
  auto wait = limiter_.take(key, rate, clock_(), cost);
  if (!wait) return Done{};
  Error refused = make_error(errc::rate_limited, "too many calls; try again in " +
                                                     std::to_string((*wait + 999) / 1000) + " s");
  refused.retry_after_ms = *wait;
  return refused;
}

// Charges up to four buckets in turn: the player's calls, the player's bytes, the address's calls,
// the address's bytes. The first refusal ends it, and what the earlier buckets took is not given
// back. The kind is part of the key, as in "event player 7 bytes", so different kinds of write do
// not use up each other's limits.
Status Service::limit_write(const char* kind, int64_t player_id, const ClientOrigin& origin,
                            size_t bytes, const Rate& per_player, const Rate& bytes_per_player,
                            const Rate& per_address, const Rate& bytes_per_address) {
  const std::string player = std::string(kind) + " player " + std::to_string(player_id);
  if (Status s = limit(player, per_player); !s) return s;
  if (Status s = limit(player + " bytes", bytes_per_player, double(bytes)); !s) return s;
  if (origin.address.empty()) return Done{};
  const std::string address = std::string(kind) + " address " + origin.address;
  if (Status s = limit(address, per_address); !s) return s;
  return limit(address + " bytes", bytes_per_address, double(bytes));
}

Status Service::limit_currency(int64_t player_id, const ClientOrigin& origin) {
  const RateLimits& rates = config_.rates;
  // Currency calls are counted, not measured: at 0 bytes the byte buckets have nothing to charge.
  return limit_write("currency", player_id, origin, 0, rates.currency_per_player, Rate{},
                     rates.currency_per_address, Rate{});
}

Status Service::limit_link_call(int64_t player_id, const ClientOrigin& origin) {
  const RateLimits& rates = config_.rates;
  return limit_write("link", player_id, origin, 0, rates.link_calls_per_player, Rate{},
                     rates.link_calls_per_address, Rate{});
}

// Answers from memory alone, without a storage call. False means not known lately, not invalid: a
// good ticket that this process has not yet seen, or last read over five seconds ago, gives false
// too.
bool Service::recently_valid(std::string_view ticket) {
  if (!is_ticket_shaped(ticket)) return false;
  const std::string hash = ticket_hash(ticket);
  const int64_t now = clock_();
  std::lock_guard lock(tickets_mutex_);
  auto it = known_tickets_.find(hash);
  return it != known_tickets_.end() && it->second.expires_ms > now &&
         it->second.trusted_until_ms > now;
}

// Turns a ticket into a player id, first from memory, then from storage. The methods that take a
// ticket call this before anything else. Malformed, unknown and expired tickets share one error,
// while a storage failure is passed on as itself, so a client is not told to log in again because
// of an outage.
Result<int64_t> Service::authenticate(std::string_view ticket) {
  const Error refused =
      make_error(errc::invalid_ticket, "the ticket is missing, unknown or expired");
  // The shape test is cheap and spares a hash and a storage read for text that cannot be a ticket.
  if (!is_ticket_shaped(ticket)) return refused;
  const std::string hash = ticket_hash(ticket);
  const int64_t now = clock_();
  {
    std::lock_guard lock(tickets_mutex_);
    auto it = known_tickets_.find(hash);
    if (it != known_tickets_.end()) {
      // Both limits count. A ticket that expires at 10000 and was read at 8000 is trusted until
      // 13000, but it stops working at 10000.
      if (it->second.expires_ms > now && it->second.trusted_until_ms > now)
        return it->second.player_id;
      known_tickets_.erase(it);
    }
  }
  // The lock is released during the storage read, so one slow read does not hold up other tickets.
  // Two calls may then read the same ticket at once; both store the same answer.
  auto found = storage_->find_ticket(hash, now);
  if (!found) return found.error();
  if (!found.value()) return refused;
  std::lock_guard lock(tickets_mutex_);
  // Bounds the memory by emptying it whole. Nothing is lost but time, as the next call with each
  // ticket reads it from storage again.
  if (known_tickets_.size() >= 100'000) known_tickets_.clear();
  known_tickets_[hash] =
      KnownTicket{found.value()->player_id, found.value()->expires_ms, now + trusted_ticket_ms};
  return found.value()->player_id;
}

Result<Balances> Service::inventory(std::string_view ticket) {
  auto player = authenticate(ticket);
  if (!player) return player.error();
  return storage_->balances(player.value());
}

// The known currencies are those with a starting balance. Clients are limited per call, while
// grant() passes limited as false and is held just to the int32 range that a balance can take.
Status Service::check_amount(std::string_view code, int64_t amount, bool limited) const {
  if (!config_.starting_balances.contains(std::string(code)))
    return make_error(errc::unknown_currency, "unknown currency code");
  if (amount <= 0) return make_error(errc::invalid_amount, "the amount must be positive");
  if (limited && amount > config_.max_amount_per_call)
    return make_error(errc::invalid_amount, "the amount is above the limit of " +
                                                std::to_string(config_.max_amount_per_call));
  if (amount > std::numeric_limits<int32_t>::max())
    return make_error(errc::invalid_amount, "the amount does not fit a balance");
  return Done{};
}

// The in-process form: with no origin address the address limits do not apply, and the ledger
// entry names "in-process" as its origin.
Result<CurrencyReceipt> Service::add_currency(std::string_view ticket,
                                              const CurrencyRequest& request) {
  return change_currency(ticket, request, true, ClientOrigin{});
}

Result<CurrencyReceipt> Service::subtract_currency(std::string_view ticket,
                                                   const CurrencyRequest& request) {
  return change_currency(ticket, request, false, ClientOrigin{});
}

// The path of a client's currency change: ticket, rate limit, request checks, policy, then one
// change in storage. The limit is charged before the request is checked, so refused requests count
// against it as well.
Result<CurrencyReceipt> Service::change_currency(std::string_view ticket,
                                                 const CurrencyRequest& request, bool add,
                                                 const ClientOrigin& origin) {
  auto player = authenticate(ticket);
  if (!player) return player.error();
  if (Status s = limit_currency(player.value(), origin); !s) return s.error();
  if (Status checked = check_amount(request.code, request.amount, true); !checked)
    return checked.error();
  // An empty key is allowed and replaced by a server id further down. A key that is given must fit
  // the pattern, as it becomes the request_id.
  if (!request.idempotency_key.empty() && !is_idempotency_key(request.idempotency_key))
    return invalid("idempotencyKey must be 1 to 64 of A-Z a-z 0-9 - _");
  if (!is_reason(request.reason)) return invalid("reason must be at most 64 printable characters");
  // Payments for items are made by purchases only, so every one has its item.
  if (request.reason.rfind(purchase_reason_prefix, 0) == 0)
    return invalid(std::string("reasons starting \"") + purchase_reason_prefix +
                   "\" are the shop's own");
  BalanceChange change;
  // Declared outside the block because change.gain_limits points into this policy. Holding it here
  // keeps the pointer valid until change_balance returns, even if another thread replaces policy_
  // meanwhile.
  std::shared_ptr<const EconomyPolicy> policy;
  if (config_.enforce_economy_policy) {
    auto current = this->policy();
    if (!current) return current.error();
    policy = current.value();
    if (Status s = judge_client_change(*policy, request.code, request.amount, add); !s)
      return s.error();
    if (add) change.gain_limits = &policy->currencies.at(request.code);
  }
  change.player_id = player.value();
  change.code = request.code;
  // check_amount has limited the amount to 1 to 2147483647, so the negation cannot overflow.
  change.delta = add ? request.amount : -request.amount;
  change.now_ms = clock_();
  change.reason = request.reason;
  change.request_id =
      request.idempotency_key.empty() ? server_request_id() : request.idempotency_key;
  change.source = source::client;
  change.origin = origin.address.empty() ? "in-process" : origin.address;
  auto receipt = storage_->change_balance(change);
  if (!receipt) return receipt.error();
  // The request id goes back to the caller, who would otherwise not learn the one the server made.
  // The replayed flag is passed on from storage.
  return CurrencyReceipt{receipt.value().balance, receipt.value().replayed, change.request_id};
}

// The number of keys is tested before the keys themselves. An empty list passes and goes to
// storage as it is.
Status Service::check_keys(const std::vector<std::string>& keys, size_t key_bytes) const {
  if (keys.size() > config_.limits.keys_per_read)
    return too_large("too many keys (at most " + std::to_string(config_.limits.keys_per_read) +
                     ")");
  for (const std::string& key : keys) {
    Status checked = check_key(key, key_bytes);
    if (!checked) return checked;
  }
  return Done{};
}

// The one key rule for reads and writes alike; callers pass the length limit, which differs
// between user data and title data.
Status Service::check_key(std::string_view key, size_t key_bytes) const {
  if (!is_plain_identifier(key)) return invalid("keys must be visible ASCII without spaces");
  if (key.size() > key_bytes)
    return too_large("a key is longer than " + std::to_string(key_bytes) + " bytes");
  return Done{};
}

Result<StringMap> Service::user_data(std::string_view ticket,
                                     const std::vector<std::string>& keys) {
  auto player = authenticate(ticket);
  if (!player) return player.error();
  Status checked = check_keys(keys, config_.limits.user_data_key_bytes);
  if (!checked) return checked.error();
  return storage_->user_data(player.value(), keys);
}

Status Service::update_user_data(std::string_view ticket, const StringMap& set,
                                 const std::vector<std::string>& remove) {
  return update_user_data(ticket, set, remove, ClientOrigin{});
}

// Checks an update and hands it to storage as one write. All checks that need no stored data run
// first; those that depend on the stored record go along as a budget and a guard for storage to
// apply.
Status Service::update_user_data(std::string_view ticket, const StringMap& set,
                                 const std::vector<std::string>& remove,
                                 const ClientOrigin& origin) {
  auto player = authenticate(ticket);
  if (!player) return player.error();
  const Limits& limits = config_.limits;
  // The size charged is that of keys and values written plus keys removed: setting "a" to "xyz"
  // and removing "bc" costs 4 + 2 = 6 bytes. It is charged before the update is checked, so
  // refused updates count too.
  size_t bytes = 0;
  for (const auto& [key, value] : set) bytes += key.size() + value.size();
  for (const std::string& key : remove) bytes += key.size();
  const RateLimits& rates = config_.rates;
  if (Status s = limit_write("user-data", player.value(), origin, bytes, rates.user_data_per_player,
                             rates.user_data_bytes_per_player, rates.user_data_per_address,
                             rates.user_data_bytes_per_address);
      !s)
    return s;
  if (set.empty() && remove.empty()) return invalid("nothing to write or remove");
  if (set.size() + remove.size() > limits.user_data_entries_per_update)
    return too_large("too many entries in one update (at most " +
                     std::to_string(limits.user_data_entries_per_update) + ")");
  // Removed and written keys go into one list, so the key rules and the test for the progress
  // record hold for both.
  std::vector<std::string> keys = remove;
  for (const auto& [key, value] : set) {
    keys.push_back(key);
    if (has_nul(value)) return invalid("the value of " + key + " holds a NUL character");
    if (value.size() > limits.user_data_value_bytes)
      return too_large("the value of " + key + " is longer than " +
                       std::to_string(limits.user_data_value_bytes) + " bytes");
  }
  for (const std::string& key : keys) {
    Status checked = check_key(key, limits.user_data_key_bytes);
    if (!checked) return checked;
    // Written whole it would overwrite another device's changes; it is merged instead.
    if (key == progress::user_data_key)
      return invalid("the progress record is saved through /v1/progress, which merges it");
  }
  // Stays empty unless the policy is enforced and the update names a key that the policy reserves
  // for operators.
  UserDataGuard guard;
  int64_t budget = 0;
  if (config_.enforce_economy_policy) {
    auto current = policy();
    if (!current) return current.error();
    // The guard copies this pointer, so the policy stays alive while storage runs it. It refers to
    // set and remove directly, which works because the storage call is made before this method
    // returns.
    std::shared_ptr<const EconomyPolicy> rules = current.value();
    budget = rules->storage_budget.user_data_bytes;
    bool owned = false;
    for (const std::string& key : keys) owned = owned || rules->operator_owned.contains(key);
    // The stored record is compared inside the write's transaction, so an
    // operator's change in between is never overwritten.
    if (owned)
      guard = [rules, &set, &remove](const StringMap& stored) {
        return judge_user_data(*rules, stored, set, remove);
      };
  }
  return storage_->update_user_data(player.value(), set, remove,
                                    UserDataBudget{limits.user_data_keys_per_player, budget},
                                    clock_(), guard);
}

Result<StringMap> Service::title_data(std::string_view ticket,
                                      const std::vector<std::string>& keys) {
  auto player = authenticate(ticket);
  if (!player) return player.error();
  return title_data_all(keys);
}

// Checks the keys but asks for no ticket; title_data() authenticates before coming here.
Result<StringMap> Service::title_data_all(const std::vector<std::string>& keys) {
  Status checked = check_keys(keys, config_.limits.title_data_key_bytes);
  if (!checked) return checked.error();
  return storage_->title_data(keys);
}

Result<int64_t> Service::server_time(std::string_view ticket) {
  auto player = authenticate(ticket);
  if (!player) return player.error();
  return clock_();
}

Status Service::record_event(std::string_view ticket, const EventInput& event) {
  return record_event(ticket, event, ClientOrigin{});
}

// The size is charged before the fields are checked, so a refused event counts too. Service and
// event must not be empty; the time and the payload may be, and are tested for NUL and length
// alone.
Status Service::record_event(std::string_view ticket, const EventInput& event,
                             const ClientOrigin& origin) {
  auto player = authenticate(ticket);
  if (!player) return player.error();
  const RateLimits& rates = config_.rates;
  if (Status s = limit_write("event", player.value(), origin, event_bytes(event),
                             rates.events_per_player, rates.event_bytes_per_player,
                             rates.events_per_address, rates.event_bytes_per_address);
      !s)
    return s;
  const Limits& limits = config_.limits;
  if (!is_plain_identifier(event.service) || !is_plain_identifier(event.event))
    return invalid("service and event must be visible ASCII without spaces");
  if (event.service.size() > limits.event_name_bytes ||
      event.event.size() > limits.event_name_bytes)
    return too_large("service and event names are at most " +
                     std::to_string(limits.event_name_bytes) + " bytes");
  if (has_nul(event.time) || has_nul(event.payload))
    return invalid("the event holds a NUL character");
  if (event.time.size() > limits.event_time_bytes) return too_large("the event time is too long");
  if (event.payload.size() > limits.event_payload_bytes)
    return too_large("the payload is longer than " + std::to_string(limits.event_payload_bytes) +
                     " bytes");
  int64_t budget = 0;
  // The daily byte budget belongs to the policy, so an unreadable policy also stops events while
  // it is enforced.
  if (config_.enforce_economy_policy) {
    auto current = policy();
    if (!current) return current.error();
    budget = current.value()->storage_budget.event_bytes_per_day;
  }
  return storage_->add_event(player.value(), event, clock_(), budget);
}

// Runs the parser that belongs to the key and keeps just its error, so a value that later reads
// could not parse is refused when it is written. A key without a parser here passes with any
// value.
Status validate_title_entry(std::string_view key, std::string_view value) {
  Status ok = Done{};
  // A generic lambda, because the parsers return results of different types.
  auto check = [&](auto parsed) {
    if (!parsed) ok = parsed.error();
  };
  if (key == tiers_key) check(parse_tier_countries(value));
  if (key == tier_blockers_key) check(parse_tier_blockers(value));
  if (key == tier_achievements_key) check(parse_tier_achievements(value));
  if (key == economy_policy_key) check(parse_economy_policy(value));
  if (key == shop_prices_key) check(parse_shop_prices(value));
  return ok;
}

// Also used outside this class's own checks of a request, so it refuses empty text itself;
// change_currency() tests for an omitted key before calling it.
bool is_idempotency_key(std::string_view text) {
  if (text.empty() || text.size() > 64) return false;
  for (unsigned char c : text)
    if (!std::isalnum(c) && c != '-' && c != '_') return false;
  return true;
}

// Gives the policy in force, parsed at most once in five seconds or so and shared as a constant
// object. Callers keep the pointer for as long as they use the rules; a reload replaces policy_
// and leaves the object they hold unchanged.
Result<std::shared_ptr<const EconomyPolicy>> Service::policy() {
  const int64_t now = clock_();
  {
    std::lock_guard lock(policy_mutex_);
    // The last test covers a clock that was set back: read at 9000 with the clock now at 2000, the
    // age is -7000, and without the test the old policy would stay until the clock caught up.
    if (policy_ && now - policy_read_ms_ < policy_reread_ms && now >= policy_read_ms_)
      return policy_;
  }
  auto stored = storage_->title_data({economy_policy_key});
  if (!stored) return stored.error();
  auto it = stored.value().find(economy_policy_key);
  // Without a stored policy the shipped one applies. The text is a view, into the stored map in
  // the first case, so that map must live until the parse is done.
  const std::string_view text =
      it != stored.value().end() ? std::string_view(it->second) : shipped_economy_policy();
  auto parsed = parse_economy_policy(text);
  // Loads are checked, so only an edit behind the command line's back gets here:
  // refuse client changes rather than guess.
  if (!parsed)
    return make_error(
        errc::storage_error,
        std::string("the economy policy in force is unreadable: ") + parsed.error().message);
  auto shared = std::make_shared<const EconomyPolicy>(std::move(parsed.value()));
  // The lock was not held during the read and the parse, so two threads may both reload; the one
  // that comes last sets the policy and its time.
  std::lock_guard lock(policy_mutex_);
  policy_ = shared;
  policy_read_ms_ = now;
  return policy_;
}

// Probes storage with a write and remembers the answer, good or bad, for one second. The lock is
// held during the probe, so calls that arrive meanwhile wait and share its answer. A checked time
// of 0 means that no probe has run yet.
Status Service::ready() {
  const int64_t now = clock_();
  std::lock_guard lock(ready_mutex_);
  if (ready_checked_ms_ != 0 && now - ready_checked_ms_ < ready_recheck_ms &&
      now >= ready_checked_ms_)
    return last_ready_;
  last_ready_ = storage_->probe_write(now);
  ready_checked_ms_ = now;
  return last_ready_;
}

// Checks run from cheap to costly, the parse last, and storage is written only when all pass.
Status Service::set_title_data(std::string_view key, std::string_view value) {
  Status checked = check_key(key, config_.limits.title_data_key_bytes);
  if (!checked) return checked;
  if (value.size() > config_.limits.title_data_value_bytes)
    return too_large("the value is longer than " +
                     std::to_string(config_.limits.title_data_value_bytes) + " bytes");
  if (has_nul(value)) return invalid("the value holds a NUL character");
  Status shaped = validate_title_entry(key, value);
  if (!shaped) return shaped;
  Status stored = storage_->set_title_data(key, value, clock_());
  // Drops the parsed copy so that the next policy() call reads the new text at once. Just this
  // process is reached; others notice when their own copy ages out. The cached shop prices below
  // are dropped in the same way.
  if (stored && key == economy_policy_key) {
    std::lock_guard lock(policy_mutex_);
    policy_.reset();
  }
  if (stored && key == shop_prices_key) {
    std::lock_guard lock(prices_mutex_);
    prices_.reset();
  }
  return stored;
}

// Checks all the entries before storing any, so one bad entry leaves storage untouched. The error
// keeps its code and gains the key, since the caller passed several.
Result<bool> Service::seed_title_data(const StringMap& entries) {
  for (const auto& [key, value] : entries) {
    Status shaped = validate_title_entry(key, value);
    if (!shaped)
      return make_error(shaped.error().code.c_str(), key + ": " + shaped.error().message);
  }
  return storage_->seed_title_data(entries, clock_());
}

// The lookup for the methods that name a player by customId instead of a ticket. Here an unknown
// player is an error, whereas login() may create one.
Result<PlayerRecord> Service::find(std::string_view custom_id) {
  auto found = storage_->find_player(custom_id);
  if (!found) return found.error();
  if (!found.value()) return make_error(errc::player_not_found, "no player has this customId");
  return *found.value();
}

// Gathers a player's data in separate reads, so a change made in between can show in one part and
// not in another. The first read that fails fails the whole view.
Result<PlayerView> Service::player(std::string_view custom_id) {
  auto found = find(custom_id);
  if (!found) return found.error();
  PlayerView view;
  view.custom_id = found.value().custom_id;
  view.profile = profile_of(found.value());
  auto balances = storage_->balances(found.value().id);
  if (!balances) return balances.error();
  view.balances = std::move(balances.value());
  auto data = storage_->user_data(found.value().id, {});
  if (!data) return data.error();
  view.user_data = std::move(data.value());
  auto items = storage_->items(found.value().id);
  if (!items) return items.error();
  view.items = std::move(items.value());
  auto links = storage_->links(found.value().id);
  if (!links) return links.error();
  view.links = std::move(links.value());
  return view;
}

// An operator's gift. It takes no ticket, rate limit or policy, and the per-call maximum does not
// apply. The amount must still be positive, so this cannot take currency away.
Result<int32_t> Service::grant(std::string_view custom_id, std::string_view code, int64_t amount,
                               std::string_view reason) {
  Status checked = check_amount(code, amount, false);
  if (!checked) return checked.error();
  if (!is_reason(reason)) return invalid("the reason must be at most 64 printable characters");
  auto found = find(custom_id);
  if (!found) return found.error();
  const int64_t now = clock_();
  // Run before the change, because the player may not have logged in since a currency was added to
  // the config; login() makes the same call.
  Status ensured = storage_->ensure_balances(found.value().id, config_.starting_balances, now);
  if (!ensured) return ensured.error();
  BalanceChange change;
  change.player_id = found.value().id;
  change.code = std::string(code);
  change.delta = amount;
  change.now_ms = now;
  change.reason = std::string(reason);
  change.request_id = server_request_id();
  change.source = source::operator_;
  change.origin = "command line";
  auto receipt = storage_->change_balance(change);
  if (!receipt) return receipt.error();
  return receipt.value().balance;
}

// Sets one member of a JSON object kept under a user data key and leaves the rest as it is. The
// ordered JSON type keeps the members in their stored order.
Status Service::set_member(std::string_view custom_id, const std::string& key,
                           const std::string& member, std::string_view json_value) {
  using nlohmann::ordered_json;
  ordered_json value = ordered_json::parse(json_value, nullptr, false);
  if (value.is_discarded()) return invalid("the value must be JSON, such as true or \"text\"");
  if (Status s = check_key(key, config_.limits.user_data_key_bytes); !s) return s;
  auto found = find(custom_id);
  if (!found) return found.error();
  // Read, change, and write only if nobody wrote the record in between; a
  // client's write in between makes it go round again.
  for (int attempt = 0; attempt < 10; ++attempt) {
    auto stored = storage_->user_data(found.value().id, {key});
    if (!stored) return stored.error();
    const auto it = stored.value().find(key);
    // Keeps a missing record apart from an empty one; the guard compares this exact text with what
    // storage holds at the time of the write.
    const std::optional<std::string> before =
        it == stored.value().end() ? std::nullopt : std::optional<std::string>(it->second);
    // A missing record starts as an empty object. Stored text that does not parse is no object
    // either, so it is refused below and not overwritten.
    ordered_json record =
        before ? ordered_json::parse(*before, nullptr, false) : ordered_json::object();
    if (!record.is_object()) return invalid(key + " holds no JSON object");
    record[member] = value;
    const StringMap set = {
        {key, record.dump(-1, ' ', false, ordered_json::error_handler_t::replace)}};
    // Set by the guard alone, so that its refusal can be told from other failures with the same
    // error code.
    bool raced = false;
    Status written = storage_->update_user_data(
        found.value().id, set, {}, UserDataBudget{config_.limits.user_data_keys_per_player, 0},
        clock_(), [&](const StringMap& current) -> Status {
          const auto now = current.find(key);
          const std::optional<std::string> seen =
              now == current.end() ? std::nullopt : std::optional<std::string>(now->second);
          // Suppose {"a":1} was read and a client has since stored {"a":2}. The texts differ, so
          // the write is refused and the next round adds the member to {"a":2}, which keeps the
          // client's change.
          if (seen == before) return Done{};
          raced = true;
          return make_error(errc::storage_error, "the record changed meanwhile");
        });
    // Success and failures other than a race end the loop here; a race alone leads to another
    // attempt.
    if (written || !raced) return written;
  }
  return make_error(errc::storage_error, key + " keeps changing; try again");
}

Result<std::vector<LedgerEntry>> Service::history(std::string_view custom_id, size_t limit) {
  auto found = find(custom_id);
  if (!found) return found.error();
  return storage_->ledger(found.value().id, limit);
}

// The ledger audit runs in any case. With the policy asked for, each player's whole ledger is also
// read and judged by the rules in force now. Breaches are listed in the report under the player's
// customId; an error means the check itself could not be finished.
Result<CheckReport> Service::check(bool with_policy) {
  CheckReport report;
  auto audit = storage_->audit_ledger();
  if (!audit) return audit.error();
  report.ledger = std::move(audit.value());
  if (!with_policy) return report;
  auto rules = policy();
  if (!rules) return rules.error();
  auto players = storage_->players();
  if (!players) return players.error();
  for (const PlayerRecord& player : players.value()) {
    // The largest limit there is, so that the audit sees all of a player's entries.
    auto entries = storage_->ledger(player.id, std::numeric_limits<int64_t>::max());
    if (!entries) return entries.error();
    for (const std::string& breach : audit_ledger_against(*rules.value(), entries.value()))
      report.policy_breaches.push_back(player.custom_id + ": " + breach);
  }
  return report;
}

Result<std::vector<EventRecord>> Service::recent_events(size_t limit) {
  return storage_->recent_events(limit);
}

}  // namespace backend
