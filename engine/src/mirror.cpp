// Mirroring rows for right-to-left languages.
#include "engine/mirror.h"

#include "engine/object.h"
#include "engine/strings.h"

namespace engine {

namespace {

void flip(Object& child) {
  RectTransform& r = child.rect();
  const Vec2 min = r.anchor_min, max = r.anchor_max;
  r.anchor_min.x = 1 - max.x;
  r.anchor_max.x = 1 - min.x;
  r.pivot.x = 1 - r.pivot.x;
  const Vec2 p = child.anchored_position();
  child.set_anchored_position({-p.x, p.y});
}

}  // namespace

void MirrorInRtl::on_enable() {
  apply();
}

void MirrorInRtl::late_update() {
  apply();
}

void MirrorInRtl::apply() {
  const bool want = strings().rtl();
  // A child something else placed anew since (a layout for the other orientation)
  // stands where that put it, unmirrored.
  std::vector<Placed> still;
  for (const Placed& p : placed_) {
    if (p.child->anchored_position().x == p.position.x) still.push_back(p);
  }
  if (want == mirrored_ && still.size() == placed_.size()) return;
  if (mirrored_)
    for (const Placed& p : still) flip(*p.child);
  placed_.clear();
  mirrored_ = want;
  if (!want) return;
  for (const auto& child : object().children()) {
    if (!child->rect().enabled) continue;
    flip(*child);
    placed_.push_back({child.get(), child->anchored_position()});
  }
}

}  // namespace engine
