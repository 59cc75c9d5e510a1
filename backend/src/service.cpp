// The service core's rules: who may call, what amounts and sizes are allowed,
// and which checks run before storage is touched.
#include "backend/service.h"

#include <chrono>
#include <limits>

#include "backend/tickets.h"
#include "backend/tier_tables.h"

namespace backend {

// This is wall time, so it follows changes to the system clock and can step backwards.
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
  // Accepts bytes 0x21 to 0x7e. Reading them as unsigned puts UTF-8 bytes at 0x80 and above, where
  // the second test refuses them. NUL fails the first test, so identifiers need no separate
  // has_nul check.
  for (unsigned char c : text)
    if (c <= ' ' || c >= 0x7f) return false;
  return !text.empty();
}

// Text columns hold no NUL byte in PostgreSQL, so no store accepts one.
bool has_nul(std::string_view text) {
  return text.find('\0') != std::string_view::npos;
}

// An empty country code means no location is known, and the list then stays empty instead of
// holding a blank entry.
Profile profile_of(const PlayerRecord& record) {
  Profile profile;
  profile.player_id = std::to_string(record.id);
  profile.created_ms = record.created_ms;
  if (!record.country_code.empty())
    profile.locations.push_back(Location{record.country_code, record.location_ms});
  return profile;
}

}  // namespace

// The service owns the storage and the resolver. The resolver may be null, which login checks for,
// but storage and clock are used without a check and must be set.
Service::Service(std::unique_ptr<Storage> storage, ServiceConfig config,
                 std::unique_ptr<CountryResolver> country, Clock clock)
    : storage_(std::move(storage)),
      config_(std::move(config)),
      country_(std::move(country)),
      clock_(std::move(clock)) {}

Service::~Service() = default;

Result<Login> Service::login(std::string_view custom_id, bool create) {
  return login(custom_id, create, ClientOrigin{});
}

// Finds or creates the player, updates the location, then issues a ticket. Each storage step is a
// separate call, so a failure late in the sequence leaves a newly created account in place, and a
// retry finds it as an existing player.
Result<Login> Service::login(std::string_view custom_id, bool create, const ClientOrigin& origin) {
  if (!is_plain_identifier(custom_id))
    return invalid("customId must be visible ASCII characters without spaces");
  if (custom_id.size() > config_.limits.custom_id_bytes)
    return too_large("customId is longer than " + std::to_string(config_.limits.custom_id_bytes) +
                     " bytes");
  // One reading of the clock serves the whole login, so creation time, location time and ticket
  // expiry all count from the same moment.
  const int64_t now = clock_();
  auto found = storage_->find_player(custom_id);
  if (!found) return found.error();
  Login login;
  PlayerRecord player;
  if (found.value()) {
    player = *found.value();
    // An existing player is checked against the configured currencies at every login. A new one
    // gets the same starting balances through create_player.
    Status status = storage_->ensure_balances(player.id, config_.starting_balances);
    if (!status) return status.error();
  } else {
    if (!create) return make_error(errc::account_not_found, "no account has this customId");
    auto made = storage_->create_player(custom_id, now, config_.starting_balances);
    if (!made) return made.error();
    player = made.value().player;
    // The flag comes from storage and is not assumed true, because another login with the same
    // customId can run between the lookup and the create.
    login.created = made.value().created;
  }
  // With no resolver, or no country for this origin, the location already stored is kept. On a
  // match the local record is updated too, so the returned profile shows the new country without a
  // second read.
  if (country_) {
    if (auto code = country_->country_of(origin)) {
      Status status = storage_->set_location(player.id, *code, now);
      if (!status) return status.error();
      player.country_code = *code;
      player.location_ms = now;
    }
  }
  auto ticket = new_ticket();
  if (!ticket) return make_error(errc::internal, "no randomness for a ticket");
  login.ticket_expires_ms = now + config_.ticket_lifetime_ms;
  // Storage receives only the hash; the ticket itself goes back to the caller. It must be stored
  // before login returns, or the player would hold a ticket that authenticate cannot find.
  Status stored =
      storage_->put_ticket(ticket_hash(*ticket), player.id, login.ticket_expires_ms, now);
  if (!stored) return stored.error();
  login.ticket = std::move(*ticket);
  login.profile = profile_of(player);
  return login;
}

