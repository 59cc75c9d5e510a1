// The camera frames a group of world objects in the interface's free rectangle.
#include "engine/camera_framing.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "engine/camera.h"
#include "engine/canvas.h"
#include "engine/object.h"
#include "runtime_impl.h"

namespace engine {

namespace {

// World (or, on an overlay canvas, screen-pixel) bounds of an object's rectangle.
bool bounds_of(const Object& o, Rect& out) {
  if (!o.rect().enabled) return false;
  const Rect r = o.local_rect();
  const Mat2D m = o.world_matrix();
  float x0 = std::numeric_limits<float>::max(), y0 = x0, x1 = -x0, y1 = -x0;
  for (Vec2 c : {Vec2{r.x, r.y}, Vec2{r.x + r.width, r.y}, Vec2{r.x, r.y + r.height},
                 Vec2{r.x + r.width, r.y + r.height}}) {
    const Vec2 p = m.apply(c);
    x0 = std::min(x0, p.x);
    x1 = std::max(x1, p.x);
    y0 = std::min(y0, p.y);
    y1 = std::max(y1, p.y);
  }
  out = {x0, y0, x1 - x0, y1 - y0};
  return true;
}

}  // namespace

void CameraFraming::fields(Fields& f) {
  f("area", area);
  f("targets", targets);
  f("side_padding", side_padding);
  f("top_padding", top_padding);
  f("headroom", headroom);
  f("backdrops", backdrops);
  f("backdrop_size", backdrop_size);
  f("smoothing", smoothing);
}

void CameraFraming::awake() {
  backdrop_scales_.clear();
  for (Object* b : backdrops) backdrop_scales_.push_back(b ? b->local_scale().xy() : Vec2{1, 1});
}

void CameraFraming::on_enable() {
  impl_of(runtime()).frame.layout_components.push_back(this);
}
void CameraFraming::on_disable() {
  auto& l = impl_of(runtime()).frame.layout_components;
  l.erase(std::remove(l.begin(), l.end(), this), l.end());
}

void CameraFraming::place() {
  Camera* camera = get_component<Camera>();
  if (!camera || !area || !area->active_in_hierarchy()) return;
  // While its canvas is drawn in the camera's space the area is no screen rectangle:
  // the view stays as it is.
  const Canvas* canvas = area->get_component_in_parent<Canvas>();
  if (!canvas || canvas->mode != CanvasMode::screen_overlay) return;

  Rect board;
  bool any = false;
  for (Object* t : targets) {
    if (!t || !t->active_in_hierarchy()) continue;
    for (const auto& child : t->children()) {
      Rect b;
      if (child->destroyed() || !child->active_in_hierarchy() || !bounds_of(*child, b)) continue;
      if (!any) {
        board = b;
        any = true;
        continue;
      }
      const float x1 = std::max(board.x + board.width, b.x + b.width);
      const float y1 = std::max(board.y + board.height, b.y + b.height);
      board.x = std::min(board.x, b.x);
      board.y = std::min(board.y, b.y);
      board.width = x1 - board.x;
      board.height = y1 - board.y;
    }
  }
  Rect free_px;
  if (!any || !bounds_of(*area, free_px) || free_px.width <= 1 || free_px.height <= 1) return;

  const float w = static_cast<float>(runtime().screen_width());
  const float h = static_cast<float>(runtime().screen_height());
  const float screen_top = runtime().safe_area().y;
  // The framed rectangle: the targets, their side padding and the room above them.
  const float x0 = board.x - side_padding, x1 = board.x + board.width + side_padding;
  const float y0 = board.y, y_rest = board.y + board.height + top_padding;
  const float y_room = std::max(y_rest, board.y + board.height + headroom);
  const float free_bottom = free_px.y + free_px.height;  // pixels grow downwards
  float ppu = std::min(free_px.width / (x1 - x0), free_px.height / (y_rest - y0));
  // The room above stays inside the area too: a bottle lifted and tilted over one of
  // the top row would otherwise pour from under the top bar.
  const float room_limit = std::max(screen_top, free_px.y);
  if (y_room > y0 && free_bottom > room_limit)
    ppu = std::min(ppu, (free_bottom - room_limit) / (y_room - y0));
  if (!(ppu > 0)) return;
  // Centred in the free rectangle, then lowered as far as the room above needs.
  float bottom_px = free_bottom - (free_px.height - ppu * (y_rest - y0)) / 2;
  const float room_top_px = bottom_px - ppu * (y_room - y0);
  if (room_top_px < room_limit)
    bottom_px = std::min(free_bottom, bottom_px + room_limit - room_top_px);
  const float want_size = h / (2 * ppu);
  const float cx = (x0 + x1) / 2 - (free_px.x + free_px.width / 2 - w / 2) / ppu;
  const float cy = y0 + (bottom_px - h / 2) / ppu;

  const bool resized =
      screen_w_ != runtime().screen_width() || screen_h_ != runtime().screen_height();
  screen_w_ = runtime().screen_width();
  screen_h_ = runtime().screen_height();
  Object& o = object();
  const Vec3 at = o.position();
  float size = want_size, px = cx, py = cy;
  const float dt = runtime().time().unscaled_delta_time;
  if (framed_once_ && !resized && smoothing > 0 && dt > 0) {
    const float k = 1 - std::exp(-dt / smoothing);
    size = camera->orthographic_size + (want_size - camera->orthographic_size) * k;
    px = at.x + (cx - at.x) * k;
    py = at.y + (cy - at.y) * k;
    // Close enough is there: a still board leaves the camera untouched.
    if (std::abs(size - want_size) < 1e-4f * want_size) size = want_size;
    if (std::abs(px - cx) < 1e-4f) px = cx;
    if (std::abs(py - cy) < 1e-4f) py = cy;
  }
  framed_once_ = true;
  framed_ = {x0, y0, x1 - x0, y_rest - y0};
  pixels_per_unit_ = h / (2 * size);
  camera->orthographic_size = size;
  if (at.x != px || at.y != py) o.set_position({px, py, at.z});

  // The backdrops cover the view.
  const float view_h = 2 * size, view_w = view_h * w / h;
  for (std::size_t i = 0; i < backdrops.size() && i < backdrop_scales_.size(); ++i) {
    Object* b = backdrops[i];
    if (!b || backdrop_size.x <= 0 || backdrop_size.y <= 0) continue;
    const float k = std::max(view_w / backdrop_size.x, view_h / backdrop_size.y);
    const Vec3 bz = b->position();
    if (bz.x != px || bz.y != py) b->set_position({px, py, bz.z});
    const Vec3 s = b->local_scale();
    const Vec2 want{backdrop_scales_[i].x * k, backdrop_scales_[i].y * k};
    if (s.x != want.x || s.y != want.y) b->set_local_scale({want.x, want.y, s.z});
  }
}

}  // namespace engine
