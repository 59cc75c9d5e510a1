// The rewarded-advertisement component: show requests by purpose, the reward
// routing table, closing, load retries and revenue forwarding.
#include "rewards/ADS_Rewarded.h"

#include <optional>

#include "engine/log.h"
#include "engine/object.h"
#include "engine/platform/platform.h"
#include "engine/runtime.h"
#include "rewards/ads/ad_reporting.h"
#include "shared/account.h"
#include "shared/ads/reward_hooks.h"
#include "shared/prefmanager.h"
#include "shared/tools_and_purposes.h"

namespace decant {
namespace {

// Runs a purpose's hook, or says in the log that nobody could take the reward.
void call_hook(const std::function<void()>& hook, const char* what) {
  // Calling an empty std::function would throw, so a hook whose screen is not there ends in a
  // warning and the reward is not handed over.
  if (hook) {
    hook();
  } else {
    engine::log::warning(std::string("rewarded advertisement: no ") + what +
                         " is there to take it");
  }
}

// The first object of the current screen (not one kept across loads): it goes when
// the screen is replaced, also when the same screen is loaded again.
engine::Object* screen_object(engine::Runtime& runtime) {
  for (engine::Object* o : runtime.top_level_objects())
    if (!o->kept_across_loads() && !o->destroyed()) return o;
  return nullptr;
}

void add_coins(int32_t amount, const char* reason) {
  if (Account::current) {
    Account::current->AddVirtualCurrency(amount, reason);
  } else {
    engine::log::warning("rewarded advertisement: no backend component to add coins to");
  }
}

}  // namespace

// The one live component. The purpose of the latest request sits in _adTypes, and the handlers for
// the closed advertisement and for the reward read it to decide who is told.
ADS_Rewarded* ADS_Rewarded::instance = nullptr;

void ADS_Rewarded::fields(engine::Fields& f) {
  f("adUnitId", adUnitId);
}

ADS_Rewarded::ADS_Rewarded() {
  register_operation("LoadRewardedAd", [this] { LoadRewardedAd(); });
  register_operation("rewardadShow", [this](const std::string& purpose) {
    if (std::optional<AdTypes> type = purpose_from_text(purpose)) {
      rewardadShow(*type);
    } else {
      engine::log::error("rewardadShow: unknown purpose '" + purpose + "'");
    }
  });
}

void ADS_Rewarded::awake() {
  if (instance && instance != this && !instance->destroyed()) {
    duplicate_ = true;
    object().destroy();
    return;
  }
  instance = this;
  RewardedAdvertisement::current = this;
  // Authored buttons name the purpose: "Hint", "Tube", ... or its number.
  object().keep_across_loads();
  if (adUnitId.empty()) adUnitId = engine::platform().settings.ads_rewarded_unit;
  // The screen has loaded: first a load, then the handlers, in that order.
  LoadRewardedAd();
  subscribe();
}

void ADS_Rewarded::start() {}

void ADS_Rewarded::update() {
  if (!waiting_) return;
  if (!asking_screen_is_there(*waiting_)) {
    const AdTypes purpose = waiting_->purpose;
    waiting_.reset();
    lapse(purpose, "its screen has gone");
  } else if (time().unscaled_time >= waiting_->until) {
    const AdTypes purpose = waiting_->purpose;
    waiting_.reset();
    lapse(purpose, "none became ready in time");
  } else {
    runtime().request_frame_in(waiting_->until - time().unscaled_time);
  }
}

void ADS_Rewarded::on_destroy() {
  unsubscribe();
  if (instance == this) instance = nullptr;
  if (RewardedAdvertisement::current == this) RewardedAdvertisement::current = nullptr;
}

void ADS_Rewarded::subscribe() {
  ads::MediationClient& m = ads::mediation();
  ads::RewardedEvents& e = m.rewarded;
  using std::placeholders::_1;
  using std::placeholders::_2;
  using std::placeholders::_3;
  connections_[0] =
      e.loaded.connect(*this, std::bind(&ADS_Rewarded::OnRewardedAdLoadedEvent, this, _1, _2));
  connections_[1] = e.load_failed.connect(
      *this, std::bind(&ADS_Rewarded::OnRewardedAdLoadFailedEvent, this, _1, _2));
  connections_[2] = e.displayed.connect(
      *this, std::bind(&ADS_Rewarded::OnRewardedAdDisplayedEvent, this, _1, _2));
  connections_[3] =
      e.clicked.connect(*this, std::bind(&ADS_Rewarded::OnRewardedAdClickedEvent, this, _1, _2));
  connections_[4] = e.revenue_paid.connect(
      *this, std::bind(&ADS_Rewarded::OnRewardedAdRevenuePaidEvent, this, _1, _2));
  connections_[5] =
      e.hidden.connect(*this, std::bind(&ADS_Rewarded::OnRewardedAdHiddenEvent, this, _1, _2));
  connections_[6] = e.display_failed.connect(
      *this, std::bind(&ADS_Rewarded::OnRewardedAdFailedToDisplayEvent, this, _1, _2, _3));
  connections_[7] = e.received_reward.connect(
      *this, std::bind(&ADS_Rewarded::OnRewardedAdReceivedRewardEvent, this, _1, _2, _3));
  subscribed_to_ = &m;
}

// The handlers stay for the component's life; a destroyed one must not be called.
void ADS_Rewarded::unsubscribe() {
  if (!subscribed_to_) return;
  for (engine::Connection& connection : connections_) connection.disconnect();
  subscribed_to_ = nullptr;
}

void ADS_Rewarded::rewardadShow(AdTypes adTypes) {
  ads::mediation().load_rewarded(adUnitId);
  // A newer request replaces one still waiting; the wheel must not stay locked.
  if (waiting_ && waiting_->purpose != adTypes) lapse(waiting_->purpose, "another replaced it");
  waiting_.reset();
  _adTypes = adTypes;
  show_or_wait(adTypes);
}

void ADS_Rewarded::show_or_wait(AdTypes purpose) {
  ads::MediationClient& m = ads::mediation();
  if (m.is_rewarded_ready(adUnitId)) {
    on_screen_ = true;
    m.show_rewarded(adUnitId);
    return;
  }
  // The one on screen takes the request over when it pays; no second one follows.
  if (on_screen_) return;
  engine::log::info(std::string("rewarded advertisement for ") + purpose_name(purpose) +
                    " not ready yet; waiting for it to load");
  waiting_ = Waiting{purpose, time().unscaled_time + kReadyWaitSeconds, {}, false};
  if (engine::Object* screen = screen_object(runtime())) {
    waiting_->screen = screen->handle();
    waiting_->tied_to_screen = true;
  }
}

bool ADS_Rewarded::asking_screen_is_there(const Waiting& waiting) const {
  if (!waiting.tied_to_screen) return true;
  const std::shared_ptr<engine::Object> screen = waiting.screen.lock();
  return screen && !screen->destroyed();
}

void ADS_Rewarded::lapse(AdTypes purpose, const char* why) {
  engine::log::info(std::string("rewarded advertisement for ") + purpose_name(purpose) +
                    " not shown: " + why);
  if (purpose == AdTypes::Spin) {
    if (ads::reward_hooks().spin_ad_closed) ads::reward_hooks().spin_ad_closed();
  }
}

void ADS_Rewarded::LoadRewardedAd() {
  ads::mediation().load_rewarded(adUnitId);
}

void ADS_Rewarded::OnRewardedAdLoadedEvent(const std::string& unit, const ads::AdInfo&) {
  retryAttempt = 0;
  if (!waiting_ || unit != adUnitId) return;
  if (!asking_screen_is_there(*waiting_)) {
    const AdTypes purpose = waiting_->purpose;
    waiting_.reset();
    return lapse(purpose, "its screen has gone");
  }
  ads::MediationClient& m = ads::mediation();
  if (!m.is_rewarded_ready(adUnitId)) return;  // it keeps waiting until its time is up
  _adTypes = waiting_->purpose;
  waiting_.reset();
  on_screen_ = true;
  m.show_rewarded(adUnitId);
}

void ADS_Rewarded::OnRewardedAdLoadFailedEvent(const std::string& unit, const ads::ErrorInfo&) {
  ++retryAttempt;
  // One retry at a time, due after the latest failure: requests that each loaded
  // at once would otherwise leave a chain of retries apiece.
  cancel_invoke(&ADS_Rewarded::LoadRewardedAd);
  invoke(&ADS_Rewarded::LoadRewardedAd, ads::retry_delay_seconds(retryAttempt));
  if (waiting_ && unit == adUnitId) {
    const AdTypes purpose = waiting_->purpose;
    waiting_.reset();
    lapse(purpose, "the load failed");
  }
}

void ADS_Rewarded::OnRewardedAdDisplayedEvent(const std::string&, const ads::AdInfo&) {}

void ADS_Rewarded::OnRewardedAdClickedEvent(const std::string&, const ads::AdInfo&) {}

void ADS_Rewarded::OnRewardedAdRevenuePaidEvent(const std::string&, const ads::AdInfo& adInfo) {
  ads::forward_revenue(adInfo);
}

void ADS_Rewarded::OnRewardedAdHiddenEvent(const std::string&, const ads::AdInfo&) {
  on_screen_ = false;
  engine::log::info("User watched the rewarded ad!");
  if (_adTypes == AdTypes::Spin) call_hook(ads::reward_hooks().spin_ad_closed, "spin wheel");
  // The next request must find one ready: an advertisement is shown only once.
  LoadRewardedAd();
}

void ADS_Rewarded::OnRewardedAdFailedToDisplayEvent(const std::string&, const ads::ErrorInfo&,
                                                    const ads::AdInfo&) {
  on_screen_ = false;
  LoadRewardedAd();
  // Nothing was shown, so no close will come to give the wheel its button back.
  if (_adTypes == AdTypes::Spin && !waiting_) lapse(AdTypes::Spin, "it failed to display");
}

void ADS_Rewarded::OnRewardedAdReceivedRewardEvent(const std::string&, const ads::Reward& reward,
                                                   const ads::AdInfo&) {
  const PurposeRow* row = purpose_row(_adTypes);
  if (!row) {
    engine::log::error("rewarded advertisement for " + std::string(purpose_name(_adTypes)) +
                       " watched; nobody is paid");
    return;
  }
  engine::log::info(std::string("rewarded advertisement for ") + row->name + " watched");
  if (row->paid_log) engine::log::info(row->paid_log);
  ads::RewardHooks& hooks = ads::reward_hooks();
  if (row->paid == Payee::tool_stock) {
    add_to_tool_stock(row->tool, tool_per_advertisement(row->tool));
    // The gameplay screen's counters show the tube and hint stock; undo's reads its own.
    if (row->tool != Tool::undo) call_hook(hooks.refresh_tube_and_hint, "gameplay screen");
    return;
  }
  switch (_adTypes) {
    case AdTypes::GameStart:
      add_coins(reward.amount, "game_start_advertisement");
      break;
    case AdTypes::SurprisePopUp:
      if (hooks.surprise_popup_reward) {
        add_coins(hooks.surprise_popup_reward(), "surprise_popup");
      } else {
        engine::log::warning("rewarded advertisement: no surprise pop-up to reward");
      }
      break;
    case AdTypes::DailyClaim:
      call_hook(hooks.daily_claim_after_ads, "daily rewards panel");
      break;
    case AdTypes::Spin:
      call_hook(hooks.spin_after_ads, "spin wheel");
      break;
    case AdTypes::CollectFromLevel:
      call_hook(hooks.collect_from_level, "level-complete panel");
      break;
    case AdTypes::SkipLevel:
      if (hooks.skip_level) {
        hooks.skip_level();
      } else {
        engine::log::warning("rewarded advertisement: no level to skip");
      }
      break;
    case AdTypes::Tube:
    case AdTypes::Hint:
    case AdTypes::Undo:
      break;  // paid to their stock above
  }
}

}  // namespace decant
