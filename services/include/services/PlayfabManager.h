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
#include "engine/component.h"
#include "shared/account.h"
#include "shared/grant_queue.h"

namespace decant {

// The backend component: the one implementation of the account every feature
// reads through shared/account.h.
class PlayfabManager : public engine::Component, public Account {
 public:
  static PlayfabManager* instance;

  PlayfabManager();
  ~PlayfabManager() override;

  // As Account says: replies arrive on later frames; nothing is sent logged out;
  // coin and level changes go through the grant queue.
  void Login() override;
  void GetLevel() override;
  void GetVirtualCurrencies() override;
  void AddLevel(int32_t targetLevel) override;
  // The last level the backend confirmed (kept on the device, so it holds after a
  // restart without the backend) plus the steps still waiting in the queue.
  int32_t reachedLevel() const override;
  std::string AddVirtualCurrency(int32_t amountToAdd, std::string reason) override;
  std::string SubtractVirtualCurrency(int32_t amountToRemove, std::string reason) override;
  const GrantQueue* grants() const override { return grants_.get(); }
  void BuyItem(std::string kind, int32_t index, int32_t price) override;
  void GetItems() override;
  // Sends the device's progress record (progress_mirror.h) to be merged with the
  // account's, and writes the merged one back; at every login, then whenever
  // the device's record changed, one at a time. Offline, the changes wait in the
  // preferences and go with the next record.
  void SaveProgress();
  int64_t spendable_coins() const override;
  void GetPlayerData() override;
  void SavePlayerData(int32_t newlastReward, std::string newLastRewardTime,
                      std::string newLastWithdrawRequestTime, bool specialPass) override;
  void MakeCode(std::string kind, CodeReply done) override;
  void PreviewLink(std::string code, PreviewReply done) override;
  void RedeemLink(std::string code, JoinReply done) override;
  void GetTitleData() override;
  void GetCurrentTime() override;

  // The client to talk through; nullptr (the default) means the game's client,
  // game_backend(), as it stands at each call.
  void use_client(backend::Client* client) { client_ = client; }
  bool logged_in() const override;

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
  void balances_unread(const backend::Error& error);

  // Wraps a handler so that a reply arriving after this component is gone is dropped.
  template <class T, class OnOk, class OnFail>
  backend::Reply<T> reply(OnOk on_ok, OnFail on_fail);
  template <class T, class OnOk>
  backend::Reply<T> reply(OnOk on_ok);
  backend::Client* client() const;
  void send_grants();
  void remember_level(int32_t level);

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
  bool progress_out_ = false;
  std::string progress_sent_;  // the last record the account merged
  double next_progress_look_ = 0;
  // Purchases sent and not answered yet, by key, with the price the shop showed.
  std::vector<std::pair<std::string, int32_t>> purchases_out_;
  // A login not answered with success is asked again (the backend was away).
  bool login_wanted_ = false;
  double login_retry_delay_ = 0;
  double next_login_at_ = 0;
  // A balance read whose reply was lost is read again then (0: none waiting), so the
  // mirrors do not keep an old balance until the next change.
  double reread_balances_at_ = 0;
};

}  // namespace decant
