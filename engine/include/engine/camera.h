// An orthographic camera: what part of the world the screen shows, and the
// conversions between screen pixels (origin top-left, y down) and world units.
#pragma once

#include "engine/component.h"
#include "engine/math.h"

namespace engine {

class Camera : public Component {
 public:
  float orthographic_size = 5;  // half the visible height in world units
  Rect viewport{0, 0, 1, 1};    // normalised part of the screen it draws to
  Color background = Color::black();
  int depth = 0;  // the lowest-depth enabled camera is the main one

  void fields(Fields& f) override;
  void on_enable() override;
  void on_disable() override;

  // The enabled camera of the current screen (or a kept object) with the lowest
  // depth; nullptr when there is none.
  static Camera* main();

  Vec3 screen_to_world(Vec2 pixel) const;
  Vec2 world_to_screen(Vec3 world) const;
  Rect pixel_viewport() const;
  float world_height() const { return orthographic_size * 2; }
  float world_width() const;
};

}  // namespace engine
