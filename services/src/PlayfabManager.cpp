// The backend component: login, the level and coin currencies, the player
// record, the tier tables of the title data and the server time.
#include "services/PlayfabManager.h"

#include <algorithm>
#include <limits>
#include <nlohmann/json.hpp>
#include <utility>

#include "backend/tier_tables.h"
#include "backend/time_format.h"
#include "engine/log.h"
#include "engine/object.h"
#include "engine/platform/device_identity.h"
#include "engine/platform/platform.h"
#include "engine/runtime.h"
#include "services/coin_milestones.h"
#include "shared/CountryCodes.h"
#include "shared/backend_client_factory.h"
#include "shared/pref_keys.h"
#include "shared/progress_mirror.h"
#include "shared/shop_mirror.h"

namespace decant {

namespace {

constexpr const char* coins_code = "CN";
constexpr const char* level_code = "LV";
// A lost balance read is read again this soon: the coin label must not show an old
// balance for long.
constexpr double kRereadSeconds = 0.25;
// How often the device's progress record is compared with the one last sent.
constexpr double progress_look_seconds = 5;

}  // namespace

PlayfabManager* PlayfabManager::instance = nullptr;

// The int is never read; only its lifetime counts. Reply callbacks hold a weak reference to it and
// stop once the component has let go of it.
PlayfabManager::PlayfabManager() : alive_(std::make_shared<int>(0)) {}

PlayfabManager::~PlayfabManager() {
  if (instance == this) instance = nullptr;
  if (Account::current == this) Account::current = nullptr;
}

void PlayfabManager::awake() {
  if (instance && instance != this) {
    duplicate_ = true;
    alive_.reset();
    object().destroy();
    return;
  }
  instance = this;
  Account::current = this;
  grants_ = std::make_unique<GrantQueue>(engine::platform().prefs);
  grants_->acknowledged.connect(
      [this](const GrantQueue::Entry& entry, const backend::CurrencyReceipt& receipt) {
        if (entry.subtract && entry.change.code == coins_code)
          spent_unread_.emplace_back(refreshes_sent_ + 1, entry.change.amount);
        if (entry.change.code == level_code) {
          // The step leaves the queue now, before the refresh brings the mirror up:
          // the receipt's balance keeps the reached level from dipping meanwhile.
          remember_level(receipt.balance);
          OnSuccessTransferLevel(0);
        } else {
          OnGrantVirtualCurrencySuccess(0);
        }
        onGrantAcknowledged(entry.change.idempotency_key);
        send_grants();  // the next change of that currency waited for this one
      });
  // A refusal is final and logged by the queue; the mirrors never moved, since
  // only refreshes move them.
}

void PlayfabManager::update() {
  grant_clock_ += time().unscaled_delta_time + time().slept;
  if (login_wanted_ && grant_clock_ >= next_login_at_ && !logged_in()) Login();
  if (reread_balances_at_ > 0 && grant_clock_ >= reread_balances_at_ && logged_in()) {
    reread_balances_at_ = 0;
    GetLevel();
    GetVirtualCurrencies();
  }
  send_grants();
  if (grant_clock_ >= next_progress_look_) {
    next_progress_look_ = grant_clock_ + progress_look_seconds;
    SaveProgress();
  }
  // The retries and looks fall due on this clock; replies wake the game themselves.
  double next = next_progress_look_;
  if (login_wanted_ && !logged_in()) next = std::min(next, next_login_at_);
  if (reread_balances_at_ > 0 && logged_in()) next = std::min(next, reread_balances_at_);
  if (grants_ && logged_in())
    for (const GrantQueue::Entry& e : grants_->entries())
      if (!e.in_flight && e.next_try > grant_clock_) next = std::min(next, e.next_try);
  if (next < std::numeric_limits<double>::infinity())
    runtime().request_frame_in(next - grant_clock_);
}

int64_t PlayfabManager::spendable_coins() const {
  int64_t spendable = userCoins;
  if (grants_)
    for (const GrantQueue::Entry& e : grants_->entries())
      if (e.subtract && e.change.code == coins_code) spendable -= e.change.amount;
  for (const auto& spent : spent_unread_) spendable -= spent.second;
  for (const auto& purchase : purchases_out_) spendable -= purchase.second;
  return spendable;
}

void PlayfabManager::send_grants() {
  if (grants_ && !grants_->empty() && logged_in()) grants_->pump(*client(), grant_clock_);
}

void PlayfabManager::on_destroy() {
  alive_.reset();
  if (instance == this) instance = nullptr;
  if (Account::current == this) Account::current = nullptr;
}

// An explicitly set client wins. Otherwise the game's client is looked up on each call, so a null
// result can turn into a client later without any change here.
backend::Client* PlayfabManager::client() const {
  if (duplicate_) return nullptr;
  return client_ ? client_ : game_backend();
}

// True implies that client() is not null, which is why the request methods use client() without a
// check of their own right after this guard.
bool PlayfabManager::logged_in() const {
  const backend::Client* c = client();
  return c && c->logged_in();
}

// Wraps a pair of handlers as one backend callback. The handlers capture a raw this, so the token
// must be tested before either runs, and it must be captured weakly: a shared copy would keep it
// from ever expiring. Test and call are separate steps, so replies have to arrive on the thread
// that destroys the component.
template <class T, class OnOk, class OnFail>
backend::Reply<T> PlayfabManager::reply(OnOk on_ok, OnFail on_fail) {
  std::weak_ptr<int> alive = alive_;
  return
      [alive, on_ok = std::move(on_ok), on_fail = std::move(on_fail)](backend::Result<T> result) {
        if (alive.expired()) return;
        if (result.ok())
          on_ok(result.value());
        else
          on_fail(result.error());
      };
}

// For requests whose failure needs nothing but a log line; the mirrored values then stay as they
// were.
template <class T, class OnOk>
backend::Reply<T> PlayfabManager::reply(OnOk on_ok) {
  return reply<T>(std::move(on_ok), [this](const backend::Error& e) { OnError(e); });
}

// --- Login -------------------------------------------------------------------

void PlayfabManager::Login() {
  backend::Client* c = client();
  if (!c) {
    engine::log::error("No backend client is installed; cannot log in");
    return;
  }
  login_wanted_ = true;
  // Asked again from update() until it succeeds, however this one ends (a reply
  // that never comes included), so what waits in the queue reaches the backend
  // once it answers again; the pauses grow while it does not.
  login_retry_delay_ = std::clamp(login_retry_delay_ * 2, 2.0, 30.0);
  next_login_at_ = grant_clock_ + login_retry_delay_;
  c->login(engine::platform().device.device_id(), true,
           reply<backend::LoginReply>([this](const backend::LoginReply& r) {
             login_retry_delay_ = 0;
             OnSuccess(r);
           }));
}

void PlayfabManager::OnSuccess(const backend::LoginReply& result) {
  engine::log::info(result.created ? "Logged in to the backend with a new account"
                                   : "Logged in to the backend");
  GetCountry(result);
  // Independent refreshes; each reply is handled whenever it comes.
  GetLevel();
  GetVirtualCurrencies();
  GetPlayerData();
  GetTitleData();
  GetCurrentTime();
  GetItems();
  progress_sent_.clear();  // the account may have moved on elsewhere: send and hear it
  SaveProgress();
  // What waited while the backend could not be reached, or while the ticket it was
  // sent with had expired, goes now.
  if (grants_) grants_->retry_now();
  send_grants();
}

void PlayfabManager::GetCountry(const backend::LoginReply& result) {
  const auto& locations = result.profile.locations;
  // Without a usable first location the country code already held is kept.
  if (locations.empty() || locations.front().country_code.empty()) return;
  playerCountryCode = locations.front().country_code;
}

// --- Level -------------------------------------------------------------------

void PlayfabManager::GetLevel() {
  if (!logged_in()) return;
  client()->get_inventory(reply<backend::Balances>(
      [this](const backend::Balances& b) { OnGetUserInventorySuccessLevel(b); },
      [this](const backend::Error& e) { balances_unread(e); }));
}

void PlayfabManager::balances_unread(const backend::Error& error) {
  OnError(error);
  if (backend::is_retryable(error.code) && reread_balances_at_ == 0)
    reread_balances_at_ = grant_clock_ + kRereadSeconds;
}

void PlayfabManager::OnGetUserInventorySuccessLevel(const backend::Balances& result) {
  auto it = result.find(level_code);
  if (it == result.end()) return;
  userLevel = it->second;
  // What the backend says wins, also below what was kept (another device, a reset).
  engine::platform().prefs.set_int(keys::confirmedLevel, userLevel);
}

void PlayfabManager::remember_level(int32_t level) {
  auto& prefs = engine::platform().prefs;
  if (level > prefs.get_int(keys::confirmedLevel, 0)) prefs.set_int(keys::confirmedLevel, level);
}

int32_t PlayfabManager::reachedLevel() const {
  const int64_t confirmed = std::max<int64_t>(
      userLevel, duplicate_ ? 0 : engine::platform().prefs.get_int(keys::confirmedLevel, 0));
  const int64_t queued = grants_ ? grants_->pending(level_code) : 0;
  return static_cast<int32_t>(
      std::min<int64_t>(confirmed + queued, std::numeric_limits<int32_t>::max()));
}

void PlayfabManager::AddLevel(int32_t targetLevel) {
  if (!grants_) return;
  // Steps already queued count as taken, so a level won while offline is not
  // asked for twice; the backend takes a level one step at a time.
  const int64_t reached = reachedLevel();
  const int64_t step = int64_t(targetLevel) - reached;
  if (step <= 0) return;
  if (step > 1000) {
    engine::log::error("AddLevel: target level is out of range");
    return;
  }
  for (int64_t i = 0; i < step; ++i) grants_->add(level_code, 1, false, "level_complete");
  send_grants();
}

void PlayfabManager::OnSuccessTransferLevel(int32_t) {
  GetLevel();
}

// --- Coins -------------------------------------------------------------------

void PlayfabManager::GetVirtualCurrencies() {
  if (!logged_in()) return;
  const uint64_t sent = ++refreshes_sent_;
  client()->get_inventory(reply<backend::Balances>(
      [this, sent](const backend::Balances& b) {
        // Payments acknowledged before this read was sent are in its balance now.
        std::erase_if(spent_unread_, [sent](const auto& spent) { return spent.first <= sent; });
        OnGetUserInventorySuccess(b);
      },
      [this](const backend::Error& e) { balances_unread(e); }));
}

void PlayfabManager::OnGetUserInventorySuccess(const backend::Balances& result) {
  if (auto it = result.find(coins_code); it != result.end()) userCoins = it->second;
  // Labels and milestones hear every refresh, also one that changed nothing.
  onCurrencyUpdated.emit(userCoins);
  report_coin_milestones(userCoins);
}

std::string PlayfabManager::AddVirtualCurrency(int32_t amountToAdd, std::string reason) {
  if (!grants_ || amountToAdd <= 0) return {};
  std::string key = grants_->add(coins_code, amountToAdd, false, std::move(reason));
  send_grants();
  return key;
}

std::string PlayfabManager::SubtractVirtualCurrency(int32_t amountToRemove, std::string reason) {
  if (!grants_ || amountToRemove <= 0) return {};
  std::string key = grants_->add(coins_code, amountToRemove, true, std::move(reason));
  send_grants();
  return key;
}

// The balance in the reply is not copied: the mirror changes only through the
// refresh, so every reader sees values of one inventory read.
void PlayfabManager::OnGrantVirtualCurrencySuccess(int32_t) {
  GetVirtualCurrencies();
}

// --- Shop items ------------------------------------------------------------------

void PlayfabManager::BuyItem(std::string kind, int32_t index, int32_t price) {
  if (!logged_in()) {
    engine::log::warning("shop: not logged in to the backend; " + kind + " " +
                         std::to_string(index) + " is not bought");
    onPurchaseRefused.emit(kind, index);
    return;
  }
  // One key for the purchase's whole life: a copy the backend already applied
  // is answered again instead of paid twice.
  backend::PurchaseRequest request{std::move(kind), index, engine::make_random_device_id()};
  const std::string bought_kind = request.kind, key = request.idempotency_key;
  purchases_out_.emplace_back(key, std::max(price, 0));
  auto answered = [this, key] {
    std::erase_if(purchases_out_, [&](const auto& out) { return out.first == key; });
  };
  client()->purchase_once(
      std::move(request),
      reply<backend::PurchaseReceipt>(
          [this, answered](const backend::PurchaseReceipt& receipt) {
            answered();
            // Until the refresh below shows it, the payment still counts against the coins.
            spent_unread_.emplace_back(refreshes_sent_ + 1, int32_t(receipt.item.price));
            engine::log::info("shop: bought " + receipt.item.kind + " " +
                              std::to_string(receipt.item.index) +
                              (receipt.replayed ? " (answered again)" : ""));
            mirror_owned_items(engine::platform().prefs, {receipt.item});
            onItemsUpdated.emit();
            GetVirtualCurrencies();
          },
          [this, answered, kind = bought_kind, index](const backend::Error& e) {
            answered();
            // Lost or refused, the backend holds the truth: the next login's
            // refresh shows the item if this purchase went through after all.
            engine::log::warning("shop: " + kind + " " + std::to_string(index) +
                                 " is not bought: " + e.message + " (" + e.code + ")");
            onPurchaseRefused.emit(kind, index);
            GetVirtualCurrencies();
          }));
}

void PlayfabManager::GetItems() {
  if (!logged_in()) return;
  client()->get_items(
      reply<std::vector<backend::OwnedItem>>([this](const std::vector<backend::OwnedItem>& items) {
        mirror_owned_items(engine::platform().prefs, items);
        onItemsUpdated.emit();
      }));
}

// --- Progress record -------------------------------------------------------------

void PlayfabManager::SaveProgress() {
  if (!logged_in() || progress_out_) return;
  auto& prefs = engine::platform().prefs;
  const auto now = [] {
    return int64_t(engine::platform().clock.utc_now().time_since_epoch().count());
  };
  const std::string record = progress_mirror::local_record(prefs, now()).dump();
  if (record == progress_sent_) return;
  progress_out_ = true;
  client()->save_progress(
      record, reply<backend::ProgressRecord>(
                  [this, now](const backend::ProgressRecord& merged) {
                    progress_out_ = false;
                    const nlohmann::json account =
                        nlohmann::json::parse(merged.json, nullptr, false);
                    if (!account.is_object()) {
                      engine::log::warning("progress: the backend sent no record");
                      return;
                    }
                    auto& prefs = engine::platform().prefs;
                    progress_mirror::apply(prefs, account, now());
                    progress_sent_ = progress_mirror::local_record(prefs, now()).dump();
                  },
                  [this](const backend::Error& e) {
                    // Kept in the preferences; the next look sends it again.
                    progress_out_ = false;
                    engine::log::warning("progress: not saved to the account: " + e.message + " (" +
                                         e.code + ")");
                  }));
}

// --- Another device ----------------------------------------------------------------

namespace {
// A reply for a caller who is told once, also when this component is gone by
// then (the caller guards its own lifetime).
template <class T, class Done>
backend::Reply<T> told(Done done) {
  return [done = std::move(done)](backend::Result<T> result) {
    if (done) done(result);
  };
}
backend::Error logged_out() {
  return backend::Error{backend::errc::not_logged_in, "not logged in to the backend"};
}
}  // namespace

void PlayfabManager::MakeCode(std::string kind, CodeReply done) {
  if (!logged_in()) return done(logged_out());
  client()->make_code(std::move(kind), told<std::string>(std::move(done)));
}

void PlayfabManager::PreviewLink(std::string code, PreviewReply done) {
  if (!logged_in()) return done(logged_out());
  client()->preview_link(std::move(code), told<backend::LinkPreview>(std::move(done)));
}

void PlayfabManager::RedeemLink(std::string code, JoinReply done) {
  if (!logged_in()) return done(logged_out());
  if ((grants_ && !grants_->empty()) || !purchases_out_.empty() || progress_out_)
    return done(backend::Error{progress_unsent, "changes are still on their way to the backend"});
  std::weak_ptr<int> alive = alive_;
  client()->redeem_link(
      std::move(code),
      [this, alive, done = std::move(done)](backend::Result<backend::LoginReply> joined) {
        if (!alive.expired() && joined) {
          engine::log::info("This device joined another account");
          // Nothing of the account left behind may be merged into the joined one.
          progress_mirror::forget(engine::platform().prefs);
          userCoins = 0;
          userLevel = 0;
          spent_unread_.clear();
          OnSuccess(joined.value());
        }
        if (done) done(joined ? backend::Status(backend::Done{}) : backend::Status(joined.error()));
      });
}

// --- Player record -------------------------------------------------------------

void PlayfabManager::GetPlayerData() {
  if (!logged_in()) return;
  client()->get_user_data(
      {}, reply<backend::StringMap>([this](const backend::StringMap& d) { OnDataReceived(d); }));
}

void PlayfabManager::OnDataReceived(const backend::StringMap& result) {
  auto it = result.find(backend::player_details_key);
  if (it == result.end()) {
    // No record yet, so one with default values is stored. Its success handler reads the data
    // again, and that pass finds the key and fills playerDetails.
    SavePlayerData(0, "", "", false);
    return;
  }
  auto parsed = backend::parse_player_details(it->second);
  if (!parsed) {
    // Writing the defaults over it would lose the player's record for good.
    engine::log::error("The stored player record cannot be read: " + parsed.error().message);
    return;
  }
  playerDetails = std::move(parsed.value());
}

// Sends the record as a whole: a caller changing one field must pass the current values of the
// other three. The local copy changes at once, before the backend has answered.
void PlayfabManager::SavePlayerData(int32_t newlastReward, std::string newLastRewardTime,
                                    std::string newLastWithdrawRequestTime, bool specialPass) {
  if (!logged_in()) return;
  playerDetails.lastReward = newlastReward;
  playerDetails.lastRewardTime = std::move(newLastRewardTime);
  playerDetails.lastWithdrawRequestTime = std::move(newLastWithdrawRequestTime);
  playerDetails.specialPass = specialPass;
  client()->update_user_data({{backend::player_details_key, backend::to_json(playerDetails)}},
                             reply<backend::Done>([this](const backend::Done&) { OnDataSend(); }));
}

void PlayfabManager::OnDataSend() {
  GetPlayerData();
}

// --- Title data ----------------------------------------------------------------

void PlayfabManager::GetTitleData() {
  if (!logged_in()) return;
  client()->get_title_data({}, reply<backend::StringMap>([this](const backend::StringMap& d) {
                             OnTitleDataReceived(d);
                           }));
}

void PlayfabManager::OnTitleDataReceived(const backend::StringMap& result) {
  if (result.empty()) return;
  // In this order, so the lists of one reply use the tier of the same reply. An
  // entry that cannot be read ends the handling there; earlier steps stay.
  if (auto it = result.find(backend::tiers_key); it != result.end()) {
    auto tiers = PlayfabTiers::from_json(it->second);
    if (!tiers) {
      engine::log::error("Title data \"Tiers\" cannot be read: " + tiers.error().message);
      return;
    }
    // Replaced only after a successful parse, so an unreadable entry leaves the previous table and
    // tier in use.
    playfabTiers = std::move(tiers.value());
    playerTier = CountryCodes::GetPlayerTier(playfabTiers, playerCountryCode);
  }
  if (auto it = result.find(backend::tier_blockers_key); it != result.end()) {
    auto blockers = PlayfabTierBlockers::from_json(it->second);
    if (!blockers) {
      engine::log::error("Title data \"TierBlockers\" cannot be read: " + blockers.error().message);
      // A tier set just above stays in force here, while the blocker and achievement lists remain
      // those of an earlier reply.
      return;
    }
    playfabBlocker = std::move(blockers.value());
    // A playerTier of None selects the tier 3 list.
    currentBlockers = playfabBlocker.blockers_of(playerTier);
  }
  if (auto it = result.find(backend::tier_achievements_key); it != result.end()) {
    auto achievements = PlayfabTierAchievements::from_json(it->second);
    if (!achievements) {
      engine::log::error("Title data \"TierAchievements\" cannot be read: " +
                         achievements.error().message);
      return;
    }
    playfabAchievements = std::move(achievements.value());
    currentAchievements = playfabAchievements.achievements_of(playerTier);
  }
  engine::log::info("Title data received");
}

// --- Server time -----------------------------------------------------------------

void PlayfabManager::GetCurrentTime() {
  if (!logged_in()) return;
  // Passes its own failure handler, so that the log names the time request and includes the error
  // code.
  client()->get_server_time(
      reply<backend::ServerTime>([this](const backend::ServerTime& t) { OnGetTimeSuccess(t); },
                                 [this](const backend::Error& e) { LogFailure(e); }));
}

void PlayfabManager::OnGetTimeSuccess(const backend::ServerTime& result) {
  // A text snapshot of the moment of the reply; it does not advance until the next successful
  // request.
  currentServerTime = backend::format_server_time(result.unix_ms);
}

void PlayfabManager::LogFailure(const backend::Error& error) {
  engine::log::error("There was a problem getting the time. Error: " + error.message + " (" +
                     error.code + ")");
}

void PlayfabManager::OnError(const backend::Error& error) {
  engine::log::error(error.message);
}

// --- Diagnostics -------------------------------------------------------------------

nlohmann::json PlayfabManager::mirrors() const {
  nlohmann::json blockers = nlohmann::json::array();
  for (const auto& b : currentBlockers)
    blockers.push_back({{"levelToBlock", b.levelToBlock}, {"coinNeed", b.coinNeed}});
  nlohmann::json achievements = nlohmann::json::array();
  for (const auto& a : currentAchievements)
    achievements.push_back(
        {{"Achievement", a.Achievement}, {"coinNeed", a.coinNeed}, {"levelNeed", a.levelNeed}});
  nlohmann::json out;
  out["loggedIn"] = logged_in();
  out["userCoins"] = userCoins;
  out["userLevel"] = userLevel;
  out["reachedLevel"] = reachedLevel();
  out["currentServerTime"] = currentServerTime;
  out["playerDetails"] = nlohmann::json::parse(backend::to_json(playerDetails));
  out["playerTier"] = static_cast<int32_t>(playerTier);
  out["playerCountryCode"] = playerCountryCode;
  out["currentBlockers"] = std::move(blockers);
  out["currentAchievements"] = std::move(achievements);
  return out;
}

}  // namespace decant
