// Where the current set of device services is kept.
#include "engine/platform/platform.h"

#include <optional>

namespace engine {
namespace {

// Empty until set_platform or the first platform() call fills it.
std::optional<Platform>& current() {
  static std::optional<Platform> services;
  return services;
}

}  // namespace

PlatformDoubles& default_platform_doubles() {
  static PlatformDoubles doubles;
  return doubles;
}

const Platform& platform() {
  auto& services = current();
  // If nothing was installed, the test doubles become the current services.
  if (!services) services.emplace(default_platform_doubles().view());
  return *services;
}

void set_platform(const Platform& services) {
  current().emplace(services);
}

// The previous services are taken before the new ones replace them. Nested scopes must end in
// reverse order to restore correctly.
ScopedPlatform::ScopedPlatform(const Platform& services) : previous_(platform()) {
  set_platform(services);
}

ScopedPlatform::~ScopedPlatform() {
  set_platform(previous_);
}

}  // namespace engine