// Turns a ticket into a player id, first from the in-memory map and then from storage. Malformed,
// unknown and expired tickets share one error, so the caller cannot tell which it was. A storage
// failure is passed on as its own error.
Result<int64_t> Service::authenticate(std::string_view ticket) {
  const Error refused =
      make_error(errc::invalid_ticket, "the ticket is missing, unknown or expired");
  // Text of the wrong shape is turned away before any hashing or lookup.
  if (!is_ticket_shaped(ticket)) return refused;
  const std::string hash = ticket_hash(ticket);
  const int64_t now = clock_();
  {
    // The lock covers only the map and is released before storage is asked, so a slow lookup does
    // not hold up other requests. Two threads may both miss and look up the same ticket; the
    // second just writes the entry again.
    std::lock_guard lock(tickets_mutex_);
    auto it = known_tickets_.find(hash);
    if (it != known_tickets_.end()) {
      // The expiry moment itself is already too late: a ticket expiring at 5000 works at 4999 and
      // is refused at 5000.
      if (it->second.expires_ms > now) return it->second.player_id;
      known_tickets_.erase(it);
      return refused;
    }
  }
  auto found = storage_->find_ticket(hash, now);
  if (!found) return found.error();
  if (!found.value()) return refused;
  std::lock_guard lock(tickets_mutex_);
  // Expired entries leave the map only when their ticket is presented again, so this cap bounds
  // its memory. Clearing it loses nothing but speed, as the next use of each ticket reads storage
  // again. The test comes before the insert, so the map holds at most 100,000 entries.
  if (known_tickets_.size() >= 100'000) known_tickets_.clear();
  known_tickets_[hash] = KnownTicket{found.value()->player_id, found.value()->expires_ms};
  return found.value()->player_id;
}

Result<Balances> Service::inventory(std::string_view ticket) {
  auto player = authenticate(ticket);
  if (!player) return player.error();
  return storage_->balances(player.value());
}

// A currency exists if it has an entry in starting_balances, even one of zero. The limited flag
// turns on the per-call cap, which change uses and grant does not.
Status Service::check_amount(std::string_view code, int64_t amount, bool limited) const {
  if (!config_.starting_balances.contains(std::string(code)))
    return make_error(errc::unknown_currency, "unknown currency code");
  // Callers give a size and never a direction. Refusing zero and negatives keeps a negative add
  // from working as a subtraction.
  if (amount <= 0) return make_error(errc::invalid_amount, "the amount must be positive");
  if (limited && amount > config_.max_amount_per_call)
    return make_error(errc::invalid_amount, "the amount is above the limit of " +
                                                std::to_string(config_.max_amount_per_call));
  // Applies even when the per-call cap is off: 2147483647 passes and 2147483648 does not. The
  // clamped INT64_MAX from parse_currency_request also ends here at the latest.
  if (amount > std::numeric_limits<int32_t>::max())
    return make_error(errc::invalid_amount, "the amount does not fit a balance");
  return Done{};
}

Result<int32_t> Service::change(std::string_view ticket, std::string_view code, int64_t amount,
                                int sign) {
  auto player = authenticate(ticket);
  if (!player) return player.error();
  Status checked = check_amount(code, amount, true);
  if (!checked) return checked.error();
  // An amount of 50 with sign -1 is sent as -50. The product cannot overflow, since check_amount
  // has limited the amount to the int32 range.
  return storage_->change_balance(player.value(), code, sign * amount, clock_());
}

Result<int32_t> Service::add_currency(std::string_view ticket, std::string_view code,
                                      int64_t amount) {
  return change(ticket, code, amount, +1);
}

Result<int32_t> Service::subtract_currency(std::string_view ticket, std::string_view code,
                                           int64_t amount) {
  return change(ticket, code, amount, -1);
}

// The key length limit is a parameter because user data and title data have different ones. An
// empty list passes.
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

// All checks finish before the single storage call, so one bad entry means that nothing from the
// update is written.
Status Service::update_user_data(std::string_view ticket, const StringMap& set,
                                 const std::vector<std::string>& remove) {
  auto player = authenticate(ticket);
  if (!player) return player.error();
  const Limits& limits = config_.limits;
  if (set.empty() && remove.empty()) return invalid("nothing to write or remove");
  if (set.size() + remove.size() > limits.user_data_entries_per_update)
    return too_large("too many entries in one update (at most " +
                     std::to_string(limits.user_data_entries_per_update) + ")");
  // Keys to remove and keys to write are gathered in one list so that both go through check_key
  // below.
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
  }
  // The limit on keys per player is handed to storage because it depends on what the player
  // already has stored, which is not known here.
  return storage_->update_user_data(player.value(), set, remove, limits.user_data_keys_per_player,
                                    clock_());
}

