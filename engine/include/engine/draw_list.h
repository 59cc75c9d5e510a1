// What to draw this frame, as plain data: front ends draw it in order and game
// code never touches a graphics API. World items come first, sorted by draw
// order (ties in tree order); then interface items, canvas by canvas
// (camera-space canvases, then overlay ones, each by sorting order), in tree order.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/math.h"
#include "engine/sprite_renderer.h"
#include "engine/text.h"

namespace engine {

// World items are in world units; screen items in pixels (origin top-left, y down).
enum class DrawSpace : std::uint8_t { world, screen };

struct WorldItem {
  enum class Kind : std::uint8_t { sprite, line } kind = Kind::sprite;
  int order = 0;
  // Sprite: drawn centred on the origin of `transform` at the sprite's own size.
  std::string sprite;
  Mat2D transform;
  float z = 0;
  Color color;
  bool flip_x = false, flip_y = false;
  std::string shader;
  std::uint32_t first_property = 0, property_count = 0;  // into DrawList::properties
  // Line: points into DrawList::points (world units).
  std::uint32_t first_point = 0, point_count = 0;
  float start_width = 0, end_width = 0;
  Color end_color;
  friend bool operator==(const WorldItem&, const WorldItem&) = default;
};

struct UiItem {
  enum class Kind : std::uint8_t { image, text } kind = Kind::image;
  DrawSpace space = DrawSpace::screen;
  Mat2D transform;  // object space to `space`
  Rect rect;        // in object space
  Color color;      // alpha already multiplied by group opacity
  float opacity = 1;
  bool clipped = false;
  Rect clip;  // axis-aligned in `space`
  std::string sprite;
  float fill_amount = 1;
  // Text: runs into DrawList::runs.
  std::uint32_t first_run = 0, run_count = 0;
  int font_size = 0;
  TextAlign alignment = TextAlign::middle_center;
  // The object it comes from, for checks of what was drawn where (never drawn from).
  const Object* source = nullptr;
  friend bool operator==(const UiItem&, const UiItem&) = default;
};

struct DrawList {
  int screen_width = 0, screen_height = 0;
  // The main camera: world point `camera_position` at the viewport centre,
  // `camera_half_height` world units above and below it.
  Vec2 camera_position;
  float camera_half_height = 5;
  Rect camera_viewport;  // pixels
  Color clear_color = Color::black();

  std::vector<WorldItem> world;
  std::vector<UiItem> ui;
  std::vector<MaterialProperty> properties;
  std::vector<Vec3> points;
  std::vector<TextRun> runs;

  void clear();
  // Equal lists draw the same picture: a front end that drew one need not draw the other.
  friend bool operator==(const DrawList&, const DrawList&) = default;
};

}  // namespace engine
