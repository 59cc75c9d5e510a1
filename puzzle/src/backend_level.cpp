// Where the board reads the player's backend level; 0 until a source is installed.
#include "puzzle/backend_level.h"

#include <utility>

namespace decant {
namespace {
std::function<int()>& level_source() {
  static std::function<int()> source;
  return source;
}
}  // namespace

int backend_user_level() {
  const auto& source = level_source();
  return source ? source() : 0;
}

void set_backend_level_source(std::function<int()> source) {
  level_source() = std::move(source);
}

}  // namespace decant
