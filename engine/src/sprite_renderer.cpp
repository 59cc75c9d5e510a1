// Sprites, lines and the shader values they carry to the front ends.
#include "engine/sprite_renderer.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "engine/log.h"
#include "runtime_impl.h"

namespace engine {

// Holds named shader values as a flat list and hands the fields of the sprite and line renderers
// to a Fields visitor. Both setters go through one find-or-append lookup, so setting a name again
// overwrites its entry and can change its kind. The getters search the same list by name and kind,
// and give back the caller's fallback when either doesn't match.
MaterialProperty& Material::slot(std::string_view name) {
  for (auto& p : properties_)
    if (p.name == name) return p;
  properties_.push_back({std::string(name), false, 0, {}});
  return properties_.back();
}

void Material::set_float(std::string_view name, float value) {
  auto& p = slot(name);
  p.is_color = false;
  p.value = value;
}

void Material::set_color(std::string_view name, Color color) {
  auto& p = slot(name);
  p.is_color = true;
  p.color = color;
}

float Material::get_float(std::string_view name, float fallback) const {
  for (auto& p : properties_)
    if (p.name == name && !p.is_color) return p.value;
  return fallback;
}

Color Material::get_color(std::string_view name, Color fallback) const {
  for (auto& p : properties_)
    if (p.name == name && p.is_color) return p.color;
  return fallback;
}

bool Material::has(std::string_view name) const {
  return std::any_of(properties_.begin(), properties_.end(),
                     [&](const MaterialProperty& p) { return p.name == name; });
}

void SpriteRenderer::fields(Fields& f) {
  f("sprite", sprite);
  f("color", color);
  f("sorting_order", sorting_order);
  f("flip_x", flip_x);
  f("flip_y", flip_y);
  // Of the material only the shader passes through here; values stored with set_float and
  // set_color do not.
  f("shader", material.shader);
}

void LineRenderer::fields(Fields& f) {
  f("positions", positions);
  f("start_width", start_width);
  f("end_width", end_width);
  f("start_color", start_color);
  f("end_color", end_color);
  f("sorting_order", sorting_order);
  f("use_world_space", use_world_space);
}

void LineRenderer::set_position(int index, Vec3 p) {
  if (index < 0) return;
  // Any gap is filled with default points: index 3 on an empty line makes four.
  if (static_cast<size_t>(index) >= positions.size()) positions.resize(index + 1);
  positions[index] = p;
}

}  // namespace engine
