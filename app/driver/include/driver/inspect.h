// What every debug view of the running game shares (the headless driver, the
// browser's `window.decant`): the dump of the game's state, where a tap on an
// object lands, and an object's fields as `expect` compares them. Engine and game
// only; no front end.
#pragma once

#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "engine/math.h"

namespace engine {
class Object;
class PreferenceStore;
class Runtime;
}  // namespace engine

namespace driver {

// Screen, time, preferences, backend mirrors, board, and the object tree under
// `path` (every top-level object when empty).
nlohmann::json dump_state(const engine::Runtime& runtime, const engine::PreferenceStore& prefs,
                          const std::string& path);
nlohmann::json describe(const engine::Object& object, bool recursive);
// The pixel where a tap on the object lands: the centre of its interface rectangle,
// of its tap area, or its position, through the camera.
std::optional<engine::Vec2> screen_centre(const engine::Object& object);
// The screen pixels that object covers, as a box around its interface rectangle or
// its tap area (a box collider) through the camera; nullopt when it has neither.
std::optional<engine::Rect> screen_box(const engine::Object& object);
// One field of an object as text; nullopt for an unknown field.
std::optional<std::string> field_text(const engine::Object& object, const std::string& field);

}  // namespace driver
