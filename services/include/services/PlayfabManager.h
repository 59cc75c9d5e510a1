// The game's one link to the backend for the player's account: logs in with the
// device identifier and mirrors the level, coins, player record, tier tables and
// server time for every screen to read. Coins and level change only through it.
#pragma once

#include <cstdint>
#include <memory>
#include <nlohmann/json_fwd.hpp>
#include <string>
#include <utility>
#include <vector>

#include "backend/client.h"
#include "backend/player_details.h"
#include "engine/component.h"
#include "services/PlayfabTierAchievements.h"
#include "services/PlayfabTierBlockers.h"
#include "services/PlayfabTiers.h"
#include "services/currency_callbacks.h"
#include "services/grant_queue.h"

namespace decant {

// The record kept as user data "playerDetails"; the backend reads and writes
// the same shape, so one definition serves both.
using PlayerDetails = backend::PlayerDetails;

class PlayfabManager : public engine::Component {
 public:
  static PlayfabManager* instance;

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
  CurrencyCallbacks onCurrencyUpdated;  // told the balance after every coin refresh

  PlayfabManager();
  ~PlayfabManager() override;

  // Every operation returns at once; replies arrive on later frames. While the
  // player is not logged in, all but Login send nothing and change nothing.
  void Login();
  void GetLevel();
  void GetVirtualCurrencies();
  // Coin and level changes go through a queue kept on the device: they are sent
  // when the player is logged in and sent again until the backend acknowledges
  // them, also after a restart. Each returns the change's key ("" when nothing
  // was queued); onGrantAcknowledged names it once the backend has applied it.
  void AddLevel(int32_t targetLevel);
  std::string AddVirtualCurrency(int32_t amountToAdd, std::string reason = {});
  std::string SubtractVirtualCurrency(int32_t amountToRemove, std::string reason = {});
  engine::Signal<const std::string&> onGrantAcknowledged;
  // Changes not acknowledged yet; nullptr before awake.
  const GrantQueue* grants() const { return grants_.get(); }
  // The coins a purchase may spend now: the backend's balance less the
  // subtractions still on their way to it. Additions on their way do not count
  // until the backend has them.
  int64_t spendable_coins() const;
  void GetPlayerData();
  void SavePlayerData(int32_t newlastReward, std::string newLastRewardTime,
                      std::string newLastWithdrawRequestTime, bool specialPass);
  void GetTitleData();
  void GetCurrentTime();

  // The client to talk through; nullptr (the default) means the game's client,
  // game_backend(), as it stands at each call.
  void use_client(backend::Client* client) { client_ = client; }
  bool logged_in() const;

  // The mirrors as one JSON object, for the headless driver's dump.
  nlohmann::json mirrors() const;

  void awake() override;
  void update() override;
  void on_destroy() override;

 private:
  void OnSuccess(const backend::LoginReply& result);
  void GetCountry(const backend::LoginReply& result);
  void OnGetUserInventorySuccessLevel(const backend::Balances& result);
  void OnSuccessTransferLevel(int32_t balance);
  void OnGetUserInventorySuccess(const backend::Balances& result);
  void OnGrantVirtualCurrencySuccess(int32_t balance);
  void OnDataReceived(const backend::StringMap& result);
  void OnDataSend();
  void OnTitleDataReceived(const backend::StringMap& result);
  void OnGetTimeSuccess(const backend::ServerTime& result);
  void LogFailure(const backend::Error& error);
  void OnError(const backend::Error& error);

  // Wraps a handler so that a reply arriving after this component is gone is dropped.
  template <class T, class OnOk, class OnFail>
  backend::Reply<T> reply(OnOk on_ok, OnFail on_fail);
  template <class T, class OnOk>
  backend::Reply<T> reply(OnOk on_ok);
  backend::Client* client() const;
  void send_grants();

  backend::Client* client_ = nullptr;
  bool duplicate_ = false;
  std::shared_ptr<int> alive_;
  std::unique_ptr<GrantQueue> grants_;
  // Real seconds of play: retries follow the frames, not the device clock a
  // player can move.
  double grant_clock_ = 0;
  // Payments the backend acknowledged that no inventory read has shown yet, each
  // with the first read that will: until then userCoins still counts them.
  std::vector<std::pair<uint64_t, int32_t>> spent_unread_;
  uint64_t refreshes_sent_ = 0;
};

}  // namespace decant
