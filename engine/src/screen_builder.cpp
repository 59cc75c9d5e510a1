// Reading screen and template files into detached object trees, writing live
// objects back out (for copies), and resolving references once a tree is whole.
//
// A template instance in a screen (or in another template) copies the template
// and may change, besides "name", "active", "tag", "position", "rotation",
// "scale" and "rect", the authored fields of the copy's components:
//   {"template": "LevelButton", "name": "Level7",
//    "fields": {"Button": {"interactable": false},
//               "Label:Text": {"text": "7", "color": "#FFCC00"}}}
// A key is a registered component type on the copy's root object, or
// "Child/Path:Type" for one below it; the first component of that type takes
// the listed fields and keeps the template's values for the others. A list
// given there replaces the template's list. References in these fields are
// paths from the top of the screen, as everywhere else in it.

#include <filesystem>
#include <nlohmann/json.hpp>
#include <set>

#include "engine/button.h"
#include "engine/canvas.h"
#include "engine/component_registry.h"
#include "engine/log.h"
#include "engine/platform/atomic_file.h"
#include "engine/type_name.h"
#include "runtime_impl.h"

namespace engine {

namespace {

using nlohmann::json;

// The component type as a screen file names it.
std::string component_type_name(const std::type_info& type) {
  // The registered name wins. Otherwise the readable C++ name is cut after its last "::", so
  // engine::Button becomes Button.
  if (const std::string* name = ComponentRegistry::global().name_of(type)) return *name;
  std::string result = readable_type_name(type);
  const size_t colon = result.rfind("::");
  return colon == std::string::npos ? result : result.substr(colon + 2);
}

// A reference that has been read but not looked up, because its target may be built later.
// is_component decides whether object_slot or component is used. Both lead to the field itself, so
// that field must stay where it is until resolve_refs has run.
struct PendingRef {
  std::string pointer;
  json value;
  Object** object_slot = nullptr;
  ComponentSlot component{};
  bool is_component = false;
  const Object* owner = nullptr;  // whose field it is, to name it when it fails
};

// State shared by the steps of one build. Readers queue references in refs and report problems in
// error; the steps check error and stop once it is set.
struct BuildContext {
  Runtime& runtime;
  std::string source;
  Object& scope;        // the detached container the tree is built in
  bool allow_pointers;  // only copies of live objects may refer by address
  bool search_kept;     // screens may refer to objects kept across loads
  std::vector<PendingRef> refs;
  std::optional<std::string> error;
  const Object* reading = nullptr;  // the object whose fields are being read

  // Keeps the first problem only, since later ones may just follow from it. An empty pointer, the
  // top of the document, is shown as "/".
  void fail(const std::string& pointer, const std::string& problem) {
    if (!error) error = source + ": " + (pointer.empty() ? "/" : pointer) + ": " + problem;
  }
};

// Fills fields from JSON while a component's fields() names them. The top of the stack is the node
// being read: begin_field and begin_element push, their end calls pop. A value of the wrong kind
// is reported to the context and reading goes on, so callers must look at ctx.error afterwards.
class JsonReader final : public Fields {
 public:
  JsonReader(BuildContext& ctx, const json& root, std::string pointer) : ctx_(ctx) {
    stack_.push_back({&root, std::move(pointer), {}});
  }
  bool reading() const override { return true; }

