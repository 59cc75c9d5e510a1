// A screen of the real reward templates on the platform doubles, with the backend
// component talking to a recording client that is logged in.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/platform/platform.h"
#include "engine/runtime.h"
#include "fake_backend_client.h"

namespace rewards_test {

class RewardsScreen : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Loads a screen whose canvas holds the given templates (full-screen panels at x 0).
  void load(const std::vector<std::string>& templates, int build_index = 0);
  engine::Object* find(const std::string& path) const;
  std::string text_of(const std::string& path) const;
  bool usable(const std::string& path) const;
  void tap(const std::string& path);
  // The amounts of the backend requests of `kind` ("add", "subtract").
  std::vector<int> amounts(const std::string& kind) const;

  engine::PlatformDoubles doubles;
  std::unique_ptr<engine::ScopedPlatform> platform;
  std::unique_ptr<engine::Runtime> runtime;
  services_test::FakeBackendClient client;
  std::vector<std::string> events;  // attribution events
  std::vector<int> rewarded;        // rewarded purposes asked for
};

}  // namespace rewards_test
