// Tap areas in the world and the point query that finds them.
#include "engine/physics2d.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "engine/log.h"
#include "runtime_impl.h"

namespace engine {

void BoxCollider2D::fields(Fields& f) {
  f("size", size);
  f("offset", offset);
}

bool BoxCollider2D::contains(Vec2 p) const {
  // Testing in the box's own space lets a rotated or scaled box be checked as an upright one; size
  // and offset are in local units, and points on the edge count as inside.
  const Vec2 local = object().world_matrix().inverse().apply(p) - offset;
  return std::fabs(local.x) <= size.x / 2 && std::fabs(local.y) <= size.y / 2;
}

void CircleCollider2D::fields(Fields& f) {
  f("radius", radius);
  f("offset", offset);
}

bool CircleCollider2D::contains(Vec2 p) const {
  const Mat2D m = object().world_matrix();
  const Vec2 centre = m.apply(offset);
  // The column lengths are the scales of the two axes. The larger one is used, so the area stays a
  // circle: radius 1 under scale (2, 3) reaches 3 units.
  const float scale = std::max(std::hypot(m.a, m.b), std::hypot(m.c, m.d));
  const float r = radius * scale;
  const Vec2 d = p - centre;
  return d.x * d.x + d.y * d.y <= r * r;
}

namespace physics2d {

std::vector<Collider2D*> overlap_point_all(Runtime& runtime, Vec2 p) {
  std::vector<std::pair<Collider2D*, float>> hits;  // with world z
  runtime.for_each_object([&](Object& o) {
    if (!o.active_in_hierarchy()) return;
    for (auto* c : o.get_components<Collider2D>())
      if (c->enabled() && c->contains(p)) hits.push_back({c, o.position().z});
  });
  // Later in tree order is on top; nearer the camera (lower z) before that.
  std::reverse(hits.begin(), hits.end());
  // The sort must be stable to keep the reversed tree order among equal depths: hits A, B at the
  // same z come out as B, A.
  std::stable_sort(hits.begin(), hits.end(),
                   [](const auto& a, const auto& b) { return a.second < b.second; });
  std::vector<Collider2D*> out;
  for (auto& h : hits) out.push_back(h.first);
  return out;
}

// The front of the sorted list is the topmost hit; null when nothing is hit.
Collider2D* overlap_point(Runtime& runtime, Vec2 p) {
  auto all = overlap_point_all(runtime, p);
  return all.empty() ? nullptr : all.front();
}

Collider2D* overlap_point(Vec2 p) {
  Runtime* rt = Runtime::current();
  return rt ? overlap_point(*rt, p) : nullptr;
}

}  // namespace physics2d

}  // namespace engine
