// Registers the advertisement components and, with them, the attribution
// components their revenue reports go to.
#pragma once

namespace decant {

void register_ads_components();

}  // namespace decant
