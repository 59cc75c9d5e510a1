// What both advertisement components do alike: the growing delay of a load retry
// and the revenue record of each impression for the attribution service.
#pragma once

#include <cstdint>

#include "shared/ads/mediation.h"

namespace decant::ads {

// The mediation platform's name and currency on every revenue record.
inline constexpr const char* kRevenuePlatform = "AppLovin";
inline constexpr const char* kRevenueCurrency = "USD";

// 2 to the power min(6, retryAttempt) seconds: 2, 4, ... 64, then 64 for ever.
float retry_delay_seconds(std::int32_t retryAttempt);

// Hands the impression's revenue to the second attribution service.
void forward_revenue(const AdInfo& adInfo);

}  // namespace decant::ads