  // Accepts 7 and also 7.0; 7.5 fails because the cast to int changes it.
  void value(int& v) override {
    const json& n = node();
    if (n.is_number_integer())
      v = n.get<int>();
    else if (n.is_number() && n.get<double>() == static_cast<int>(n.get<double>()))
      v = static_cast<int>(n.get<double>());
    else
      fail("expected a whole number");
  }
  void value(float& v) override {
    if (node().is_number())
      v = node().get<float>();
    else
      fail("expected a number");
  }
  void value(double& v) override {
    if (node().is_number())
      v = node().get<double>();
    else
      fail("expected a number");
  }
  void value(bool& v) override {
    if (node().is_boolean())
      v = node().get<bool>();
    else
      fail("expected true or false");
  }
  void value(std::string& v) override {
    if (node().is_string())
      v = node().get<std::string>();
    else
      fail("expected text");
  }
  void value(Color& v) override {
    const json& n = node();
    if (n.is_string()) {
      auto c = Color::parse(n.get<std::string>());
      if (c)
        v = *c;
      else
        fail("not a colour: \"" + n.get<std::string>() + "\"");
      return;
    }
    // Alpha starts at 1, so a colour given as three numbers is opaque.
    float parts[4] = {0, 0, 0, 1};
    if (!numbers(n, parts, 3, 4)) return fail("a colour is \"#RRGGBBAA\" or [r, g, b, a]");
    v = {parts[0], parts[1], parts[2], parts[3]};
  }
  void value(Vec2& v) override {
    float p[2] = {0, 0};
    if (!numbers(node(), p, 2, 2)) return fail("expected [x, y]");
    v = {p[0], p[1]};
  }
  void value(Vec3& v) override {
    float p[3] = {0, 0, 0};
    // Two numbers are enough; z is then 0.
    if (!numbers(node(), p, 2, 3)) return fail("expected [x, y, z]");
    v = {p[0], p[1], p[2]};
  }
  void value(Curve& v) override {
    std::string error;
    if (!v.from_json(node(), error)) fail(error);
  }
  // Null clears the name. Whether a sprite of that name exists is not checked here.
  void value(Sprite& v) override {
    if (node().is_string())
      v.name = node().get<std::string>();
    else if (node().is_null())
      v.name.clear();
    else
      fail("expected a sprite name");
  }
  // The template is loaded into the cache here, so a wrong name stops the build instead of failing
  // when the template is first used. It is not built, only parsed. Null and an empty name both
  // mean no template.
  void value(TemplateRef& v) override {
    if (node().is_null()) return v.name.clear();
    if (!node().is_string()) return fail("expected a template name");
    v.name = node().get<std::string>();
    if (!v.name.empty() && !impl_of(ctx_.runtime).template_json(v.name))
      fail("no template \"" + v.name + "\"");
  }
  // The field is cleared first, so a null or empty reference leaves it null. Any other reference
  // waits in refs for resolve_refs, along with the object being read, which the error message
  // names.
  void object_ref(Object*& v) override {
    v = nullptr;
    if (!check_ref()) return;
    ctx_.refs.push_back({top().pointer, node(), &v, {}, false, ctx_.reading});
  }
  // Works as object_ref does, except that the path names an object and the component is looked up
  // on it later.
  void component_ref(const ComponentSlot& slot) override {
    slot.set(slot.slot, nullptr);
    if (!check_ref()) return;
    ctx_.refs.push_back({top().pointer, node(), nullptr, slot, true, ctx_.reading});
  }

  // Returning false for an absent name leaves the field with the value it had, which is how
  // component defaults and a template's values survive.
  bool begin_field(const char* name) override {
    const json& n = node();
    if (!n.is_object() || !n.contains(name)) return false;
    // Must come before the push: the name belongs to the enclosing frame, and top() changes with
    // the push.
    top().consumed.insert(name);
    stack_.push_back({&n[name], top().pointer + "/" + name, {}});
    return true;
  }
  void end_field() override { stack_.pop_back(); }
  // The caller's count is ignored and the length in the file returned, so the file decides how
  // long the list is. After a failure it is 0.
  std::size_t begin_list(std::size_t) override {
    if (!node().is_array()) {
      fail("expected a list");
      return 0;
    }
    return node().size();
  }
  void begin_element(std::size_t i) override {
    stack_.push_back({&node()[i], top().pointer + "/" + std::to_string(i), {}});
  }
  void end_element() override { stack_.pop_back(); }
  void end_list() override {}
  // Keeps an index and not a pointer, because nested fields grow stack_ and may move its frames.
  // The index is pushed even after a failure so that end_record has one to pop.
  void begin_record() override {
    if (!node().is_object()) fail("expected an object of fields");
    records_.push_back(stack_.size() - 1);
  }
  // Any key that begin_field was never asked for is an error. If a component reads "color" and the
  // file says "colour", the build stops at that key. A node that is not an object was already
  // reported by begin_record.
  void end_record() override {
    const Frame& f = stack_[records_.back()];
    records_.pop_back();
    if (!f.node->is_object()) return;
    for (auto it = f.node->begin(); it != f.node->end(); ++it)
      if (!f.consumed.count(it.key())) {
        ctx_.fail(f.pointer + "/" + it.key(), "unknown field \"" + it.key() + "\"");
        return;
      }
  }

