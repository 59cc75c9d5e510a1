#include "driver/game_sections.h"

#include "engine/object.h"

namespace driver {

void add_game_sections(nlohmann::json&) {}

std::optional<std::string> game_field_text(const engine::Object&, const std::string&) {
  return std::nullopt;
}

bool set_ads_behaviour(const std::string&) { return false; }

}  // namespace driver
