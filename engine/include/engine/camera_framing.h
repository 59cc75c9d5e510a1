// Moves and zooms the camera it sits on so that a group of world objects fills
// an interface rectangle (the part of the screen the interface leaves free) as
// large as it fits, whatever the screen's shape. Runs last in the layout phase,
// after grids have arranged the objects it frames.
#pragma once

#include <vector>

#include "engine/component.h"
#include "engine/math.h"

namespace engine {

class CameraFraming : public Component {
 public:
  CameraFraming() { builtin_kind_ = BuiltinKind::framing; }

  Object* area = nullptr;        // interface rectangle on a screen-overlay canvas
  std::vector<Object*> targets;  // the rectangles of their shown children are framed
  float side_padding = 0;        // world units beside the targets kept inside the area
  float top_padding = 0;         // world units above the targets kept inside the area
  // World units above the targets, beyond the top padding, kept inside the area as
  // well: room for a bottle lifted and tilted over another to pour.
  float headroom = 0;
  // Pictures that fill the view whatever it frames: each keeps the camera's centre
  // and is scaled from its authored scale so that `backdrop_size` (its world size at
  // that scale) covers the view.
  std::vector<Object*> backdrops;
  Vec2 backdrop_size{0, 0};
  float smoothing = 0.12f;  // seconds to close most of a change; 0 jumps

  void fields(Fields& f) override;
  void awake() override;
  void on_enable() override;
  void on_disable() override;
  void place();

  // Screen pixels per world unit of the latest framing; 0 before the first.
  float pixels_per_unit() const { return pixels_per_unit_; }
  // The framed world rectangle (targets and paddings, without the headroom).
  Rect framed() const { return framed_; }

 private:
  bool framed_once_ = false;
  int screen_w_ = 0, screen_h_ = 0;
  float pixels_per_unit_ = 0;
  Rect framed_;
  std::vector<Vec2> backdrop_scales_;
};

}  // namespace engine
