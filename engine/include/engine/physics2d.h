// 2D tap areas and the point query: which enabled area lies under a world point.
#pragma once

#include <vector>

#include "engine/component.h"
#include "engine/math.h"

namespace engine {

class Collider2D : public Component {
 public:
  Vec2 offset{0, 0};
  virtual bool contains(Vec2 world_point) const = 0;
};

class BoxCollider2D : public Collider2D {
 public:
  Vec2 size{1, 1};
  void fields(Fields& f) override;
  bool contains(Vec2 world_point) const override;
};

class CircleCollider2D : public Collider2D {
 public:
  float radius = 0.5f;
  void fields(Fields& f) override;
  bool contains(Vec2 world_point) const override;
};

class Runtime;

namespace physics2d {

// The topmost enabled area (on an active object) containing the point: nearest
// the camera (lowest world z), then last in tree order. nullptr when none.
Collider2D* overlap_point(Vec2 world_point);
Collider2D* overlap_point(Runtime& runtime, Vec2 world_point);
// Every such area, topmost first.
std::vector<Collider2D*> overlap_point_all(Runtime& runtime, Vec2 world_point);

}  // namespace physics2d
}  // namespace engine
