// The player's account on the backend as every feature sees it: the mirrors the
// backend component (services' PlayfabManager) keeps and the operations it offers.
// Features read and ask through this, so none of them needs the component itself.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "backend/player_details.h"
#include "backend/result.h"
#include "backend/types.h"
#include "engine/signal.h"
#include "shared/PlayfabTierAchievements.h"
#include "shared/PlayfabTierBlockers.h"
#include "shared/PlayfabTiers.h"
#include "shared/grant_queue.h"

namespace decant {

// The record kept as user data "playerDetails"; the backend reads and writes
// the same shape, so one definition serves both.
using PlayerDetails = backend::PlayerDetails;

// RedeemLink's answer while this device's changes are still on their way.
inline constexpr const char* progress_unsent = "progress_unsent";

class Account {
 public:
  // The live backend component, or nullptr before one is created (and after it
  // is gone): a feature reads 0 coins and level 0 then, as before the first reply.
  static Account* current;

  int32_t userCoins = 0;          // currency "CN"
  int32_t userLevel = 0;          // currency "LV", the highest unlocked level
  std::string currentServerTime;  // "yyyy-MM-ddTHH:mm:ss.fffZ" of the last login
  PlayerDetails playerDetails;
  PlayerCountryTier playerTier = PlayerCountryTier::None;
  std::string playerCountryCode;
  std::vector<PlayfabBlocker> currentBlockers;
  PlayfabTierBlockers playfabBlocker;
  std::vector<PlayfabAchievementsData> currentAchievements;
  PlayfabTierAchievements playfabAchievements;
  PlayfabTiers playfabTiers;
  // Told the balance after every coin refresh, changed or not. Coin labels connect
  // with themselves as owner, so a label that is gone is never called.
  engine::Signal<int32_t> onCurrencyUpdated;

  // Every operation returns at once; replies arrive on later frames. While the
  // player is not logged in, all but Login send nothing and change nothing.
  virtual void Login() = 0;
  virtual void GetLevel() = 0;
  virtual void GetVirtualCurrencies() = 0;
  // Coin and level changes go through a queue kept on the device: they are sent
  // when the player is logged in and sent again until the backend acknowledges
  // them, also after a restart. Each returns the change's key ("" when nothing
  // was queued); onGrantAcknowledged names it once the backend has applied it.
  virtual void AddLevel(int32_t targetLevel) = 0;
  // The highest level the player may play: what the backend confirmed plus the
  // level steps still waiting in the queue, so play goes on while the backend is
  // away. The screens read this; userLevel mirrors the backend alone.
  virtual int32_t reachedLevel() const { return userLevel; }
  virtual std::string AddVirtualCurrency(int32_t amountToAdd, std::string reason) = 0;
  virtual std::string SubtractVirtualCurrency(int32_t amountToRemove,
                                              std::string reason) = 0;
  engine::Signal<const std::string&> onGrantAcknowledged;
  // Changes not acknowledged yet; nullptr before the component is awake.
  virtual const GrantQueue* grants() const = 0;
  // The coins a purchase may spend now: the backend's balance less the
  // subtractions and purchases still on their way to it. Additions on their way do not count
  // until the backend has them.
  virtual int64_t spendable_coins() const = 0;
  // Shop items are bought on the backend: it takes the price from its title data
  // and the coins and records the item in one transaction, so a refused or lost
  // purchase leaves neither an item unpaid nor coins spent for nothing. The lock
  // strings mirror what it owns (shop_mirror.h), written only once it said so;
  // onItemsUpdated follows every change of them, at a receipt or a login's refresh.
  // `price` is what the shop shows; spendable_coins() holds it back meanwhile.
  virtual void BuyItem(std::string kind, int32_t index, int32_t price) = 0;
  virtual void GetItems() = 0;
  engine::Signal<> onItemsUpdated;
  // The backend refused the purchase (not enough coins, an unknown item); the
  // lock strings did not change.
  engine::Signal<const std::string&, int32_t> onPurchaseRefused;
  virtual void GetPlayerData() = 0;
  virtual void SavePlayerData(int32_t newlastReward, std::string newLastRewardTime,
                              std::string newLastWithdrawRequestTime, bool specialPass) = 0;
  // Another device. A new code of backend::code_kind, grouped for typing: the
  // link code another device types within minutes, or the recovery code, which
  // replaces the last one. Both progresses (level, coins) before joining the
  // account a code opens. Joining it: this device forgets its own progress and
  // lock strings (progress_mirror::forget) and refreshes every mirror from the
  // joined account. Each callback runs once, on a later frame or, logged out, at
  // once with not_logged_in. While coins, levels or a purchase still wait to
  // reach the backend the device does not join (progress_unsent): they belong to
  // the account it would leave.
  using CodeReply = std::function<void(const backend::Result<std::string>&)>;
  using PreviewReply = std::function<void(const backend::Result<backend::LinkPreview>&)>;
  using JoinReply = std::function<void(const backend::Status&)>;
  virtual void MakeCode(std::string kind, CodeReply done) = 0;
  virtual void PreviewLink(std::string code, PreviewReply done) = 0;
  virtual void RedeemLink(std::string code, JoinReply done) = 0;
  virtual void GetTitleData() = 0;
  virtual void GetCurrentTime() = 0;
  virtual bool logged_in() const = 0;

 protected:
  Account() = default;
  ~Account() = default;
  Account(const Account&) = delete;
  Account& operator=(const Account&) = delete;
};

// The level the current account has reached (reachedLevel()); 0 without one.
int32_t account_level();
// The player's country tier; None without an account.
PlayerCountryTier account_tier();
// The server time of the last login; empty without an account.
std::string account_server_time();

}  // namespace decant
