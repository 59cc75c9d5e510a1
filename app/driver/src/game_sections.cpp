/*
 * Reads the puzzle's live state out as JSON and text, and passes an ad behaviour name on to the
 * simulated network. The dump sections come from the PlayfabManager and LevelContainer singletons,
 * while single fields come from whichever component sits on the object asked about. Both routes
 * format colours with hex_colour, so a colour in the dump and one in a field match as text.
 */
#include "driver/game_sections.h"

#include <cstdio>

#include "engine/object.h"
#include "puzzle/Bottlecontroller.h"
#include "puzzle/LevelContainer.h"
#include "services/PlayfabManager.h"
#include "shared/ads/simulated_network.h"

namespace driver {
namespace {

std::string hex_colour(const engine::Color& c) {
  auto byte = [](float v) {
    // Clamping comes first because converting a negative float to unsigned is undefined, and a
    // value above 1 would need more than two hex digits. Adding 0.5 rounds to nearest: 0.5 becomes
    // 127.5, then 128, printed as 80.
    const float clamped = v < 0 ? 0 : (v > 1 ? 1 : v);
    return static_cast<unsigned>(clamped * 255.0f + 0.5f);
  };
  // Room for the hash, eight digits and the terminator, with nothing to spare.
  char text[10];
  std::snprintf(text, sizeof text, "#%02X%02X%02X%02X", byte(c.r), byte(c.g), byte(c.b), byte(c.a));
  return text;
}

nlohmann::json bottle_json(const decant::Bottlecontroller& bottle) {
  // The four slots as the liquid draws them (slots above the stack may show leftovers).
  nlohmann::json colours = nlohmann::json::array();
  for (int i = 0; i < decant::Bottlecontroller::kSlots; ++i)
    colours.push_back(hex_colour(bottle.drawn_color(i)));
  const engine::Vec3 home = bottle.Orginalposition;
  return {{"path", bottle.object().path()},
          {"layers", bottle.numberofcolorsinbottle()},
          {"colors", colours},
          {"filled", bottle.filled()},
          {"selected", bottle.Selected},
          {"pouring", bottle.is_pouring()},
          {"home", {home.x, home.y, home.z}}};
}

}  // namespace

// A section is left out while its singleton is null, so a missing "board" key means no board
// exists, not an empty one.
void add_game_sections(nlohmann::json& dump) {
  if (const decant::PlayfabManager* backend = decant::PlayfabManager::instance)
    dump["backend"] = backend->mirrors();
  if (const decant::LevelContainer* board = decant::LevelContainer::instance) {
    nlohmann::json bottles = nlohmann::json::array();
    for (const decant::Bottlecontroller* bottle : board->bottles_in_board_order())
      bottles.push_back(bottle_json(*bottle));
    // The session arrives as JSON text and is parsed so that it nests as a value instead of an
    // escaped string; parse throws if the text is malformed.
    dump["board"] = {{"level", board->levelvalue},
                     {"TotalFillingBottles", board->TotalFillingBottles()},
                     {"CurrentfilledBottles", board->CurrentfilledBottles()},
                     {"bottles", std::move(bottles)},
                     // The session whole (layers, pours in flight, undo record, tubes), so
                     // that a board can be compared exactly across a restart.
                     {"session", nlohmann::json::parse(board->board_session.to_json())}};
  }
}

// An empty optional means the field is unknown for this object. A board object asked for some
// other name falls through to the bottle fields.
std::optional<std::string> game_field_text(const engine::Object& object, const std::string& field) {
  if (const auto* board = object.get_component<decant::LevelContainer>()) {
    if (field == "filled_bottles") return std::to_string(board->CurrentfilledBottles());
    if (field == "target_bottles") return std::to_string(board->TotalFillingBottles());
    // Reaching the target counts as complete, so 3 of 3 is "true" and 2 of 3 "false"; a board with
    // a target of 0 also reads "true".
    if (field == "complete")
      return board->CurrentfilledBottles() >= board->TotalFillingBottles() ? "true" : "false";
    if (field == "undos") return std::to_string(board->board_session.undo_record().size());
    if (field == "extra_tubes") return std::to_string(board->board_session.extra_tubes());
  }
  const auto* bottle = object.get_component<decant::Bottlecontroller>();
  if (!bottle) return std::nullopt;
  if (field == "layers") return std::to_string(bottle->numberofcolorsinbottle());
  if (field == "filled") return bottle->filled() ? "true" : "false";
  if (field == "selected") return bottle->Selected ? "true" : "false";
  if (field == "colors") {
    std::string out;
    // Lists just the counted layers, unlike the dump's fixed slots, and relies on bottlecolors()
    // holding at least that many. An empty bottle gives an empty string, not an empty optional.
    const std::vector<engine::Color> layers = bottle->bottlecolors();
    for (int i = 0; i < bottle->numberofcolorsinbottle(); ++i)
      out += (out.empty() ? "" : ",") + hex_colour(layers[static_cast<std::size_t>(i)]);
    return out;
  }
  return std::nullopt;
}

bool set_ads_behaviour(const std::string& behaviour) {
  return decant::ads::set_network_behaviour(behaviour);
}

}  // namespace driver