// The ticket only gates access; the player id is not used, as title data does not belong to a
// player.
Result<StringMap> Service::title_data(std::string_view ticket,
                                      const std::vector<std::string>& keys) {
  auto player = authenticate(ticket);
  if (!player) return player.error();
  return title_data_all(keys);
}

// Does no ticket check of its own; title_data puts one in front of it.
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

// The time sent by the client is checked for size and NUL but not parsed. Storage gets the
// server's own time beside it.
Status Service::record_event(std::string_view ticket, const EventInput& event) {
  auto player = authenticate(ticket);
  if (!player) return player.error();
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
  return storage_->add_event(player.value(), event, clock_());
}

// Only the three tier keys have a required form; a value under another key is accepted as it is.
// The parsed tables are thrown away, since only the error matters here.
Status validate_title_entry(std::string_view key, std::string_view value) {
  Status ok = Done{};
  auto check = [&](auto parsed) {
    if (!parsed) ok = parsed.error();
  };
  if (key == tiers_key) check(parse_tier_countries(value));
  if (key == tier_blockers_key) check(parse_tier_blockers(value));
  if (key == tier_achievements_key) check(parse_tier_achievements(value));
  return ok;
}

Status Service::set_title_data(std::string_view key, std::string_view value) {
  Status checked = check_key(key, config_.limits.title_data_key_bytes);
  if (!checked) return checked;
  if (value.size() > config_.limits.title_data_value_bytes)
    return too_large("the value is longer than " +
                     std::to_string(config_.limits.title_data_value_bytes) + " bytes");
  if (has_nul(value)) return invalid("the value holds a NUL character");
  // The form is checked after the size, so the tier parsers see only text within the limit.
  Status shaped = validate_title_entry(key, value);
  if (!shaped) return shaped;
  return storage_->set_title_data(key, value, clock_());
}

// Every entry is checked before storage is called, so one malformed value stops the whole seed.
// The error keeps its code and gains the key in front, to show which entry failed.
Result<bool> Service::seed_title_data(const StringMap& entries) {
  for (const auto& [key, value] : entries) {
    Status shaped = validate_title_entry(key, value);
    if (!shaped)
      return make_error(shaped.error().code.c_str(), key + ": " + shaped.error().message);
  }
  return storage_->seed_title_data(entries, clock_());
}

// Looks a player up by customId without a ticket and never creates one. Record, balances and data
// are separate reads, so a change made between them may show in one and not in another.
Result<PlayerView> Service::player(std::string_view custom_id) {
  auto found = storage_->find_player(custom_id);
  if (!found) return found.error();
  if (!found.value()) return make_error(errc::player_not_found, "no player has this customId");
  PlayerView view;
  view.custom_id = found.value()->custom_id;
  view.profile = profile_of(*found.value());
  auto balances = storage_->balances(found.value()->id);
  if (!balances) return balances.error();
  view.balances = std::move(balances.value());
  auto data = storage_->user_data(found.value()->id, {});
  if (!data) return data.error();
  view.user_data = std::move(data.value());
  return view;
}

// Adds currency by customId without the per-call cap: if that cap is 1000, add_currency refuses
// 5000 and this accepts it. The amount must still be positive, so a grant cannot take currency
// away.
Result<int32_t> Service::grant(std::string_view custom_id, std::string_view code, int64_t amount) {
  Status checked = check_amount(code, amount, false);
  if (!checked) return checked.error();
  auto found = storage_->find_player(custom_id);
  if (!found) return found.error();
  if (!found.value()) return make_error(errc::player_not_found, "no player has this customId");
  // The player may not have logged in since a currency was added to the configuration, so balances
  // are ensured before the change, as login does.
  Status ensured = storage_->ensure_balances(found.value()->id, config_.starting_balances);
  if (!ensured) return ensured.error();
  return storage_->change_balance(found.value()->id, code, amount, clock_());
}

Result<std::vector<EventRecord>> Service::recent_events(size_t limit) {
  return storage_->recent_events(limit);
}

}  // namespace backend