 private:
  // One step on the way down into the JSON: the node, its place for messages, and the names asked
  // for so far. The node is not owned, so the document must outlive the reader.
  struct Frame {
    const json* node;
    std::string pointer;
    std::set<std::string> consumed;
  };
  const json& node() const { return *stack_.back().node; }
  Frame& top() { return stack_.back(); }
  void fail(const std::string& problem) { ctx_.fail(top().pointer, problem); }
  // True means there is a reference to queue. Null and empty text return false without an error,
  // as they stand for no reference. An address in "$ptr" passes only when the context allows
  // pointers.
  bool check_ref() {
    const json& n = node();
    if (n.is_null() || (n.is_string() && n.get<std::string>().empty())) return false;
    if (n.is_string()) return true;
    if (ctx_.allow_pointers && n.is_object() && n.contains("$ptr")) return true;
    fail("a reference is a path such as \"Canvas/Panel\"");
    return false;
  }
  // Takes a list of min to max numbers, or an object with x, y, z, w; a key "r" switches to r, g,
  // b, a. Entries left out beyond min keep what out held: {"r": 1, "g": 0.5, "b": 0} read with min
  // 3 leaves alpha at the caller's 1. A failure can leave out partly filled, so callers pass a
  // local array.
  static bool numbers(const json& n, float* out, size_t min, size_t max) {
    if (n.is_array()) {
      if (n.size() < min || n.size() > max) return false;
      for (size_t i = 0; i < n.size(); ++i) {
        if (!n[i].is_number()) return false;
        out[i] = n[i].get<float>();
      }
      return true;
    }
    if (n.is_object()) {
      const char* keys[4] = {"x", "y", "z", "w"};
      if (n.contains("r")) keys[0] = "r", keys[1] = "g", keys[2] = "b", keys[3] = "a";
      for (size_t i = 0; i < max; ++i) {
        if (!n.contains(keys[i])) {
          if (i < min) return false;
          continue;
        }
        if (!n[keys[i]].is_number()) return false;
        out[i] = n[keys[i]].get<float>();
      }
      return true;
    }
    return false;
  }

  BuildContext& ctx_;
  std::vector<Frame> stack_;
  std::vector<size_t> records_;
};

// Index path of `o` below the copy's source root ("#0/2/1"), or "" when outside.
std::string index_path(const Object* o, const Object* root) {
  // Climbs from the object towards the root, putting each sibling index in front. Indices keep
  // siblings of the same name apart. The root itself gives "#0" because a copy is the first child
  // of its build container.
  std::string path;
  for (const Object* at = o; at; at = at->parent()) {
    if (at == root) return "#0" + path;
    path = "/" + std::to_string(at->sibling_index()) + path;
  }
  return {};
}

// The counterpart of JsonReader: the same fields() call writes a component out in the form the
// reader takes back. The stack holds pointers to nodes inside the output, with the node being
// written on top.
class JsonWriter final : public Fields {
 public:
  JsonWriter(json& out, const Object* root) : root_(root) { stack_.push_back(&out); }
  bool reading() const override { return false; }
  void value(int& v) override { cur() = v; }
  void value(float& v) override { cur() = v; }
  void value(double& v) override { cur() = v; }
  void value(bool& v) override { cur() = v; }
  void value(std::string& v) override { cur() = v; }
  void value(Color& v) override { cur() = {v.r, v.g, v.b, v.a}; }
  void value(Vec2& v) override { cur() = {v.x, v.y}; }
  void value(Vec3& v) override { cur() = {v.x, v.y, v.z}; }
  void value(Curve& v) override { cur() = v.to_json(); }
  void value(Sprite& v) override { cur() = v.name; }
  void value(TemplateRef& v) override { cur() = v.name; }
  void object_ref(Object*& v) override { write_ref(v); }
  // Writes the object that holds the component. The type is not stored, since the slot that reads
  // it back finds the component by its own type.
  void component_ref(const ComponentSlot& slot) override {
    Component* c = slot.get(slot.slot);
    write_ref(c ? &c->object() : nullptr);
  }
  bool begin_field(const char* name) override {
    stack_.push_back(&cur()[name]);
    return true;
  }
  void end_field() override { stack_.pop_back(); }
  std::size_t begin_list(std::size_t n) override {
    cur() = json::array();
    return n;
  }
  // Growing the array may move its elements, but the pointer to the previous one was already
  // popped by end_element.
  void begin_element(std::size_t) override {
    cur().push_back(nullptr);
    stack_.push_back(&cur().back());
  }
  void end_element() override { stack_.pop_back(); }
  void end_list() override {}
  void begin_record() override { cur() = json::object(); }
  void end_record() override {}

