// Objects: the named tree everything in a screen lives in, with its transform,
// its interface rectangle and its attached components.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/component.h"
#include "engine/math.h"

namespace engine {

class Runtime;

// Interface rectangle data (kept on every object; used when `enabled`).
// For such objects the local position is the pivot's offset from the parent's
// pivot, as with any object; the anchored position is the pivot's offset from
// the anchor reference point in the parent's rectangle.
struct RectTransform {
  bool enabled = false;
  Vec2 anchor_min{0.5f, 0.5f};
  Vec2 anchor_max{0.5f, 0.5f};
  Vec2 pivot{0.5f, 0.5f};
  Vec2 size_delta{100, 100};  // size beyond the anchor box (the size, for point anchors)
};

class Object : public std::enable_shared_from_this<Object> {
 public:
  Object(Runtime* runtime, std::string name);
  ~Object();
  Object(const Object&) = delete;
  Object& operator=(const Object&) = delete;

  Runtime& runtime() const { return *runtime_; }
  const std::string& name() const { return name_; }
  void set_name(std::string name) { name_ = std::move(name); }

  // --- Activity --------------------------------------------------------------
  bool active_self() const { return active_self_; }
  bool active_in_hierarchy() const;
  // Runs on_enable/on_disable (and awake on first activation) down the tree.
  // Deactivating stops the routines of every component that becomes inactive.
  void set_active(bool active);

  // --- Transform (rotation in degrees about the screen axis, counter-clockwise)
  // For interface objects the anchored position is what is stored, so a
  // rectangle keeps its anchoring when its parent changes size.
  Vec3 local_position() const;
  void set_local_position(Vec3 p);
  float local_position_z() const { return local_position_.z; }
  float local_rotation() const { return local_rotation_; }
  void set_local_rotation(float degrees);
  Vec3 local_scale() const { return local_scale_; }
  void set_local_scale(Vec3 s);
  // A layout's own adjustment on top of the authored or animated transform: the
  // object is scaled by `scale` about its pivot and moved by `offset` (parent
  // units). Safe-area fitting uses it, so entry animations of scale and position
  // keep working on the fitted object.
  void set_layout_fit(float scale, Vec2 offset);
  float layout_fit_scale() const { return fit_scale_; }
  Vec2 layout_fit_offset() const { return fit_offset_; }

  // World values. A canvas's world space is screen pixels (overlay) or the
  // camera's world (camera space); see canvas.h.
  Vec3 position() const;
  void set_position(Vec3 world);
  float rotation() const;
  void set_rotation(float world_degrees);
  Mat2D world_matrix() const;
  Mat2D local_matrix() const;
  // Turns the object about a world point by `degrees` (positive counter-clockwise):
  // its world position swings about the point and its rotation grows by `degrees`.
  void rotate_around(Vec3 point, float degrees);
  void translate(Vec3 world_delta) { set_position(position() + world_delta); }

  // --- Interface rectangle ---------------------------------------------------
  // The writable form counts as a change of the rectangle (this object and
  // everything below it are placed again); read through a const object when
  // only looking.
  RectTransform& rect() {
    transform_changed();
    return rect_;
  }
  const RectTransform& rect() const { return rect_; }
  Vec2 anchored_position() const;
  void set_anchored_position(Vec2 p);
  // Width and height from the parent's rectangle, anchors and size delta.
  Vec2 rect_size() const;
  void set_size(Vec2 size);  // sets size_delta so that rect_size() == size
  // The rectangle in the object's own space (pivot at the origin).
  Rect local_rect() const;

  // --- Hierarchy -------------------------------------------------------------
  Object* parent() const { return parent_ && !parent_->is_root_container_ ? parent_ : nullptr; }
  // Moves the object under `parent` (nullptr: the top of its tree), appended as
  // last child. keep_world keeps its world position and rotation.
  void set_parent(Object* parent, bool keep_world = true);
  int child_count() const { return static_cast<int>(children_.size()); }
  Object* child(int index) const;
  const std::vector<std::shared_ptr<Object>>& children() const { return children_; }
  int sibling_index() const;
  void set_sibling_index(int index);
  void set_as_last_sibling();
  void set_as_first_sibling();
  bool is_descendant_of(const Object* ancestor) const;
  // Slash-separated names below this object ("Panel/Button"); nullptr if absent.
  Object* find(std::string_view path) const;
  Object* find_in_descendants(std::string_view name) const;  // depth first
  // Names from the top of the tree ("Canvas/Panel/Button").
  std::string path() const;

