// World sprites and lines, the two things the world draws. A sprite's material
// is a small bag of named shader values the front end passes to its shader
// (the bottle liquid uses "_C1".."_C4", "_fillamount" and "_Size").
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "engine/component.h"
#include "engine/math.h"

namespace engine {

struct MaterialProperty {
  std::string name;
  bool is_color = false;
  float value = 0;
  Color color;
  friend bool operator==(const MaterialProperty&, const MaterialProperty&) = default;
};

class Material {
 public:
  std::string shader;  // empty: the plain sprite shader
  void set_float(std::string_view name, float value);
  void set_color(std::string_view name, Color color);
  float get_float(std::string_view name, float fallback = 0) const;
  Color get_color(std::string_view name, Color fallback = {}) const;
  bool has(std::string_view name) const;
  const std::vector<MaterialProperty>& properties() const { return properties_; }

 private:
  MaterialProperty& slot(std::string_view name);
  std::vector<MaterialProperty> properties_;
};

class SpriteRenderer : public Component {
 public:
  SpriteRenderer() { builtin_kind_ = BuiltinKind::sprite; }
  Sprite sprite;
  Color color = Color::white();
  int sorting_order = 0;  // higher draws on top
  bool flip_x = false;
  bool flip_y = false;
  Material material;

  void fields(Fields& f) override;
};

class LineRenderer : public Component {
 public:
  LineRenderer() { builtin_kind_ = BuiltinKind::line; }
  std::vector<Vec3> positions;
  float start_width = 0.1f;
  float end_width = 0.1f;
  Color start_color = Color::white();
  Color end_color = Color::white();
  int sorting_order = 0;
  bool use_world_space = true;  // false: positions are in the object's space

  void fields(Fields& f) override;
  void set_position(int index, Vec3 p);  // grows the list when needed
  int position_count() const { return static_cast<int>(positions.size()); }
};

}  // namespace engine
