// Interface layouts for every screen shape: anchoring inside the safe area,
// shrinking a panel until it fits there, and a second set of rectangle values
// for landscape screens. They run in the layout phase, after the canvases are
// placed and before grids arrange their cells, in that order.
#pragma once

#include "engine/component.h"
#include "engine/math.h"

namespace engine {

class Canvas;

// The rectangle `object` would have, in units of its canvas relative to the canvas
// centre (y up), with every stretched ancestor at rest over its parent (panels
// that slide in rest at position 0) and the layout fits of the ancestors undone.
// False when the object is not under a canvas.
bool rest_rect_in_canvas(const Object& object, Rect& out, const Canvas** canvas = nullptr);

// Authored anchors count inside the canvas's safe area instead of the parent's
// rectangle: anchor 0 is the safe area's bottom (or left) edge. For bars and
// corner groups whose parent covers the canvas. Anchors that something else
// changes meanwhile (a landscape layout) become the ones it maps.
class SafeArea : public Component {
 public:
  SafeArea() { builtin_kind_ = BuiltinKind::safe_area; }
  void awake() override;
  void on_enable() override;
  void on_disable() override;
  void place();

 private:
  bool captured_ = false;
  bool written_ = false;
  Vec2 anchor_min_, anchor_max_;    // in the safe area
  Vec2 written_min_, written_max_;  // what was last written, in the parent
};

// Shrinks the object (never grows it) and moves it, through its layout fit, so
// that its rectangle lies inside the safe area, `margin` units from its edges.
// For pop-up boxes: their own scale and slide animations keep working.
class FitInSafeArea : public Component {
 public:
  FitInSafeArea() { builtin_kind_ = BuiltinKind::fit; }
  float margin = 24;
  void fields(Fields& f) override;
  void on_enable() override;
  void on_disable() override;
  void place();
};

// Rectangle values used while the screen is wider than tall; the authored ones
// come back in portrait. A value left at its default keeps the authored one.
// Applied when the orientation changes (and when the object first lays out), so
// animations of the same values run undisturbed in between.
class LandscapeLayout : public Component {
 public:
  LandscapeLayout() { builtin_kind_ = BuiltinKind::landscape; }
  static constexpr float kUnset = -1e9f;
  Vec2 anchor_min{kUnset, kUnset};
  Vec2 anchor_max{kUnset, kUnset};
  Vec2 pivot{kUnset, kUnset};
  Vec2 position{kUnset, kUnset};  // anchored position
  Vec2 size{kUnset, kUnset};      // size delta, as "size" of a screen file's rect
  Vec2 scale{kUnset, kUnset};

  void fields(Fields& f) override;
  void awake() override;
  void on_enable() override;
  void on_disable() override;
  void place();
  // How far the orientation now applied moves the authored anchored position: what
  // an animation authored in portrait adds to its points to end where this put it.
  Vec2 position_shift() const;

 private:
  void capture();
  bool captured_ = false;
  int applied_ = -1;  // 0 portrait, 1 landscape
  Vec2 portrait_anchor_min_, portrait_anchor_max_, portrait_pivot_, portrait_position_,
      portrait_size_, portrait_scale_;
};

}  // namespace engine
