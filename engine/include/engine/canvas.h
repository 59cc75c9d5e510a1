// Interface canvases and groups. A canvas lays its interface out in canvas
// units scaled from a 1080x1920 portrait reference to the screen; in overlay
// mode its world space is screen pixels, in camera-space mode the camera's world.
// By default the whole reference fits on the screen (turned on its side on a
// landscape screen), and the canvas is never wider than `max_width` units so that
// panels parked beside the screen stay out of sight on wide screens.
#pragma once

#include "engine/component.h"
#include "engine/math.h"

namespace engine {

enum class CanvasMode { screen_overlay, camera_space };
// expand: the reference fits inside the canvas; match: the older blend of the
// width and height ratios by `match_width_or_height`.
enum class CanvasScale { expand, match };

class Canvas : public Component {
 public:
  Canvas() { builtin_kind_ = BuiltinKind::canvas; }
  void on_enable() override;
  void on_disable() override;
  CanvasMode mode = CanvasMode::screen_overlay;
  Vec2 reference_resolution{1080, 1920};
  CanvasScale scale_mode = CanvasScale::expand;
  float match_width_or_height = 0.5f;  // match mode: 0 width, 1 height, blended on a log scale
  float max_width = 1800;              // expand mode: widest canvas in units; 0 no limit
  int sorting_order = 0;               // among canvases of the same mode

  void fields(Fields& f) override;
  void awake() override;

  // Canvas units per screen pixel, inverted: pixels per canvas unit.
  float scale_factor() const;
  // Size of the canvas in canvas units.
  Vec2 size() const;
  // The runtime's safe area in canvas units, relative to the canvas centre (y up).
  Rect safe_rect() const;
  // Places the canvas object for its mode; the runtime calls it every frame.
  void place();
};

// Opacity and usability of a whole subtree. Opacity multiplies down the tree;
// `interactable` false makes every button below unusable; `blocks_raycasts`
// false lets taps pass through everything below. Opacity alone does not change
// what taps hit.
class CanvasGroup : public Component {
 public:
  CanvasGroup() { builtin_kind_ = BuiltinKind::group; }
  float alpha = 1;
  bool interactable = true;
  bool blocks_raycasts = true;
  bool ignore_parent_groups = false;

  void fields(Fields& f) override;
};

}  // namespace engine
