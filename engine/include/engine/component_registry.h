// Maps the component type names used in screen files to factories. The engine's
// own components are registered already; game code registers its own, e.g.
//   engine::register_component<Bottlecontroller>("Bottlecontroller");
// from one registration function called before the first screen loads.
#pragma once

#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <typeindex>
#include <vector>

namespace engine {

class Component;

class ComponentRegistry {
 public:
  using Factory = std::function<std::unique_ptr<Component>()>;

  // The process-wide registry every runtime uses; holds the engine's components.
  static ComponentRegistry& global();

  // Returns false (and logs) when the name is taken by another type.
  bool add(std::string name, std::type_index type, Factory factory);
  std::unique_ptr<Component> create(std::string_view name) const;
  bool contains(std::string_view name) const;
  // The registered name of a type, or nullptr.
  const std::string* name_of(std::type_index type) const;
  std::vector<std::string> names() const;

 private:
  struct Entry {
    std::string name;
    std::type_index type;
    Factory factory;
  };
  const Entry* find(std::string_view name) const;
  std::deque<Entry> entries_;  // deque: names handed out stay put
};

template <class T>
bool register_component(std::string name) {
  return ComponentRegistry::global().add(std::move(name), typeid(T),
                                         [] { return std::make_unique<T>(); });
}

}  // namespace engine

// For a component defined in a .cpp that other code references: registers it at
// start-up. (A file nothing else references may be dropped from a static
// library by the linker; prefer an explicit registration function there.)
#define ENGINE_REGISTER_COMPONENT(Type) \
  static const bool engine_registered_##Type = ::engine::register_component<Type>(#Type)
