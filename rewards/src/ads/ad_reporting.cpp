// Load-retry delay and revenue forwarding, shared by the rewarded and interstitial
// components so their identical rules stay one piece of code.
#include "rewards/ads/ad_reporting.h"

#include <algorithm>
#include <cmath>

#include "shared/attribution/attribution_client.h"

namespace decant::ads {

float retry_delay_seconds(std::int32_t retryAttempt) {
  const double power = std::pow(2.0, static_cast<double>(std::min<std::int32_t>(6, retryAttempt)));
  return static_cast<float>(power);
}

void forward_revenue(const AdInfo& adInfo) {
  attribution::second_service().send_ad_revenue(
      attribution::AdRevenueRecord{kRevenuePlatform, kRevenueCurrency, adInfo.revenue});
}

}  // namespace decant::ads
