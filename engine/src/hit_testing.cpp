// The hit-testing phase: the frame's taps against last frame's tap targets, pressing
// and clicking buttons and dragging scroll views.
#include <algorithm>
#include <optional>

#include "engine/button.h"
#include "engine/camera.h"
#include "engine/canvas.h"
#include "engine/scroll_rect.h"
#include "runtime_impl.h"

namespace engine {

// Press and drag state live in members, not locals, so a drag can begin in one call and go on
// through later ones.
void FrameState::process_input(Input& in) {
  in.down_this_frame_ = in.up_this_frame_ = in.over_interface_ = false;
  in.frame_events_.swap(in.queued_);
  in.queued_.clear();
  Camera* cam = Camera::main();

  // Gives nothing for a world-space target when there is no camera; callers then skip the target
  // or the drag step.
  auto to_space = [&](Vec2 pixel, DrawSpace space) -> std::optional<Vec2> {
    if (space == DrawSpace::screen) return pixel;
    if (!cam) return std::nullopt;
    return cam->screen_to_world(pixel).xy();
  };
  // The returned pointer refers into hit_targets, so it is good only until that list is rebuilt.
  auto hit_test = [&](Vec2 pixel) -> const HitTarget* {
    for (size_t i = hit_targets.size(); i-- > 0;) {
      const HitTarget& h = hit_targets[i];
      const auto p = to_space(pixel, h.space);
      if (!p) continue;
      if (h.clipped && !h.clip.contains(*p)) continue;
      if (!h.rect.contains(h.matrix.inverse().apply(*p))) continue;
      if (!h.object->active_in_hierarchy()) continue;
      return &h;
    }
    return nullptr;
  };
  // Moves the dragged content so the point pressed follows the pointer.
  auto drag_to = [&](Vec2 pixel) {
    ScrollRect* s = drag_scroll;
    // Checked at each step because the view may have been disabled or lost its content since the
    // press.
    if (!s || !s->content || !s->is_active_and_enabled()) return;
    const Object* holder = s->content->parent();
    const Canvas* canvas = s->object().get_component_in_parent<Canvas>();
    const DrawSpace space =
        canvas && canvas->mode == CanvasMode::camera_space ? DrawSpace::world : DrawSpace::screen;
    const auto from = to_space(drag_start, space), to = to_space(pixel, space);
    if (!from || !to) return;
    Vec2 delta = *to - *from;
    // Converted as a vector, without translation, because it is a distance. It ends up in the
    // units of the content's parent, which the anchored position uses.
    if (holder) delta = holder->world_matrix().inverse().apply_vector(delta);
    const Vec2 now = s->content->anchored_position();
    // Aims from the state at the press instead of adding up moves, so errors don't pile up.
    // Content that started at 0 and is now at 20, with the pointer 30 away, scrolls by 10.
    const Vec2 target = drag_content_start + delta;
    s->scroll_by({target.x - now.x, target.y - now.y});
  };

  for (const auto& e : in.frame_events_) {
    in.position_ = e.pixel;
    switch (e.kind) {
      case Input::Kind::down: {
        in.held_ = true;
        in.down_this_frame_ = true;
        drag_scroll = nullptr;
        dragging = false;
        const HitTarget* hit = hit_test(e.pixel);
        if (!hit) break;
        in.over_interface_ = true;
        Button* b = hit->object->get_component_in_parent<Button>();
        if (b && b->usable()) {
          pressed_button = b;
          b->pressed_ = true;
        }
        ScrollRect* s = hit->object->get_component_in_parent<ScrollRect>();
        // One press can arm both a button and a scroll view; the distance moved later decides
        // between them.
        if (s && s->content && s->is_active_and_enabled()) {
          drag_scroll = s;
          drag_start = e.pixel;
          drag_content_start = s->content->anchored_position();
        }
        break;
      }
      case Input::Kind::move:
      case Input::Kind::up: {
        // A release shares this step with moves, so content reaches the final point before the
        // drag ends.
        if (drag_scroll && in.held_) {
          const Vec2 d = e.pixel - drag_start;
          const float threshold = drag_scroll->drag_threshold;
          // Compares squares to avoid a root. At a threshold of 10, a move of (6, 8) gives 100 and
          // is still a tap, while (7, 8) gives 113 and starts the drag.
          if (!dragging && d.x * d.x + d.y * d.y > threshold * threshold) {
            dragging = true;
            // A drag is not a tap: the button pressed at its start lets go.
            if (pressed_button) pressed_button->pressed_ = false;
            pressed_button = nullptr;
          }
          if (dragging) drag_to(e.pixel);
        }
        if (e.kind == Input::Kind::move) break;
        in.held_ = false;
        in.up_this_frame_ = true;
        drag_scroll = nullptr;
        dragging = false;
        const HitTarget* hit = hit_test(e.pixel);
        // Null after a drag, so letting go over the button where it began doesn't click.
        Button* pressed = pressed_button;
        pressed_button = nullptr;
        if (pressed) pressed->pressed_ = false;
        if (!hit) break;
        in.over_interface_ = true;
        Button* b = hit->object->get_component_in_parent<Button>();
        if (b && b == pressed && b->usable()) b->click();
        break;
      }
      case Input::Kind::scroll: {
        const HitTarget* hit = hit_test(e.pixel);
        if (!hit) break;
        ScrollRect* s = hit->object->get_component_in_parent<ScrollRect>();
        if (!s) break;
        Canvas* canvas = hit->object->get_component_in_parent<Canvas>();
        // Wheel deltas are in pixels; dividing by the canvas scale turns them into its units.
        const float scale = canvas ? canvas->scale_factor() : 1;
        s->scroll_by({e.delta.x / scale, e.delta.y / scale});
        break;
      }
    }
  }
  in.frame_events_.clear();
}

}  // namespace engine
