// The layout phase: canvases are placed on the screen, then grids arrange their cells.
#include <algorithm>

#include "engine/button.h"
#include "engine/camera_framing.h"
#include "engine/canvas.h"
#include "engine/grid_layout_group.h"
#include "engine/safe_area.h"
#include "engine/scroll_rect.h"
#include "runtime_impl.h"

namespace engine {

void Canvas::on_enable() {
  impl_of(runtime()).frame.layout_components.push_back(this);
}
void Canvas::on_disable() {
  auto& l = impl_of(runtime()).frame.layout_components;
  l.erase(std::remove(l.begin(), l.end(), this), l.end());
}
void GridLayoutGroup::on_enable() {
  impl_of(runtime()).frame.layout_components.push_back(this);
}
void GridLayoutGroup::on_disable() {
  auto& l = impl_of(runtime()).frame.layout_components;
  l.erase(std::remove(l.begin(), l.end(), this), l.end());
}

void FrameState::forget(const Component& c) {
  layout_components.erase(std::remove(layout_components.begin(), layout_components.end(), &c),
                          layout_components.end());
  if (static_cast<const Component*>(pressed_button) == &c) pressed_button = nullptr;
  if (static_cast<const Component*>(drag_scroll) == &c) {
    drag_scroll = nullptr;
    dragging = false;
  }
}

void FrameState::layout() {
  // In passes: canvases, then the rectangles that depend on the screen's shape and
  // safe area (in that order), then grids, then cameras that frame what grids placed.
  // By index: placing never changes the list, but be safe against callbacks.
  using Kind = Component::BuiltinKind;
  auto pass = [this](Kind kind, auto&& run) {
    for (size_t i = 0; i < layout_components.size(); ++i) {
      Component* c = layout_components[i];
      if (c->builtin_kind_ == kind && c->is_active_and_enabled()) run(c);
    }
  };
  pass(Kind::canvas, [](Component* c) { static_cast<Canvas*>(c)->place(); });
  pass(Kind::landscape, [](Component* c) { static_cast<LandscapeLayout*>(c)->place(); });
  pass(Kind::safe_area, [](Component* c) { static_cast<SafeArea*>(c)->place(); });
  pass(Kind::fit, [](Component* c) { static_cast<FitInSafeArea*>(c)->place(); });
  pass(Kind::grid, [](Component* c) { static_cast<GridLayoutGroup*>(c)->arrange(); });
  pass(Kind::framing, [](Component* c) { static_cast<CameraFraming*>(c)->place(); });
}

}  // namespace engine
