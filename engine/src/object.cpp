// The object tree: activity, transforms, interface rectangles, hierarchy and
// component attachment.
#include "engine/object.h"

#include <algorithm>

#include "engine/component_registry.h"
#include "engine/log.h"
#include "runtime_impl.h"

namespace engine {

Object::Object(Runtime* runtime, std::string name) : runtime_(runtime), name_(std::move(name)) {}

Object::~Object() = default;

// Says whether the topmost ancestor is a live root container. Activity plays no part: an inactive
// object can be attached.
bool Object::attached() const {
  const Object* o = this;
  while (o->parent_) o = o->parent_;
  return o->is_root_container_ && o->live_root_;
}

// --- Cached derived state ------------------------------------------------------

void Object::transform_changed() {
  // Counted before marking, because marking returns early on a subtree that is already dirty and
  // the parent must still see the change.
  if (parent_) ++parent_->child_changes_;
  mark_subtree_dirty();
}

void Object::mark_subtree_dirty() {
  // A dirty object's whole subtree is already dirty: nothing below can have
  // been refreshed since, because refreshing starts from the top.
  if (transform_dirty_) return;
  transform_dirty_ = true;
  for (auto& c : children_) c->mark_subtree_dirty();
}

// A new parent affects both caches: the epoch invalidates every cached activity answer, and the
// dirty mark the world transforms below this object.
void Object::hierarchy_changed() {
  bump_hierarchy_epoch();
  transform_changed();
}

// Recomputes the cached size and world values, dirty ancestors first, since each result builds on
// the parent's. A root container counts as no parent and contributes no transform.
void Object::refresh_transform() const {
  const Object* p = parent_ && !parent_->is_root_container_ ? parent_ : nullptr;
  if (p && p->transform_dirty_) p->refresh_transform();
  Vec2 local_xy = local_position_.xy();
  if (rect_.enabled) {
    Rect pr;
    // The parent's rectangle in its own space, where its pivot is the origin: width 200 with pivot
    // 0.5 starts at x = -100.
    if (p && p->rect_.enabled)
      pr = {-p->rect_.pivot.x * p->size_.x, -p->rect_.pivot.y * p->size_.y, p->size_.x, p->size_.y};
    // The anchors take a share of the parent and size_delta adds to it: parent width 200, anchors
    // 0.25 to 0.75 and a delta of 20 give 100 + 20 = 120.
    size_ = {pr.width * (rect_.anchor_max.x - rect_.anchor_min.x) + rect_.size_delta.x,
             pr.height * (rect_.anchor_max.y - rect_.anchor_min.y) + rect_.size_delta.y};
    // The stored position counts from a point between the anchors, chosen by the pivot. Anchors 0
    // and 1 with pivot 0.5 give 0.5, which in a parent spanning -100 to 100 is x = 0.
    const float fx = lerp(rect_.anchor_min.x, rect_.anchor_max.x, rect_.pivot.x);
    const float fy = lerp(rect_.anchor_min.y, rect_.anchor_max.y, rect_.pivot.y);
    local_xy = local_xy + Vec2{pr.x + pr.width * fx, pr.y + pr.height * fy};
  } else {
    size_ = {};
  }
  // The layout fit is mixed in only here and in local_matrix(), so the stored position and scale
  // stay as callers set them.
  const Mat2D local =
      Mat2D::trs(local_xy + fit_offset_, local_rotation_, local_scale_.xy() * fit_scale_);
  world_ = p ? p->world_ * local : local;
  // Depth and rotation simply add up along the chain; the parent's scale does not affect them.
  world_z_ = (p ? p->world_z_ : 0) + local_position_.z;
  world_rotation_ = (p ? p->world_rotation_ : 0) + local_rotation_;
  transform_dirty_ = false;
}

// The answer is cached until the next epoch bump, so any change to activity or parentage has to
// call bump_hierarchy_epoch() or stale answers remain.
bool Object::active_in_hierarchy() const {
  const std::uint64_t epoch = hierarchy_epoch();
  if (active_epoch_ == epoch) return active_cache_;
  bool active = false;
  // At the top of a tree only a live root container counts as active, so objects in a detached
  // tree are inactive whatever their own flag says.
  if (active_self_)
    active = parent_ ? parent_->active_in_hierarchy() : is_root_container_ && live_root_;
  active_cache_ = active;
  active_epoch_ = epoch;
  return active;
}

void Object::set_active(bool active) {
  if (active == active_self_) return;
  // Read before the flag changes; the bump below then forces the second read to compute afresh.
  // Under an inactive parent both are false and no tree is activated or deactivated.
  const bool was = active_in_hierarchy();
  active_self_ = active;
  bump_hierarchy_epoch();
  if (parent_) ++parent_->child_changes_;
  const bool now = active_in_hierarchy();
  if (!was && now) impl_of(*runtime_).activate_tree(*this);
  if (was && !now) impl_of(*runtime_).deactivate_tree(*this);
}

// --- Transform -------------------------------------------------------------------

Rect Object::parent_rect() const {
  if (parent_ && !parent_->is_root_container_ && parent_->rect_.enabled)
    return parent_->local_rect();
  return {};
}

// Must agree with the same sum in refresh_transform(), or local_position() and the world matrix
// would disagree.
Vec2 Object::anchor_offset() const {
  if (!rect_.enabled) return {};
  const Rect pr = parent_rect();
  const float fx = lerp(rect_.anchor_min.x, rect_.anchor_max.x, rect_.pivot.x);
  const float fy = lerp(rect_.anchor_min.y, rect_.anchor_max.y, rect_.pivot.y);
  return {pr.x + pr.width * fx, pr.y + pr.height * fy};
}

// For an interface rectangle the stored position is relative to the anchor point, so the offset is
// added here and subtracted in set_local_position(). anchored_position() returns the stored value
// as it is.
Vec3 Object::local_position() const {
  if (!rect_.enabled) return local_position_;
  const Vec2 off = anchor_offset();
  return {local_position_.x + off.x, local_position_.y + off.y, local_position_.z};
}

void Object::set_local_position(Vec3 p) {
  Vec3 stored = p;
  if (rect_.enabled) {
    const Vec2 off = anchor_offset();
    stored = {p.x - off.x, p.y - off.y, p.z};
  }
  // Compared after conversion, so setting the same place again does not dirty the subtree.
  if (stored == local_position_) return;
  local_position_ = stored;
  transform_changed();
}

void Object::set_local_rotation(float degrees) {
  if (degrees == local_rotation_) return;
  local_rotation_ = degrees;
  transform_changed();
}

void Object::set_local_scale(Vec3 s) {
  if (s == local_scale_) return;
  local_scale_ = s;
  transform_changed();
}

void Object::set_layout_fit(float scale, Vec2 offset) {
  if (scale == fit_scale_ && offset == fit_offset_) return;
  fit_scale_ = scale;
  fit_offset_ = offset;
  transform_changed();
}

Vec2 Object::anchored_position() const {
  return local_position_.xy();
}

void Object::set_anchored_position(Vec2 p) {
  if (p == local_position_.xy()) return;
  local_position_.x = p.x;
  local_position_.y = p.y;
  transform_changed();
}

Vec2 Object::rect_size() const {
  if (!rect_.enabled) return {};
  if (transform_dirty_) refresh_transform();
  return size_;
}

void Object::set_size(Vec2 size) {
  // Solves the size formula of refresh_transform() for size_delta: a width of 120 in a parent of
  // 200 with anchors 0.25 to 0.75 stores 120 - 100 = 20.
  const Rect pr = parent_rect();
  const Vec2 delta = {size.x - pr.width * (rect_.anchor_max.x - rect_.anchor_min.x),
                      size.y - pr.height * (rect_.anchor_max.y - rect_.anchor_min.y)};
  if (delta == rect_.size_delta) return;
  rect_.size_delta = delta;
  transform_changed();
}

// In the object's own space with the pivot at the origin; empty in size when the rectangle is
// disabled.
Rect Object::local_rect() const {
  const Vec2 s = rect_size();
  return {-rect_.pivot.x * s.x, -rect_.pivot.y * s.y, s.x, s.y};
}

Mat2D Object::local_matrix() const {
  const Vec3 p = local_position();
  return Mat2D::trs(p.xy() + fit_offset_, local_rotation_, local_scale_.xy() * fit_scale_);
}

Mat2D Object::world_matrix() const {
  return cached_world_matrix();
}

Vec3 Object::position() const {
  const Mat2D& m = cached_world_matrix();
  return {m.tx, m.ty, world_z_};
}

void Object::set_position(Vec3 world) {
  const Object* p = parent();
  if (!p) {
    set_local_position(world);
    return;
  }
  // Brings the world point into the parent's space; depth is handled apart because the matrix is
  // only two-dimensional.
  const Vec2 local = p->cached_world_matrix().inverse().apply(world.xy());
  set_local_position({local.x, local.y, world.z - p->cached_world_z()});
}

float Object::rotation() const {
  if (transform_dirty_) refresh_transform();
  return world_rotation_;
}

void Object::set_rotation(float world_degrees) {
  const Object* p = parent();
  // World rotation is the sum along the chain, so subtracting the parent's leaves the local part.
  set_local_rotation(world_degrees - (p ? p->rotation() : 0));
}

// Swings the position about the point, then turns the object by the same angle so it keeps facing
// the point the same way. At (1, 0) around the origin, 90 degrees leads to (0, 1); z is kept.
void Object::rotate_around(Vec3 point, float degrees) {
  const Vec3 p = position();
  const Vec2 swung = Mat2D::rotate(degrees).apply_vector(p.xy() - point.xy()) + point.xy();
  set_position({swung.x, swung.y, p.z});
  set_local_rotation(local_rotation_ + degrees);
}

void Object::set_parent(Object* parent, bool keep_world) {
  Object* target = parent;
  // Null means the top of the current tree. An object whose tree does not end in a root container
  // stays where it is.
  if (!target) {
    Object* top = this;
    while (top->parent_) top = top->parent_;
    if (!top->is_root_container_) return;
    target = top;
  }
  // A cycle would make every walk up parent_ endless.
  if (target == this || target->is_descendant_of(this)) {
    log::error("cannot move \"" + name_ + "\" under itself or its own child");
    return;
  }
  // Pose and activity must be read before the move, while the old parent still determines them.
  const Vec3 world = position();
  const float world_rotation = rotation();
  const bool was_active = active_in_hierarchy();
  std::shared_ptr<Object> self;
  if (parent_) {
    ++parent_->child_changes_;
    auto& siblings = parent_->children_;
    auto it = std::find_if(siblings.begin(), siblings.end(),
                           [this](const auto& c) { return c.get() == this; });
    if (it != siblings.end()) {
      // Holds a reference across the erase, which may otherwise drop the last one and delete this
      // object.
      self = *it;
      siblings.erase(it);
    }
  }
  if (!self) self = shared_from_this();
  parent_ = target;
  // Joins as the last child, even when the target is the parent it already had.
  target->children_.push_back(self);
  hierarchy_changed();
  // Restores position and rotation but not scale, so the object may change size under a scaled
  // parent.
  if (keep_world) {
    set_position(world);
    set_rotation(world_rotation);
  }
  // Activation comes last, so whatever it runs sees the object in its final place.
  const bool now_active = active_in_hierarchy();
  if (!was_active && now_active) impl_of(*runtime_).activate_tree(*this);
  if (was_active && !now_active) impl_of(*runtime_).deactivate_tree(*this);
}

Object* Object::child(int index) const {
  if (index < 0 || index >= child_count()) return nullptr;
  return children_[index].get();
}

int Object::sibling_index() const {
  if (!parent_) return 0;
  const auto& s = parent_->children_;
  for (size_t i = 0; i < s.size(); ++i)
    if (s[i].get() == this) return static_cast<int>(i);
  return 0;
}

void Object::set_sibling_index(int index) {
  if (!parent_) return;
  auto& s = parent_->children_;
  const int from = sibling_index();
  // The index counts after removal: moving A to 2 in A, B, C leaves B, C and then inserts at the
  // end. Anything larger is clamped, which set_as_last_sibling() relies on.
  index = std::clamp(index, 0, static_cast<int>(s.size()) - 1);
  auto self = s[from];
  s.erase(s.begin() + from);
  s.insert(s.begin() + index, self);
  ++parent_->child_changes_;
}

void Object::set_as_last_sibling() {
  set_sibling_index(1 << 30);
}
void Object::set_as_first_sibling() {
  set_sibling_index(0);
}

bool Object::is_descendant_of(const Object* ancestor) const {
  for (const Object* o = parent_; o; o = o->parent_)
    if (o == ancestor) return true;
  return false;
}

// Follows child names separated by '/'. Empty parts are skipped, so "a//b" equals "a/b", and an
// empty path returns this object. Among children of the same name only the first is followed,
// without backtracking.
Object* Object::find(std::string_view path) const {
  const Object* at = this;
  while (!path.empty()) {
    const size_t slash = path.find('/');
    const std::string_view part = path.substr(0, slash);
    path = slash == std::string_view::npos ? std::string_view{} : path.substr(slash + 1);
    if (part.empty()) continue;
    const Object* next = nullptr;
    for (const auto& c : at->children_)
      if (c->name_ == part) {
        next = c.get();
        break;
      }
    if (!next) return nullptr;
    at = next;
  }
  return const_cast<Object*>(at);
}

// Depth first: a child's whole subtree is searched before its next sibling. The object itself is
// not considered.
Object* Object::find_in_descendants(std::string_view name) const {
  for (const auto& c : children_) {
    if (c->name_ == name) return c.get();
    if (auto* found = c->find_in_descendants(name)) return found;
  }
  return nullptr;
}

std::string Object::path() const {
  std::string out = name_;
  for (const Object* o = parent_; o && !o->is_root_container_; o = o->parent_)
    out = o->name_ + "/" + out;
  return out;
}

Component* Object::attach(std::unique_ptr<Component> component) {
  Component* raw = component.get();
  raw->object_ = this;
  if (!raw->type_name_) {
    // Static because the component keeps a pointer to the string.
    static const std::string unnamed = "Component";
    const std::string* name = ComponentRegistry::global().name_of(typeid(*raw));
    raw->type_name_ = name ? name : &unnamed;
  }
  // Stored before awake() runs, so the component can already be found on its object.
  components_.push_back(std::move(component));
  if (active_in_hierarchy()) {
    auto& impl = impl_of(*runtime_);
    if (!raw->awoken_) {
      // Set before awake(), so the flag already holds if that call leads back here.
      raw->awoken_ = true;
      impl.awoken.push_back(raw);
      impl.late_updaters.push_back(raw);
      impl.to_start.push_back(raw);
      raw->awake();
    }
    // Checked again because awake() may have disabled or destroyed the component or deactivated
    // the object. On an object that is inactive from the start, this whole block is skipped.
    if (raw->enabled_ && active_in_hierarchy() && !raw->destroyed_) impl.enable_component(*raw);
  }
  return raw;
}

Component* Object::get_component(std::string_view type_name) const {
  for (auto& c : components_)
    if (!c->destroyed() && c->type_name() == type_name) return c.get();
  return nullptr;
}

// Only marks and queues the object; it stays in the tree for now, and a second call does nothing.
void Object::destroy() {
  if (destroyed_ || is_root_container_) return;
  destroyed_ = true;
  if (parent_) ++parent_->child_changes_;
  impl_of(*runtime_).marked.push_back(this);
}

void Object::keep_across_loads() {
  runtime_->keep_across_loads(this);
}

bool Object::kept_across_loads() const {
  // Climbs to the ancestor directly below the root container, so a descendant of a kept object
  // counts as kept too.
  const Object* o = this;
  while (o->parent_ && !o->parent_->is_root_container_) o = o->parent_;
  return o->parent_ && o->parent_ == impl_of(*runtime_).kept_root.get();
}

}  // namespace engine
