// What the driver knows of the game beyond the runtime: the board and the backend
// mirrors in `dump`, game fields for `expect`, and the advertising network's behaviour.
#pragma once

#include <optional>
#include <string>

#include <nlohmann/json.hpp>

namespace engine {
class Object;
}

namespace driver {

// Adds "backend" and, on the gameplay screen, "board" to a dump.
void add_game_sections(nlohmann::json& dump);
// Game fields of an object for `expect` (a bottle's "layers", "filled", ...).
std::optional<std::string> game_field_text(const engine::Object& object, const std::string& field);
// `ads fill|nofill|early-close`; false when the advertising layer is not built.
bool set_ads_behaviour(const std::string& behaviour);

}  // namespace driver
