// Where the board reads the player's backend level: the backend component's mirror,
// 0 while there is none (as before the backend's first reply), or a test's source.
#include "puzzle/backend_level.h"

#include <utility>

#include "services/PlayfabManager.h"

namespace decant {
namespace {
std::function<int()>& level_source() {
  static std::function<int()> source;
  return source;
}
}  // namespace

int backend_user_level() {
  if (const auto& source = level_source()) return source();
  return PlayfabManager::instance ? PlayfabManager::instance->userLevel : 0;
}

void set_backend_level_source(std::function<int()> source) {
  level_source() = std::move(source);
}

}  // namespace decant