  // --- Components ------------------------------------------------------------
  template <class T, class... Args>
  T* add_component(Args&&... args) {
    auto owned = std::make_unique<T>(std::forward<Args>(args)...);
    T* raw = owned.get();
    attach(std::move(owned));
    return raw;
  }
  // Attaches a component made elsewhere (the registry). Runs awake/on_enable at
  // once if the object is active.
  Component* attach(std::unique_ptr<Component> component);
  template <class T>
  T* get_component() const {
    for (auto& c : components_)
      if (auto* t = dynamic_cast<T*>(c.get()); t && !c->destroyed()) return t;
    return nullptr;
  }
  template <class T>
  std::vector<T*> get_components() const {
    std::vector<T*> out;
    for (auto& c : components_)
      if (auto* t = dynamic_cast<T*>(c.get()); t && !c->destroyed()) out.push_back(t);
    return out;
  }
  template <class T>
  T* get_component_in_children(bool include_inactive = false) const {
    if (!include_inactive && !active_in_hierarchy()) return nullptr;
    if (auto* t = get_component<T>()) return t;
    for (auto& child : children_)
      if (auto* t = child->get_component_in_children<T>(include_inactive)) return t;
    return nullptr;
  }
  template <class T>
  std::vector<T*> get_components_in_children(bool include_inactive = false) const {
    std::vector<T*> out;
    collect_in_children(out, include_inactive);
    return out;
  }
  template <class T>
  T* get_component_in_parent() const {
    for (const Object* o = this; o; o = o->parent_)
      if (auto* t = o->get_component<T>()) return t;
    return nullptr;
  }
  // By registered type name ("Button"); nullptr if none.
  Component* get_component(std::string_view type_name) const;
  const std::vector<std::unique_ptr<Component>>& components() const { return components_; }

  // --- Life ------------------------------------------------------------------
  // Marks the object (children and components with it) for destruction at the
  // end of the frame; it keeps working until then.
  void destroy();
  bool destroyed() const { return destroyed_; }
  // Keeps this object (a top-level object: it is moved to the top) alive across
  // screen loads.
  void keep_across_loads();
  bool kept_across_loads() const;
  std::weak_ptr<Object> handle() { return weak_from_this(); }

 private:
  friend class Runtime;
  friend class TreeEditor;
  friend struct FrameState;  // the frame phases (runtime_impl.h)
  friend class GridLayoutGroup;
  template <class T>
  void collect_in_children(std::vector<T*>& out, bool include_inactive) const {
    if (!include_inactive && !active_in_hierarchy()) return;
    for (auto* t : get_components<T>()) out.push_back(t);
    for (auto& child : children_) child->collect_in_children(out, include_inactive);
  }
  Rect parent_rect() const;
  Vec2 anchor_offset() const;
  bool attached() const;  // in the runtime's screen or kept tree
  // Derived state is cached: world placement and rectangle size behind a dirty
  // flag that spreads to the whole subtree on any change (so a clean object has
  // clean ancestors), activity in the hierarchy behind the runtime's count of
  // tree edits.
  void transform_changed();
  void mark_subtree_dirty();
  void hierarchy_changed();  // parent or activity changed
  void refresh_transform() const;
  const Mat2D& cached_world_matrix() const {
    if (transform_dirty_) refresh_transform();
    return world_;
  }
  float cached_world_z() const {
    if (transform_dirty_) refresh_transform();
    return world_z_;
  }

  // Fields the frame reads for every object come first, to share cache lines.
  Runtime* runtime_;
  Object* parent_ = nullptr;
  bool active_self_ = true;
  bool destroyed_ = false;
  bool is_root_container_ = false;  // the runtime's hidden screen/kept/build roots
  bool live_root_ = false;          // a root whose tree is in play (not a detached build)
  mutable bool transform_dirty_ = true;
  mutable bool active_cache_ = false;
  mutable std::uint64_t active_epoch_ = 0;
  // Grows whenever a child is added, removed, reordered, switched on or off,
  // moved or resized, so a layout of the children can tell it has nothing to do.
  std::uint32_t child_changes_ = 0;
  std::vector<std::shared_ptr<Object>> children_;
  std::vector<std::unique_ptr<Component>> components_;
  mutable Mat2D world_;
  mutable float world_z_ = 0;
  mutable float world_rotation_ = 0;
  mutable Vec2 size_;             // rect_size(), for rect objects
  Vec3 local_position_{0, 0, 0};  // x,y hold the anchored position for rect objects
  float local_rotation_ = 0;
  Vec3 local_scale_{1, 1, 1};
  float fit_scale_ = 1;
  Vec2 fit_offset_{0, 0};
  RectTransform rect_;
  std::string name_;

 public:
  std::string tag;
};

template <class T>
Component* find_component_of(const Object& object) {
  return object.get_component<T>();
}

template <class T>
T* Component::get_component() const {
  return object_->get_component<T>();
}

}  // namespace engine
