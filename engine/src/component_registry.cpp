// The component registry and the engine's own components in it.
#include "engine/component_registry.h"

#include "engine/button.h"
#include "engine/camera.h"
#include "engine/camera_framing.h"
#include "engine/canvas.h"
#include "engine/grid_layout_group.h"
#include "engine/image.h"
#include "engine/log.h"
#include "engine/mirror.h"
#include "engine/physics2d.h"
#include "engine/rect_mask_2d.h"
#include "engine/safe_area.h"
#include "engine/scroll_rect.h"
#include "engine/sprite_renderer.h"
#include "engine/text.h"

namespace engine {

namespace {
template <class T>
void add_builtin(ComponentRegistry& r, const char* name) {
  // T needs a default constructor. The factory makes a new T on each call, and typeid(T) lets
  // name_of find the name from the type.
  r.add(name, typeid(T), [] { return std::make_unique<T>(); });
}
}  // namespace

ComponentRegistry& ComponentRegistry::global() {
  // Built once, on the first call. The registry is allocated and not deleted, so it stays usable
  // even while other static objects are destroyed at exit.
  static ComponentRegistry* registry = [] {
    auto* r = new ComponentRegistry;
    add_builtin<Camera>(*r, "Camera");
    add_builtin<BoxCollider2D>(*r, "BoxCollider2D");
    add_builtin<CircleCollider2D>(*r, "CircleCollider2D");
    add_builtin<SpriteRenderer>(*r, "SpriteRenderer");
    add_builtin<LineRenderer>(*r, "LineRenderer");
    add_builtin<Canvas>(*r, "Canvas");
    add_builtin<CanvasGroup>(*r, "CanvasGroup");
    add_builtin<Image>(*r, "Image");
    add_builtin<Text>(*r, "Text");
    add_builtin<Button>(*r, "Button");
    add_builtin<ScrollRect>(*r, "ScrollRect");
    add_builtin<GridLayoutGroup>(*r, "GridLayoutGroup");
    add_builtin<RectMask2D>(*r, "RectMask2D");
    add_builtin<SafeArea>(*r, "SafeArea");
    add_builtin<FitInSafeArea>(*r, "FitInSafeArea");
    add_builtin<LandscapeLayout>(*r, "LandscapeLayout");
    add_builtin<CameraFraming>(*r, "CameraFraming");
    add_builtin<MirrorInRtl>(*r, "MirrorInRtl");
    return r;
  }();
  return *registry;
}

const ComponentRegistry::Entry* ComponentRegistry::find(std::string_view name) const {
  for (const auto& e : entries_)
    if (e.name == name) return &e;
  return nullptr;
}

// Adding the same name with the same type again succeeds but keeps the first factory; the new one
// is dropped. The same name for another type is logged and refused, so find() has one entry per
// name.
bool ComponentRegistry::add(std::string name, std::type_index type, Factory factory) {
  if (const Entry* e = find(name)) {
    if (e->type == type) return true;
    log::error("component name \"" + name + "\" is already registered for another type");
    return false;
  }
  entries_.push_back({std::move(name), type, std::move(factory)});
  return true;
}

// An unknown name gives null without a log line, so reporting it is up to the caller.
std::unique_ptr<Component> ComponentRegistry::create(std::string_view name) const {
  const Entry* e = find(name);
  if (!e) return nullptr;
  auto c = e->factory();
  // The component borrows the entry's name instead of copying it, so the entry must stay at its
  // address while the component lives.
  if (c) c->type_name_ = &e->name;
  return c;
}

bool ComponentRegistry::contains(std::string_view name) const {
  return find(name) != nullptr;
}

// A type registered under two names gives the one added first.
const std::string* ComponentRegistry::name_of(std::type_index type) const {
  for (const auto& e : entries_)
    if (e.type == type) return &e.name;
  return nullptr;
}

std::vector<std::string> ComponentRegistry::names() const {
  std::vector<std::string> out;
  for (const auto& e : entries_) out.push_back(e.name);
  return out;
}

}  // namespace engine
