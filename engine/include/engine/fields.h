// Authored fields: a component lists its data-driven fields once in
// `fields(Fields&)`, and the same list serves loading a screen, copying an
// object and writing it back out.
//
//   void fields(engine::Fields& f) override {
//     f("numberofcolorsinbottle", numberofcolorsinbottle);
//     f("TopColor", TopColor);
//     f("bottle", bottle_object);   // Object*: a path in the screen file
//     f("other", other_controller); // Bottlecontroller*: a path to an object holding one
//   }
//
// Supported: int, float, double, bool, std::string, enums (as integers), Color
// ("#RRGGBBAA" or [r,g,b,a]), Vec2, Vec3, Rect (a record of x, y, width, height), Curve, Sprite,
// TemplateRef, Object*, pointers to components, records with their own `fields`, and std::vector of
// any of these (nested lists included).
#pragma once

#include <concepts>
#include <cstddef>
#include <string>
#include <type_traits>
#include <vector>

#include "engine/curve.h"
#include "engine/math.h"

namespace engine {

class Object;
class Component;

// Defined in object.h: the first component of type T on the object.
template <class T>
Component* find_component_of(const Object& object);

// A picture by its asset name; the front end owns the pixels.
struct Sprite {
  std::string name;
  bool empty() const { return name.empty(); }
  friend bool operator==(const Sprite&, const Sprite&) = default;
};

// A template (data/templates/NAME.json) by name; Runtime::instantiate copies it.
struct TemplateRef {
  std::string name;
  bool empty() const { return name.empty(); }
  friend bool operator==(const TemplateRef&, const TemplateRef&) = default;
};

// Type-erased pointer-to-component slot, so readers can resolve a path to an
// object and then to the component of the slot's type.
struct ComponentSlot {
  void* slot;
  Component* (*get)(void* slot);
  bool (*set)(void* slot, Component* c);  // false when c is not of the slot's type
  Component* (*find_on)(const Object& object);
  const std::type_info* type;  // for messages
};

class Fields {
 public:
  virtual ~Fields() = default;

  template <class T>
  void operator()(const char* name, T& value);

  virtual bool reading() const = 0;

  // Leaves.
  virtual void value(int& v) = 0;
  virtual void value(float& v) = 0;
  virtual void value(double& v) = 0;
  virtual void value(bool& v) = 0;
  virtual void value(std::string& v) = 0;
  virtual void value(Color& v) = 0;
  virtual void value(Vec2& v) = 0;
  virtual void value(Vec3& v) = 0;
  virtual void value(Curve& v) = 0;
  virtual void value(Sprite& v) = 0;
  virtual void value(TemplateRef& v) = 0;
  virtual void object_ref(Object*& v) = 0;
  virtual void component_ref(const ComponentSlot& slot) = 0;

  // Structure. begin_field returns false when the data has no such field (the
  // value keeps its default); begin_list returns the element count to use.
  virtual bool begin_field(const char* name) = 0;
  virtual void end_field() = 0;
  virtual std::size_t begin_list(std::size_t current_size) = 0;
  virtual void begin_element(std::size_t index) = 0;
  virtual void end_element() = 0;
  virtual void end_list() = 0;
  virtual void begin_record() = 0;
  virtual void end_record() = 0;
};

template <class T>
concept HasFields = requires(T& t, Fields& f) {
  t.fields(f);
};

inline void visit(Fields& f, int& v) {
  f.value(v);
}
inline void visit(Fields& f, float& v) {
  f.value(v);
}
inline void visit(Fields& f, double& v) {
  f.value(v);
}
inline void visit(Fields& f, bool& v) {
  f.value(v);
}
inline void visit(Fields& f, std::string& v) {
  f.value(v);
}
inline void visit(Fields& f, Color& v) {
  f.value(v);
}
inline void visit(Fields& f, Vec2& v) {
  f.value(v);
}
inline void visit(Fields& f, Vec3& v) {
  f.value(v);
}
inline void visit(Fields& f, Curve& v) {
  f.value(v);
}
inline void visit(Fields& f, Sprite& v) {
  f.value(v);
}
inline void visit(Fields& f, TemplateRef& v) {
  f.value(v);
}
inline void visit(Fields& f, Object*& v) {
  f.object_ref(v);
}
// A rectangle is a record: {"x": 0, "y": 0, "width": 1, "height": 1}.
inline void visit(Fields& f, Rect& v) {
  f.begin_record();
  f("x", v.x);
  f("y", v.y);
  f("width", v.width);
  f("height", v.height);
  f.end_record();
}

template <class T>
requires std::is_enum_v<T>
void visit(Fields& f, T& v) {
  int i = static_cast<int>(v);
  f.value(i);
  v = static_cast<T>(i);
}

template <class T>
requires std::derived_from<T, Component>
void visit(Fields& f, T*& v) {
  ComponentSlot slot{&v, [](void* s) -> Component* { return *static_cast<T**>(s); },
                     [](void* s, Component* c) {
                       T* typed = c ? dynamic_cast<T*>(c) : nullptr;
                       if (c && !typed) return false;
                       *static_cast<T**>(s) = typed;
                       return true;
                     },
                     [](const Object& o) -> Component* { return find_component_of<T>(o); },
                     &typeid(T)};
  f.component_ref(slot);
}

template <class T>
requires HasFields<T> &&(!std::derived_from<T, Component>)void visit(Fields& f, T& v) {
  f.begin_record();
  v.fields(f);
  f.end_record();
}

template <class T>
void visit(Fields& f, std::vector<T>& list) {
  const std::size_t n = f.begin_list(list.size());
  list.resize(n);
  for (std::size_t i = 0; i < n; ++i) {
    f.begin_element(i);
    if constexpr (std::is_same_v<T, bool>) {
      bool b = list[i];
      visit(f, b);
      list[i] = b;
    } else {
      visit(f, list[i]);
    }
    f.end_element();
  }
  f.end_list();
}

template <class T>
void Fields::operator()(const char* name, T& value) {
  if (begin_field(name)) {
    visit(*this, value);
    end_field();
  }
}

}  // namespace engine
