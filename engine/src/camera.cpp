// The camera: what part of the world the screen shows, and the conversions between screen pixels and world points.
#include "engine/camera.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "engine/log.h"
#include "runtime_impl.h"

namespace engine {

void Camera::fields(Fields& f) {
  f("orthographic_size", orthographic_size);
  f("viewport", viewport);
  f("background", background);
  f("depth", depth);
}

// The runtime's list holds this camera from here until on_disable; main() picks from that list.
void Camera::on_enable() {
  impl_of(runtime()).cameras.push_back(this);
}

void Camera::on_disable() {
  auto& cams = impl_of(runtime()).cameras;
  cams.erase(std::remove(cams.begin(), cams.end(), this), cams.end());
}

// The lowest depth wins, so -1 is chosen before 0; on a tie the strict comparison keeps the camera
// enabled earlier. Null without a current runtime or an active camera, so callers must check.
Camera* Camera::main() {
  Runtime* rt = Runtime::current();
  if (!rt) return nullptr;
  Camera* best = nullptr;
  for (Camera* c : impl_of(*rt).cameras)
    if (c->is_active_and_enabled() && (!best || c->depth < best->depth)) best = c;
  return best;
}

// The viewport holds fractions of the screen: x 0.25 on a screen 800 pixels wide gives 200.
Rect Camera::pixel_viewport() const {
  const float w = static_cast<float>(runtime().screen_width());
  const float h = static_cast<float>(runtime().screen_height());
  return {viewport.x * w, viewport.y * h, viewport.width * w, viewport.height * h};
}

float Camera::world_width() const {
  const Rect v = pixel_viewport();
  return v.height > 0 ? world_height() * v.width / v.height : 0;
}

// Undoes world_to_screen in x and y while both heights are positive. With a viewport 600 pixels
// high and a world_height() of 12, a pixel is 0.02 units, so 100 pixels right of the viewport's
// centre is 2 units right of the camera.
Vec3 Camera::screen_to_world(Vec2 pixel) const {
  const Rect v = pixel_viewport();
  const Vec3 centre = object().position();
  const float units_per_pixel = v.height > 0 ? world_height() / v.height : 0;
  const float dx = pixel.x - (v.x + v.width / 2);
  const float dy = (v.y + v.height / 2) - pixel.y;  // pixels grow downwards
  return {centre.x + dx * units_per_pixel, centre.y + dy * units_per_pixel, 0};
}

Vec2 Camera::world_to_screen(Vec3 world) const {
  const Rect v = pixel_viewport();
  const Vec3 centre = object().position();
  const float pixels_per_unit = world_height() > 0 ? v.height / world_height() : 0;
  return {v.x + v.width / 2 + (world.x - centre.x) * pixels_per_unit,
          v.y + v.height / 2 - (world.y - centre.y) * pixels_per_unit};
}

}  // namespace engine
