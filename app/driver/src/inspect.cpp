/*
 * Turns the running scene into JSON and text that can be compared, and objects into places on the
 * screen. dump_state gathers the runtime's clock, the preferences and the game's own sections,
 * then walks the object tree through describe, while field_text answers for one named field of one
 * object. screen_centre and screen_box share a rule: a rect under an overlay canvas is already in
 * screen space, and whatever else they measure goes through the main camera. Without that camera
 * they return an empty optional instead of a made-up position.
 */
#include "driver/inspect.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <variant>
#include <vector>

#include "driver/game_sections.h"
#include "engine/button.h"
#include "engine/camera.h"
#include "engine/canvas.h"
#include "engine/image.h"
#include "engine/object.h"
#include "engine/physics2d.h"
#include "engine/platform/preference_store.h"
#include "engine/runtime.h"
#include "engine/sprite_renderer.h"
#include "engine/text.h"

namespace driver {
namespace {

// Snapping values within 5e-7 of zero also removes negative zero, so -0.0000001 prints as "0" and
// not "-1e-07". Six significant digits without trailing zeros remain: 1.50 gives "1.5", and
// 1234567 gives "1.23457e+06".
std::string number_text(double v) {
  // Short and locale-free, so expectations can be written by hand.
  if (std::abs(v) < 5e-7) v = 0;
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%.6g", v);
  return buffer;
}

// Rounds to four decimals to keep float noise out of the dump: 1.23456 becomes 1.2346. The
// arithmetic is in double, so the printed number has no widened float tail.
nlohmann::json vec_json(engine::Vec3 v) {
  return nlohmann::json::array(
      {std::round(v.x * 1e4) / 1e4, std::round(v.y * 1e4) / 1e4, std::round(v.z * 1e4) / 1e4});
}

const engine::Text* text_of(const engine::Object& o) {
  return o.get_component<engine::Text>();
}

// An Image wins when both components are present. An empty optional means neither is there, which
// differs from a component whose sprite name is empty.
std::optional<std::string> sprite_of(const engine::Object& o) {
  if (auto* image = o.get_component<engine::Image>()) return image->sprite.name;
  if (auto* sprite = o.get_component<engine::SpriteRenderer>()) return sprite->sprite.name;
  return std::nullopt;
}

}  // namespace

nlohmann::json dump_state(const engine::Runtime& runtime, const engine::PreferenceStore& prefs,
                          const std::string& path) {
  nlohmann::json out;
  out["screen"] = runtime.screen_name();
  out["build_index"] = runtime.screen_build_index();
  out["time"] = runtime.time().time;
  out["frame"] = runtime.time().frame_count;
  // Whether a front end may sleep now: seconds to the next needed frame (null for
  // none until input or a reply) and, when it may not, why.
  const double next = runtime.next_frame_in();
  // JSON has no infinity, so an infinite wait is written as null explicitly.
  out["sleep"] = {{"next_frame_in", std::isinf(next) ? nlohmann::json() : nlohmann::json(next)},
                  {"awake_because", runtime.awake_because()}};
  nlohmann::json stored = nlohmann::json::object();
  // Visiting the variant stores each value with its own JSON type, so a number is not turned into
  // a quoted string. The key is captured through k because a C++17 lambda may not capture a
  // structured binding directly.
  for (const auto& [key, value] : prefs.snapshot())
    std::visit([&, &k = key](const auto& v) { stored[k] = v; }, value);
  out["preferences"] = std::move(stored);
  add_game_sections(out);
  // An empty path dumps the whole tree and a known path dumps that object with its descendants. An
  // unknown path still yields an "objects" array, empty, with the path under "missing", so readers
  // need not test for the key.
  if (path.empty()) {
    nlohmann::json tree = nlohmann::json::array();
    for (engine::Object* top : runtime.top_level_objects()) tree.push_back(describe(*top, true));
    out["objects"] = std::move(tree);
  } else if (engine::Object* object = runtime.find(path)) {
    out["objects"] = nlohmann::json::array({describe(*object, true)});
  } else {
    out["objects"] = nlohmann::json::array();
    out["missing"] = path;
  }
  return out;
}

std::optional<engine::Vec2> screen_centre(const engine::Object& object) {
  const engine::Camera* camera = engine::Camera::main();
  if (object.rect().enabled) {
    const engine::Canvas* canvas = object.get_component_in_parent<engine::Canvas>();
    const engine::Rect r = object.local_rect();
    // The middle is found in local space and then transformed, so it stays right wherever the
    // pivot sits: x -50 with width 100 gives local 0, while x 0 gives 50.
    const engine::Vec2 world = object.world_matrix().apply({r.x + r.width / 2, r.y + r.height / 2});
    if (canvas && canvas->mode == engine::CanvasMode::screen_overlay) return world;
    if (!camera) return std::nullopt;
    return camera->world_to_screen({world.x, world.y, 0});
  }
  if (!camera) return std::nullopt;
  engine::Vec3 point = object.position();
  // A collider may sit off the object's origin, so its offset is carried through the world matrix;
  // the object's own z is kept for the projection.
  if (auto* box = object.get_component<engine::BoxCollider2D>()) {
    const engine::Vec2 centre = object.world_matrix().apply(box->offset);
    point = {centre.x, centre.y, point.z};
  }
  return camera->world_to_screen(point);
}

std::optional<engine::Rect> screen_box(const engine::Object& object) {
  const engine::Camera* camera = engine::Camera::main();
  std::vector<engine::Vec2> corners;
  bool through_camera = true;
  if (object.rect().enabled) {
    const engine::Canvas* canvas = object.get_component_in_parent<engine::Canvas>();
    // A rect with no canvas above it is treated as a world object and needs the camera.
    through_camera = !(canvas && canvas->mode == engine::CanvasMode::screen_overlay);
    const engine::Rect r = object.local_rect();
    // All four corners are needed because rotation can line up two opposite ones: a 2 by 2 square
    // turned by 45 degrees puts one diagonal at x 0, which alone would give a box of no width.
    for (engine::Vec2 c :
         {engine::Vec2{r.x, r.y}, engine::Vec2{r.x + r.width, r.y},
          engine::Vec2{r.x, r.y + r.height}, engine::Vec2{r.x + r.width, r.y + r.height}})
      corners.push_back(object.world_matrix().apply(c));
  } else if (auto* box = object.get_component<engine::BoxCollider2D>()) {
    const engine::Vec2 o = box->offset, h{box->size.x / 2, box->size.y / 2};
    for (engine::Vec2 c : {engine::Vec2{o.x - h.x, o.y - h.y}, engine::Vec2{o.x + h.x, o.y - h.y},
                           engine::Vec2{o.x - h.x, o.y + h.y}, engine::Vec2{o.x + h.x, o.y + h.y}})
      corners.push_back(object.world_matrix().apply(c));
  } else {
    // With neither a rect nor a box collider there is no extent to measure, whereas screen_centre
    // still falls back to the object's position.
    return std::nullopt;
  }
  if (through_camera && !camera) return std::nullopt;
  // The limits start inside out so that the first corner replaces all four.
  float x0 = 1e30f, y0 = 1e30f, x1 = -1e30f, y1 = -1e30f;
  for (engine::Vec2 p : corners) {
    // Projection has to come before the min and max, since the result is an upright box in screen
    // units.
    if (through_camera) p = camera->world_to_screen({p.x, p.y, 0});
    x0 = std::min(x0, p.x);
    y0 = std::min(y0, p.y);
    x1 = std::max(x1, p.x);
    y1 = std::max(y1, p.y);
  }
  return engine::Rect{x0, y0, x1 - x0, y1 - y0};
}

// An empty optional is kept for unknown field names. A known field whose component is absent still
// answers: "text" and "sprite" give an empty string and "usable" gives "false".
std::optional<std::string> field_text(const engine::Object& object, const std::string& field) {
  if (field == "active") return object.active_in_hierarchy() ? "true" : "false";
  if (field == "active_self") return object.active_self() ? "true" : "false";
  if (field == "name") return object.name();
  if (field == "text") {
    const engine::Text* text = text_of(object);
    return text ? text->text : "";
  }
  if (field == "usable") {
    const engine::Button* button = object.get_component<engine::Button>();
    return button && button->usable() ? "true" : "false";
  }
  if (field == "sprite") return sprite_of(object).value_or("");
  // Positions here keep six significant digits, not the dump's four decimals, so an x of 1.23456
  // reads "1.23456" here but 1.2346 in the dump.
  const engine::Vec3 p = object.position();
  if (field == "x") return number_text(p.x);
  if (field == "y") return number_text(p.y);
  if (field == "z") return number_text(p.z);
  if (field == "position")
    return number_text(p.x) + "," + number_text(p.y) + "," + number_text(p.z);
  if (field == "rotation") return number_text(object.rotation());
  if (field == "children") return std::to_string(object.child_count());
  return std::nullopt;
}

// The keys "text", "usable" and "sprite" appear only when the object has the matching component,
// so readers must allow for their absence. "active" takes the parents into account: a child
// switched on under an inactive parent reads false.
nlohmann::json describe(const engine::Object& object, bool recursive) {
  nlohmann::json node;
  node["name"] = object.name();
  node["active"] = object.active_in_hierarchy();
  node["position"] = vec_json(object.position());
  if (const engine::Text* text = text_of(object)) node["text"] = text->text;
  if (const engine::Button* button = object.get_component<engine::Button>())
    node["usable"] = button->usable();
  if (auto sprite = sprite_of(object)) node["sprite"] = *sprite;
  if (recursive && object.child_count() > 0) {
    nlohmann::json children = nlohmann::json::array();
    // Destroyed children can still be in the list and are skipped, so "children" may come out as
    // an empty array.
    for (const auto& child : object.children())
      if (!child->destroyed()) children.push_back(describe(*child, true));
    node["children"] = std::move(children);
  }
  return node;
}

}  // namespace driver
