// The mediation client the game uses: the one installed, else our simulated network.
#include "shared/ads/mediation.h"

#include "shared/ads/simulated_network.h"

namespace decant::ads {

namespace {
MediationClient*& installed() {
  static MediationClient* client = nullptr;
  return client;
}
}  // namespace

MediationClient& mediation() {
  if (MediationClient* c = installed()) return *c;
  return simulated_network();
}

void set_mediation(MediationClient* client) {
  installed() = client;
}

ScopedMediation::ScopedMediation(MediationClient& client) : previous_(installed()) {
  installed() = &client;
}

ScopedMediation::~ScopedMediation() {
  installed() = previous_;
}

}  // namespace decant::ads