 private:
  json& cur() { return *stack_.back(); }
  // An object inside the copied tree is written as an index path, so the copy refers to its own
  // part. One outside is written as its address, so copy and original share it. Such an address
  // has meaning only in this process while the object lives.
  void write_ref(Object* o) {
    if (!o) {
      cur() = nullptr;
      return;
    }
    std::string inside = index_path(o, root_);
    if (!inside.empty())
      cur() = inside;
    else
      cur() = {{"$ptr", reinterpret_cast<std::uintptr_t>(o)}};
  }
  const Object* root_;
  std::vector<json*> stack_;
};

// Handles the three forms of reference: an address, an index path starting with "#", and a path of
// names. Null means nothing was found, and resolve_refs turns that into an error.
Object* resolve_path(BuildContext& ctx, const json& value) {
  if (value.is_object()) {
    // check_ref lets an object through only when pointers are allowed, which is the case for
    // copies of live objects.
    return reinterpret_cast<Object*>(value["$ptr"].get<std::uintptr_t>());
  }
  const std::string path = value.get<std::string>();
  if (!path.empty() && path[0] == '#') {
    // Child indices from the build container: "#0" is the first object built.
    Object* at = &ctx.scope;
    // For "#0/2/1" the parts are "0", "2" and "1": child 0 of the container, then its child 2,
    // then that object's child 1. pos ends at 7, past the length of 6, and the loop stops.
    size_t pos = 1;
    bool first = true;
    while (pos <= path.size()) {
      size_t slash = path.find('/', pos);
      if (slash == std::string::npos) slash = path.size();
      const std::string part = path.substr(pos, slash - pos);
      // An empty part after the first ends the walk, so "#0/" means the same as "#0". A bare "#"
      // fails at the check below.
      if (part.empty() && !first) break;
      char* end = nullptr;
      const long index = std::strtol(part.c_str(), &end, 10);
      // A non-zero *end means there was text after the digits, as in "2x".
      if (part.empty() || *end || index < 0 || index >= at->child_count()) return nullptr;
      at = at->child(static_cast<int>(index));
      first = false;
      pos = slash + 1;
    }
    return at == &ctx.scope ? nullptr : at;
  }
  // The tree being built is searched first, so its own objects win over kept ones with the same
  // path.
  if (Object* o = ctx.scope.find(path)) return o;
  if (ctx.search_kept) return ctx.runtime.find(path);
  return nullptr;
}

// The path of an object from the container it is being built in.
std::string built_path(const BuildContext& ctx, const Object& o) {
  std::string out = o.name();
  // Stops short of the container, whose name is not part of a path in the file.
  for (const Object* p = o.parent(); p && p != &ctx.scope; p = p->parent())
    out = p->name() + "/" + out;
  return out;
}

// Runs once the whole tree exists, so a reference may point to an object listed after the one that
// holds it. It stops at the first failure; fields not reached yet stay null, as the reader left
// them.
void resolve_refs(BuildContext& ctx) {
  for (auto& r : ctx.refs) {
    if (ctx.error) return;
    Object* o = resolve_path(ctx, r.value);
    const std::string shown = r.value.is_string() ? r.value.get<std::string>() : "(copied)";
    if (!o) {
      ctx.fail(r.pointer, (r.owner ? "\"" + built_path(ctx, *r.owner) + "\": " : std::string()) +
                              "no object at \"" + shown + "\"");
      return;
    }
    if (!r.is_component) {
      *r.object_slot = o;
      continue;
    }
    Component* c = r.component.find_on(*o);
    // A component that is missing and one the slot refuses are reported alike.
    if (!c || !r.component.set(r.component.slot, c)) {
      ctx.fail(r.pointer, "\"" + shown + "\" has no " + component_type_name(*r.component.type));
      return;
    }
  }
}

// Like BuildContext::fail, but without a JSON pointer, because the finished tree is being checked
// and the message names the object instead.
void fail_wiring(BuildContext& ctx, const std::string& problem) {
  if (!ctx.error) ctx.error = ctx.source + ": " + problem;
}

// Every button's bindings name a component its target has and an operation that
// component offers, so a misspelt name stops the load with the file and the object
// instead of a silent button the first time a player taps it. Components register
// their operations when they are made, before any of them runs.
void check_bindings(BuildContext& ctx, const Object& o) {
  for (const auto& c : o.components()) {
    const auto* button = dynamic_cast<const Button*>(c.get());
    if (!button) continue;
    for (std::size_t i = 0; i < button->on_click.size(); ++i) {
      const ButtonBinding& b = button->on_click[i];
      const std::string where =
          "\"" + built_path(ctx, o) + "\": on_click " + std::to_string(i) + ": ";
      // Targets are filled in by resolve_refs, so this check has to come after it.
      if (!b.target) {
        fail_wiring(ctx, where + "no target object");
        return;
      }
      const Component* target = b.target->get_component(b.component);
      if (!target) {
        fail_wiring(ctx, where + "\"" + built_path(ctx, *b.target) + "\" has no " +
                             (b.component.empty() ? std::string("component named") : b.component));
        return;
      }
      if (!target->has_operation(b.operation)) {
        fail_wiring(ctx, where + b.component + " of \"" + built_path(ctx, *b.target) +
                             "\" has no operation \"" + b.operation + "\"");
        return;
      }
    }
  }
  for (const auto& child : o.children()) {
    if (ctx.error) return;
    check_bindings(ctx, *child);
  }
}

// Starts at the children because the root passed in is the container and not one of the objects
// being built.
void check_bindings_below(BuildContext& ctx, const Object& root) {
  for (const auto& child : root.children()) {
    if (ctx.error) return;
    check_bindings(ctx, *child);
  }
}

// Reads the placement keys that plain objects and template instances share. A key that is absent
// leaves the object's value alone, so an instance keeps what its template set. Problems go to
// ctx.error.
void read_transform(BuildContext& ctx, const json& j, const std::string& ptr, Object& o) {
  JsonReader reader(ctx, j, ptr);
  if (j.contains("rect")) {
    const json& r = j["rect"];
    if (!r.is_object()) return ctx.fail(ptr + "/rect", "expected an object");
    RectTransform& rect = o.rect();
    rect.enabled = true;
    JsonReader rr(ctx, r, ptr + "/rect");
    // Starts at zero and not at the current position. A template instance that gives "rect"
    // without "anchored_position" therefore moves to (0, 0), while its anchors, pivot and size
    // keep the template's values.
    Vec2 anchored{0, 0};
    Vec2 size = rect.size_delta;
    rr.begin_record();
    rr("anchor_min", rect.anchor_min);
    rr("anchor_max", rect.anchor_max);
    // Shorthand for two equal anchors. It is read after anchor_min and anchor_max and so replaces
    // both.
    if (r.contains("anchor")) {
      rr("anchor", rect.anchor_min);
      rect.anchor_max = rect.anchor_min;
    }
    rr("pivot", rect.pivot);
    rr("size", size);
    rr("anchored_position", anchored);
    rr.end_record();
    rect.size_delta = size;
    o.set_anchored_position(anchored);
  }
  Vec3 position = o.local_position();
  bool has_position = j.contains("position");
  float rotation = o.local_rotation();
  Vec3 scale = o.local_scale();
  // Applied after the rect, so when a file gives both, the position is set last.
  if (has_position) {
    JsonReader pr(ctx, j["position"], ptr + "/position");
    pr.value(position);
    o.set_local_position(position);
  }
  if (j.contains("rotation")) {
    JsonReader pr(ctx, j["rotation"], ptr + "/rotation");
    pr.value(rotation);
    o.set_local_rotation(rotation);
  }
  if (j.contains("scale")) {
    // A single number scales all three axes.
    if (j["scale"].is_number()) {
      const float s = j["scale"].get<float>();
      scale = {s, s, s};
    } else {
      scale = {1, 1, 1};
      JsonReader pr(ctx, j["scale"], ptr + "/scale");
      pr.value(scale);
      // Reading two numbers into a Vec3 sets z to 0, which would flatten the object. [2, 3] is
      // read as (2, 3, 0) and becomes (2, 3, 1) here.
      if (j["scale"].is_array() && j["scale"].size() == 2) scale.z = 1;
    }
    o.set_local_scale(scale);
  }
  if (j.contains("active")) {
    if (!j["active"].is_boolean()) return ctx.fail(ptr + "/active", "expected true or false");
    TreeEditor::set_active_self(o, j["active"].get<bool>());
  }
  if (j.contains("tag")) {
    if (!j["tag"].is_string()) return ctx.fail(ptr + "/tag", "expected text");
    o.tag = j["tag"].get<std::string>();
  }
}

Object* build_object(BuildContext& ctx, const json& j, const std::string& ptr, Object& parent);

// "/" and "~" in a key, as a JSON pointer writes them.
std::string pointer_token(const std::string& key) {
  // "Panel/Label:Text" becomes "Panel~1Label:Text", so the slash in the key does not look like
  // another step of the pointer.
  std::string out;
  for (char ch : key) {
    if (ch == '~')
      out += "~0";
    else if (ch == '/')
      out += "~1";
    else
      out += ch;
  }
  return out;
}

// Changes the finished copy through the same fields() calls that first filled it; only the names
// listed are touched. New references go into the context of the surrounding build, so they are
// looked up from the top of that tree, while the template's own were already resolved inside the
// copy.
void override_fields(BuildContext& ctx, const json& list, const std::string& ptr, Object& copy,
                     const std::string& template_name) {
  if (!list.is_object())
    return ctx.fail(ptr, "expected an object of component types and their fields");
  for (auto it = list.begin(); it != list.end() && !ctx.error; ++it) {
    const std::string& key = it.key();
    const std::string at = ptr + "/" + pointer_token(key);
    // Splits at the last colon. "Label:Text" gives path "Label" and type "Text"; "Button" has no
    // colon and means the copy's root object.
    const size_t colon = key.rfind(':');
    const std::string path = colon == std::string::npos ? std::string() : key.substr(0, colon);
    const std::string type = colon == std::string::npos ? key : key.substr(colon + 1);
    Object* target = path.empty() ? &copy : copy.find(path);
    if (!target)
      return ctx.fail(at, "template \"" + template_name + "\" has no object \"" + path + "\"");
    Component* c = target->get_component(type);
    if (!c)
      return ctx.fail(at, "\"" + (path.empty() ? template_name : path) + "\" of template \"" +
                              template_name + "\" has no " + type);
    JsonReader reader(ctx, it.value(), at);
    // Lets a reference that fails later name this object as its owner.
    ctx.reading = target;
    reader.begin_record();
    c->fields(reader);
    reader.end_record();
  }
}

// Builds the template as a complete tree of its own, attaches it to the parent, then applies the
// instance's name, placement and field changes on top.
Object* build_from_template(BuildContext& ctx, const json& j, const std::string& ptr,
                            Object& parent) {
  if (!j["template"].is_string()) {
    ctx.fail(ptr + "/template", "expected a template name");
    return nullptr;
  }
  const std::string name = j["template"].get<std::string>();
  auto tj = impl_of(ctx.runtime).template_json(name);
  if (!tj) {
    ctx.fail(ptr + "/template", tj.error());
    return nullptr;
  }
  // "components" and "children" are not among the keys, so an instance can change what the
  // template has but cannot add to it.
  static const std::set<std::string> allowed = {"template", "name",  "active", "tag",   "position",
                                                "rotation", "scale", "rect",   "fields"};
  for (auto it = j.begin(); it != j.end(); ++it)
    if (!allowed.count(it.key())) {
      ctx.fail(ptr + "/" + it.key(), "unknown key \"" + it.key() + "\" on a template instance");
      return nullptr;
    }
  // The template's own references are resolved within the copy.
  Result<Object*> built =
      build_single(ctx.runtime, *tj.value(), parent, "template \"" + name + "\"");
  // The error is placed at the instance, and its text carries the template's own message, so both
  // locations are shown.
  if (!built) {
    ctx.fail(ptr + "/template", built.error());
    return nullptr;
  }
  Object* o = built.value();
  if (j.contains("name")) {
    if (!j["name"].is_string())
      ctx.fail(ptr + "/name", "expected text");
    else
      o->set_name(j["name"].get<std::string>());
  }
  read_transform(ctx, j, ptr, *o);
  if (j.contains("fields") && !ctx.error)
    override_fields(ctx, j["fields"], ptr + "/fields", *o, name);
  // May be non-null although ctx.error is set by the name, placement or fields, so callers have to
  // check the error as well.
  return o;
}

// Builds one object and, by recursion, all below it: placement first, then components, then
// children. Null means an error is in the context; whatever was built up to then stays under the
// parent for the caller to deal with.
Object* build_object(BuildContext& ctx, const json& j, const std::string& ptr, Object& parent) {
  if (!j.is_object()) {
    ctx.fail(ptr, "an object is a JSON object with a \"name\"");
    return nullptr;
  }
  if (j.contains("template")) return build_from_template(ctx, j, ptr, parent);
  // Unknown keys are refused, so a misspelt one stops the build instead of being ignored.
  static const std::set<std::string> allowed = {
      "name", "active", "tag", "position", "rotation", "scale", "rect", "components", "children"};
  for (auto it = j.begin(); it != j.end(); ++it)
    if (!allowed.count(it.key())) {
      ctx.fail(ptr + "/" + it.key(), "unknown key \"" + it.key() + "\"");
      return nullptr;
    }
  if (!j.contains("name") || !j["name"].is_string()) {
    ctx.fail(ptr + "/name", "every object needs a name");
    return nullptr;
  }
  auto owned = std::make_shared<Object>(&ctx.runtime, j["name"].get<std::string>());
  Object* o = owned.get();
  // Joins the parent before anything else is read, so the chain of parents is there for placement
  // and for messages. The parent now owns the object, and o stays usable after the move.
  TreeEditor::adopt(parent, std::move(owned));
  read_transform(ctx, j, ptr, *o);
  if (ctx.error) return nullptr;

  if (j.contains("components")) {
    const json& list = j["components"];
    if (!list.is_array()) {
      ctx.fail(ptr + "/components", "expected a list");
      return nullptr;
    }
    for (size_t i = 0; i < list.size(); ++i) {
      const std::string cptr = ptr + "/components/" + std::to_string(i);
      const json& cj = list[i];
      if (!cj.is_object() || !cj.contains("type") || !cj["type"].is_string()) {
        ctx.fail(cptr + "/type", "every component needs a type");
        return nullptr;
      }
      for (auto it = cj.begin(); it != cj.end(); ++it)
        if (it.key() != "type" && it.key() != "enabled" && it.key() != "fields") {
          ctx.fail(cptr + "/" + it.key(), "unknown key \"" + it.key() + "\"");
          return nullptr;
        }
      const std::string type = cj["type"].get<std::string>();
      auto component = ctx.runtime.registry().create(type);
      if (!component) {
        ctx.fail(cptr + "/type", "unknown component type \"" + type + "\"");
        return nullptr;
      }
      if (cj.contains("enabled")) {
        if (!cj["enabled"].is_boolean()) {
          ctx.fail(cptr + "/enabled", "expected true or false");
          return nullptr;
        }
        // Set before the component is attached, so it joins the object with its final flag.
        TreeEditor::set_enabled_flag(*component, cj["enabled"].get<bool>());
      }
      // A component without "fields" still goes through the same read; against an empty object
      // begin_field returns false each time and the defaults stay. It is static because the reader
      // keeps a pointer to the node.
      static const json empty = json::object();
      const json& fj = cj.contains("fields") ? cj["fields"] : empty;
      Component* c = o->attach(std::move(component));  // detached: no callbacks yet
      JsonReader reader(ctx, fj, cptr + "/fields");
      // References queued while these fields are read take this object as their owner.
      ctx.reading = o;
      reader.begin_record();
      c->fields(reader);
      reader.end_record();
      if (ctx.error) return nullptr;
    }
  }
  // Has to wait for the canvas's fields and comes before the children, so they are built under a
  // canvas that is already placed.
  if (auto* canvas = o->get_component<Canvas>()) canvas->place();

  if (j.contains("children")) {
    const json& list = j["children"];
    if (!list.is_array()) {
      ctx.fail(ptr + "/children", "expected a list");
      return nullptr;
    }
    for (size_t i = 0; i < list.size(); ++i) {
      if (!build_object(ctx, list[i], ptr + "/children/" + std::to_string(i), *o)) return nullptr;
    }
  }
  return o;
}

std::shared_ptr<Object> detached_root(Runtime& runtime) {
  return TreeEditor::make_root(&runtime, "<build>", false);
}

// Undoes a failed build. The trees are destroyed and the runtime's lists compacted while the
// container still holds the objects; clearing the children then lets go of them.
void discard(Runtime& runtime, Object& root) {
  auto& impl = impl_of(runtime);
  for (auto& o : TreeEditor::children(root)) impl.destroy_tree_now(*o);
  impl.compact_lists();
  TreeEditor::children(root).clear();
}

// Builds one object tree in a detached root of its own, resolves its references and
// moves it under `parent`; nothing of it runs yet. On any error nothing is attached.
Result<Object*> build_and_attach(Runtime& runtime, const json& object_json, Object& parent,
                                 const std::string& source, bool allow_pointers) {
  auto root = detached_root(runtime);
  // Kept objects are not searched, so a path in a template or copy must lead to something in its
  // own tree. The container is private to this build, which is why an error can discard everything
  // in it.
  BuildContext ctx{runtime, source, *root, allow_pointers, false, {}, {}};
  Object* o = build_object(ctx, object_json, "", *root);
  // References come before bindings, because checking a binding needs its target object.
  if (o && !ctx.error) resolve_refs(ctx);
  if (o && !ctx.error) check_bindings_below(ctx, *root);
  if (ctx.error || !o) {
    discard(runtime, *root);
    return Status::failure(ctx.error ? *ctx.error : source + ": could not build");
  }
  // Takes its own share of the object before the container's list is cleared; without it the clear
  // could destroy the tree.
  auto owned = TreeEditor::children(*root).front();
  TreeEditor::children(*root).clear();
  TreeEditor::adopt(parent, owned);
  return o;
}

// Adds the last two steps to build_and_attach: placement and activation. The placement is set
// first so that code run by activation finds the object where it will stay.
Result<Object*> build_detached(Runtime& runtime, const json& object_json, Object& parent,
                               const std::string& source, bool allow_pointers,
                               const Object* position_from) {
  Result<Object*> built = build_and_attach(runtime, object_json, parent, source, allow_pointers);
  if (!built) return built;
  // The finished copy is in place: take its placement, then run its lifecycle.
  Object* owned = built.value();
  // Uses position() and rotation() and not the local values, since the copy may have a different
  // parent from the original.
  if (position_from) {
    owned->set_position(position_from->position());
    owned->set_rotation(position_from->rotation());
  }
  // An object that is inactive, or sits below an inactive parent, is not activated here.
  if (owned->active_in_hierarchy()) impl_of(runtime).activate_tree(*owned);
  return owned;
}

}  // namespace

// Builds a list of objects straight into the parent, which is also where their paths start. The
// objects can refer to each other in any order, as references are resolved after the last one, and
// to kept objects. On failure the objects built so far remain under the parent, and activation is
// left to the caller.
Status build_objects(Runtime& runtime, const json& list, const std::string& pointer, Object& parent,
                     const std::string& source) {
  BuildContext ctx{runtime, source, parent, false, true, {}, {}};
  for (size_t i = 0; i < list.size() && !ctx.error; ++i)
    build_object(ctx, list[i], pointer + "/" + std::to_string(i), parent);
  if (!ctx.error) resolve_refs(ctx);
  if (!ctx.error) check_bindings_below(ctx, parent);
  if (ctx.error) return Status::failure(*ctx.error);
  return Status::ok();
}

Result<Object*> build_single(Runtime& runtime, const json& object_json, Object& parent,
                             const std::string& source) {
  // Attached to `parent`, itself still detached when a screen is being built, so
  // nothing runs yet.
  return build_and_attach(runtime, object_json, parent, source, false);
}

// Writes a tree in the form build_object reads. The root is passed down unchanged, so a reference
// from deep in the tree to any part of it becomes an index path. Components and children already
// marked destroyed are left out.
json write_object(const Object& object, const Object& root) {
  json j;
  j["name"] = object.name();
  j["active"] = object.active_self();
  if (!object.tag.empty()) j["tag"] = object.tag;
  const RectTransform& r = object.rect();
  if (r.enabled) {
    const Vec2 a = object.anchored_position();
    j["rect"] = {{"anchor_min", {r.anchor_min.x, r.anchor_min.y}},
                 {"anchor_max", {r.anchor_max.x, r.anchor_max.y}},
                 {"pivot", {r.pivot.x, r.pivot.y}},
                 {"size", {r.size_delta.x, r.size_delta.y}},
                 {"anchored_position", {a.x, a.y}}};
    // Written besides the anchored position, which has no z. read_transform applies it last, so
    // the local position is carried over whole.
    j["position"] = {object.local_position().x, object.local_position().y,
                     object.local_position().z};
  } else {
    const Vec3 p = object.local_position();
    j["position"] = {p.x, p.y, p.z};
  }
  j["rotation"] = object.local_rotation();
  const Vec3 s = object.local_scale();
  j["scale"] = {s.x, s.y, s.z};
  json comps = json::array();
  for (const auto& c : object.components()) {
    if (c->destroyed()) continue;
    json cj;
    cj["type"] = c->type_name();
    cj["enabled"] = c->enabled();
    json fields = json::object();
    JsonWriter writer(fields, &root);
    // Turns the node into an object and gives the fields a place to be written to.
    writer.begin_record();
    c->fields(writer);
    cj["fields"] = fields;
    comps.push_back(std::move(cj));
  }
  j["components"] = std::move(comps);
  json children = json::array();
  for (const auto& child : object.children())
    if (!child->destroyed()) children.push_back(write_object(*child, root));
  j["children"] = std::move(children);
  return j;
}

// The object is its own root here, so references to anything outside it are written as addresses.
json write_object(const Object& object) {
  return write_object(object, object);
}

Result<const json*> Runtime::Impl::template_json(const std::string& name) {
  // Handed out by address: the cache's entries stay put, and a screen of many
  // copies reads one parsed template instead of copying it each time.
  if (auto it = template_cache.find(name); it != template_cache.end()) return &it->second;
  namespace fs = std::filesystem;
  // The name must be a bare one: "Shop" reads Shop.json in the templates directory, and separators
  // or ".." would lead out of it.
  if (name.find('/') != std::string::npos || name.find('\\') != std::string::npos ||
      name.find("..") != std::string::npos)
    return Status::failure("bad template name \"" + name + "\"");
  const fs::path file = fs::path(config.data_dir) / "templates" / (name + ".json");
  const auto text = read_whole_file(file);
  if (!text) return Status::failure("no template \"" + name + "\" (" + file.string() + ")");
  // With exceptions turned off, bad JSON gives a discarded value, which the next line turns into a
  // failure.
  json j = json::parse(*text, nullptr, false);
  if (j.is_discarded() || !j.is_object())
    return Status::failure(file.string() + ": not a JSON object");
  // The entry is made only after the text has parsed, so a failed name is not cached and the next
  // request reads the file again.
  auto& cached = template_cache[name];
  cached = std::move(j);
  return &cached;
}

// Returns the failure to the caller instead of logging it. Without a parent the copy goes under
// the screen root, and it keeps the placement written in the template.
Result<Object*> Runtime::try_instantiate(const TemplateRef& ref, Object* parent) {
  auto tj = impl_->template_json(ref.name);
  if (!tj) return Status::failure(tj.error());
  Object& target = parent ? *parent : *impl_->screen_root;
  return build_detached(*this, *tj.value(), target, "template \"" + ref.name + "\"", false,
                        nullptr);
}

// Logs the failure and returns null, so callers have to check the result.
Object* Runtime::instantiate(const TemplateRef& ref, Object* parent) {
  auto r = try_instantiate(ref, parent);
  if (!r) {
    log::error(r.error());
    return nullptr;
  }
  return r.value();
}

// Copies a live object by writing it to JSON and building from that, so component state that
// fields() does not name is not carried over. With no parent given, the copy goes under the screen
// root and takes the original's position and rotation. With one, it keeps the original's local
// values relative to the new parent.
Object* Runtime::instantiate(const Object& original, Object* parent) {
  const json j = write_object(original);
  Object& target = parent ? *parent : *impl_->screen_root;
  auto r = build_detached(*this, j, target, "copy of \"" + original.path() + "\"", true,
                          parent ? nullptr : &original);
  if (!r) {
    log::error(r.error());
    return nullptr;
  }
  return r.value();
}

}  // namespace engine
