// The advertising network never learns the device identifier, which is the
// player's login: it gets an identifier of its own that stays the same.
#include <gtest/gtest.h>

#include "ads_fixture.h"
#include "services/AppLovin_Init.h"

namespace {

struct IdRecordingMediation : ads_test::FakeMediation {
  std::string user_id;
  void set_user_id(const std::string& id) override { user_id = id; }
};

TEST(AdvertisingId, IsNotTheLoginIdentifierAndStaysTheSame) {
  engine::PlatformDoubles doubles;
  doubles.device.set("feedfacefeedfacefeedfacefeedface", "com.decant.game");
  engine::ScopedPlatform platform{doubles.view()};
  IdRecordingMediation network;
  decant::ads::ScopedMediation installed{network};

  decant::AppLovin_Init first;
  first.start();
  const std::string id = network.user_id;
  EXPECT_EQ(id.size(), 32u);
  EXPECT_NE(id, "feedfacefeedfacefeedfacefeedface");
  EXPECT_EQ(doubles.prefs.get_string("adUserId"), id);
  first.on_destroy();

  decant::AppLovin_Init again;  // the next start of the game
  again.start();
  EXPECT_EQ(network.user_id, id);
  again.on_destroy();
}

}  // namespace
