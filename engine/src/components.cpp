// The engine's own components: camera, tap areas, renderers and the interface
// toolkit (canvas, group, image, text, button, scroll view, grid).
#include <algorithm>
#include <cmath>
#include <utility>

#include "engine/button.h"
#include "engine/camera.h"
#include "engine/canvas.h"
#include "engine/grid_layout_group.h"
#include "engine/image.h"
#include "engine/log.h"
#include "engine/physics2d.h"
#include "engine/scroll_rect.h"
#include "engine/sprite_renderer.h"
#include "engine/text.h"
#include "runtime_impl.h"

namespace engine {

// --- Camera ---------------------------------------------------------------------

void Camera::fields(Fields& f) {
  f("orthographic_size", orthographic_size);
  f("viewport", viewport);
  f("background", background);
  f("depth", depth);
}

// Enabled cameras add themselves to the runtime's list, which main() searches; on_disable() must
// take them out so that no stale pointer remains.
void Camera::on_enable() {
  runtime().impl().cameras.push_back(this);
}

void Camera::on_disable() {
  auto& cams = runtime().impl().cameras;
  cams.erase(std::remove(cams.begin(), cams.end(), this), cams.end());
}

// The lowest depth wins: of depths 0 and -1, the camera at -1 is chosen. The comparison is strict,
// so on a tie the camera earlier in the list stays. Null without a current runtime or an active
// camera.
Camera* Camera::main() {
  Runtime* rt = Runtime::current();
  if (!rt) return nullptr;
  Camera* best = nullptr;
  for (Camera* c : rt->impl().cameras)
    if (c->is_active_and_enabled() && (!best || c->depth < best->depth)) best = c;
  return best;
}

// The viewport is stored as fractions of the screen: {0, 0, 1, 0.5} on 1080x1920 gives 1080x960
// pixels.
Rect Camera::pixel_viewport() const {
  const float w = static_cast<float>(runtime().screen_width());
  const float h = static_cast<float>(runtime().screen_height());
  return {viewport.x * w, viewport.y * h, viewport.width * w, viewport.height * h};
}

// World height times the viewport's aspect ratio: a height of 10 on 1080x1920 gives a width of
// 5.625. A viewport with no height gives 0 instead of a division by zero.
float Camera::world_width() const {
  const Rect v = pixel_viewport();
  return v.height > 0 ? world_height() * v.width / v.height : 0;
}

// Measures the pixel from the viewport's centre, then scales by world units per pixel. With a
// camera at the origin, world height 19.2 and a full 1080x1920 viewport, a pixel is 0.01 units, so
// (640, 860) becomes (1, 1). The result lies at z 0, and the camera's rotation plays no part.
Vec3 Camera::screen_to_world(Vec2 pixel) const {
  const Rect v = pixel_viewport();
  const Vec3 centre = object().position();
  const float units_per_pixel = v.height > 0 ? world_height() / v.height : 0;
  const float dx = pixel.x - (v.x + v.width / 2);
  const float dy = (v.y + v.height / 2) - pixel.y;  // pixels grow downwards
  return {centre.x + dx * units_per_pixel, centre.y + dy * units_per_pixel, 0};
}

// The reverse of screen_to_world(): with the same camera, (1, 1) returns to (640, 860). If the
// world height is not positive, every point lands on the viewport's centre.
Vec2 Camera::world_to_screen(Vec3 world) const {
  const Rect v = pixel_viewport();
  const Vec3 centre = object().position();
  const float pixels_per_unit = world_height() > 0 ? v.height / world_height() : 0;
  return {v.x + v.width / 2 + (world.x - centre.x) * pixels_per_unit,
          v.y + v.height / 2 - (world.y - centre.y) * pixels_per_unit};
}

// --- Tap areas ------------------------------------------------------------------

void BoxCollider2D::fields(Fields& f) {
  f("size", size);
  f("offset", offset);
}

// The point is brought into the object's own space, so rotation and uneven scale are followed
// exactly. Points on the edge count as inside.
bool BoxCollider2D::contains(Vec2 p) const {
  const Vec2 local = object().world_matrix().inverse().apply(p) - offset;
  return std::fabs(local.x) <= size.x / 2 && std::fabs(local.y) <= size.y / 2;
}

void CircleCollider2D::fields(Fields& f) {
  f("radius", radius);
  f("offset", offset);
}

// Unlike the box, this test runs in world space: the offset centre is transformed and the radius
// grows by the larger axis scale. With scales 2 and 3, a radius of 0.5 becomes 1.5, and the area
// stays round instead of turning into an ellipse.
bool CircleCollider2D::contains(Vec2 p) const {
  const Mat2D m = object().world_matrix();
  const Vec2 centre = m.apply(offset);
  const float scale = std::max(std::hypot(m.a, m.b), std::hypot(m.c, m.d));
  const float r = radius * scale;
  const Vec2 d = p - centre;
  return d.x * d.x + d.y * d.y <= r * r;
}

namespace physics2d {

// Returns the hits with the topmost first, leaving out inactive objects and disabled colliders.
std::vector<Collider2D*> overlap_point_all(Runtime& runtime, Vec2 p) {
  std::vector<std::pair<Collider2D*, float>> hits;  // with world z
  runtime.for_each_object([&](Object& o) {
    if (!o.active_in_hierarchy()) return;
    for (auto* c : o.get_components<Collider2D>())
      if (c->enabled() && c->contains(p)) hits.push_back({c, o.position().z});
  });
  // Later in tree order is on top; nearer the camera (lower z) before that.
  std::reverse(hits.begin(), hits.end());
  // The sort must be stable to keep the reversed tree order among equal z. Visited as A (z 0), C
  // (z -1), B (z 0), the hits reverse to B, C, A and sort to C, B, A.
  std::stable_sort(hits.begin(), hits.end(),
                   [](const auto& a, const auto& b) { return a.second < b.second; });
  std::vector<Collider2D*> out;
  for (auto& h : hits) out.push_back(h.first);
  return out;
}

Collider2D* overlap_point(Runtime& runtime, Vec2 p) {
  auto all = overlap_point_all(runtime, p);
  return all.empty() ? nullptr : all.front();
}

// Uses the current runtime; null when there is none.
Collider2D* overlap_point(Vec2 p) {
  Runtime* rt = Runtime::current();
  return rt ? overlap_point(*rt, p) : nullptr;
}

}  // namespace physics2d

// --- Renderers ------------------------------------------------------------------

MaterialProperty& Material::slot(std::string_view name) {
  for (auto& p : properties_)
    if (p.name == name) return p;
  // A new property starts as a float of 0 and the setter then fixes its kind. The returned
  // reference is good only until the next property is added, since the vector may move.
  properties_.push_back({std::string(name), false, 0, {}});
  return properties_.back();
}

// A name has one slot, so setting a float on a colour property changes its kind, and get_color()
// then returns its fallback.
void Material::set_float(std::string_view name, float value) {
  auto& p = slot(name);
  p.is_color = false;
  p.value = value;
}

void Material::set_color(std::string_view name, Color color) {
  auto& p = slot(name);
  p.is_color = true;
  p.color = color;
}

// The fallback also covers a property that exists but holds a colour.
float Material::get_float(std::string_view name, float fallback) const {
  for (auto& p : properties_)
    if (p.name == name && !p.is_color) return p.value;
  return fallback;
}

Color Material::get_color(std::string_view name, Color fallback) const {
  for (auto& p : properties_)
    if (p.name == name && p.is_color) return p.color;
  return fallback;
}

// True for either kind, so a getter of the other kind may still return its fallback.
bool Material::has(std::string_view name) const {
  return std::any_of(properties_.begin(), properties_.end(),
                     [&](const MaterialProperty& p) { return p.name == name; });
}

void SpriteRenderer::fields(Fields& f) {
  f("sprite", sprite);
  f("color", color);
  f("sorting_order", sorting_order);
  f("flip_x", flip_x);
  f("flip_y", flip_y);
  // Of the material, only the shader name is exposed as a field; its property values are set from
  // code.
  f("shader", material.shader);
}

void LineRenderer::fields(Fields& f) {
  f("positions", positions);
  f("start_width", start_width);
  f("end_width", end_width);
  f("start_color", start_color);
  f("end_color", end_color);
  f("sorting_order", sorting_order);
  f("use_world_space", use_world_space);
}

void LineRenderer::set_position(int index, Vec3 p) {
  if (index < 0) return;
  // Gaps are filled with default points: setting index 4 in a list of 2 makes it 5 long, with
  // entries 2 and 3 at their default.
  if (static_cast<size_t>(index) >= positions.size()) positions.resize(index + 1);
  positions[index] = p;
}

// --- Canvas and group -----------------------------------------------------------

void Canvas::fields(Fields& f) {
  f("mode", mode);
  f("reference_resolution", reference_resolution);
  f("match_width_or_height", match_width_or_height);
  f("sorting_order", sorting_order);
}

// Placed at once, so the canvas has its size before the first end-of-frame layout.
void Canvas::awake() {
  place();
}

// Screen pixels per canvas unit. The width and height ratios are blended as logarithms so that
// doubling one and halving the other cancel out to 1. For a 1080x1920 reference on a 2160x1920
// screen the logs are 1 and 0: match 0 gives 2, match 1 gives 1, and 0.5 gives about 1.41.
float Canvas::scale_factor() const {
  const float w = static_cast<float>(runtime().screen_width());
  const float h = static_cast<float>(runtime().screen_height());
  // Without a positive reference size the ratios have no meaning, so one unit is one pixel.
  if (reference_resolution.x <= 0 || reference_resolution.y <= 0) return 1;
  const float lw = std::log2(w / reference_resolution.x);
  const float lh = std::log2(h / reference_resolution.y);
  return std::exp2(lerp(lw, lh, clamp01(match_width_or_height)));
}

// The screen measured in canvas units: 2160x1920 at a scale of 2 is 1080x960.
Vec2 Canvas::size() const {
  const float s = scale_factor();
  return {runtime().screen_width() / s, runtime().screen_height() / s};
}

void Canvas::place() {
  // Runs every frame: only real changes are written, so a still interface
  // keeps its cached placement.
  Object& o = object();
  // as_const picks the read-only accessor for the comparison; the writable one is used only when a
  // value has to change.
  const RectTransform& now = std::as_const(o).rect();
  const Vec2 want_size = size();
  if (!now.enabled || now.anchor_min != Vec2{0.5f, 0.5f} || now.anchor_max != Vec2{0.5f, 0.5f} ||
      now.pivot != Vec2{0.5f, 0.5f} || now.size_delta != want_size) {
    RectTransform& r = o.rect();
    r.enabled = true;
    r.anchor_min = r.anchor_max = {0.5f, 0.5f};
    r.pivot = {0.5f, 0.5f};
    r.size_delta = want_size;
  }
  if (mode == CanvasMode::screen_overlay) {
    const float s = scale_factor();
    // Canvas units are y-up; screen pixels are y-down from the top-left corner.
    o.set_anchored_position({runtime().screen_width() / 2.0f, runtime().screen_height() / 2.0f});
    // The negative y scale turns y-up canvas units into y-down pixels. On 1080x1920 at scale 1,
    // the canvas point (0, 960) lands at pixel y 960 - 960 = 0, the top edge.
    o.set_local_scale({s, -s, 1});
    o.set_local_rotation(0);
    return;
  }
  Camera* cam = Camera::main();
  if (!cam) {
    // Without a camera only the position is reset; scale and rotation keep their last values.
    o.set_anchored_position({0, 0});
    return;
  }
  const Vec3 c = cam->object().position();
  // Makes the canvas exactly as tall as the camera's view: world height 19.2 over 1920 canvas
  // units gives 0.01 units each.
  const float s = cam->world_height() / want_size.y;
  o.set_anchored_position({c.x, c.y});
  o.set_local_scale({s, s, 1});
  o.set_local_rotation(0);
}

void CanvasGroup::fields(Fields& f) {
  f("alpha", alpha);
  f("interactable", interactable);
  f("blocks_raycasts", blocks_raycasts);
  f("ignore_parent_groups", ignore_parent_groups);
}

// --- Image and text -------------------------------------------------------------

void Image::fields(Fields& f) {
  f("sprite", sprite);
  f("color", color);
  f("raycast_target", raycast_target);
  f("preserve_aspect", preserve_aspect);
  f("fill_amount", fill_amount);
}

void Text::fields(Fields& f) {
  f("text", text);
  f("color", color);
  f("font_size", font_size);
  f("alignment", alignment);
  f("rich_text", rich_text);
  f("raycast_target", raycast_target);
}

// Walks the text once with a stack of colours whose bottom entry is the base.
// "a<color=#FF0000>b</color>c" yields a in the base colour, b in red and c in the base colour
// again.
std::vector<TextRun> parse_color_markup(std::string_view text, Color base) {
  std::vector<TextRun> runs;
  std::vector<Color> stack{base};
  std::string current;
  // Ends the pending text in the colour on top of the stack, so it must run before each push or
  // pop. Empty pieces are dropped and neighbours of equal colour are joined, so empty markup text
  // gives no runs.
  auto flush = [&] {
    if (current.empty()) return;
    if (!runs.empty() && runs.back().color == stack.back())
      runs.back().text += current;
    else
      runs.push_back({current, stack.back()});
    current.clear();
  };
  size_t i = 0;
  while (i < text.size()) {
    if (text[i] == '<') {
      const size_t close = text.find('>', i);
      if (close != std::string_view::npos) {
        const std::string_view tag = text.substr(i + 1, close - i - 1);
        if (tag.size() > 6 && tag.substr(0, 6) == "color=") {
          std::string_view value = tag.substr(6);
          // Strips one pair of matching quotes. The length check keeps a lone quote from counting
          // as both ends.
          if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
              value.back() == value.front())
            value = value.substr(1, value.size() - 2);
          // A colour that does not parse falls through, and its tag is shown as ordinary text.
          if (auto c = Color::parse(value)) {
            flush();
            stack.push_back(*c);
            i = close + 1;
            continue;
          }
        } else if (tag == "/color" && stack.size() > 1) {
          flush();
          stack.pop_back();
          i = close + 1;
          continue;
        }
      }
    }
    // Only one character is taken, even after a failed tag, so scanning resumes right behind the
    // '<'. In "<<color=#FF0000>x" the first '<' is text and the second still opens a tag.
    current += text[i++];
  }
  // Emits the tail; text after an unclosed tag keeps that tag's colour.
  flush();
  return runs;
}

// The cache is checked against the values it was parsed from, so the public fields can be assigned
// directly. The returned reference shows new content once a later call parses again.
const std::vector<TextRun>& Text::runs() const {
  // The valid flag matters before the first parse, when the empty stored source could match an
  // empty text.
  if (runs_valid_ && runs_rich_ == rich_text && runs_color_ == color && runs_source_ == text)
    return runs_;
  if (rich_text)
    runs_ = parse_color_markup(text, color);
  else
    runs_.assign(1, TextRun{text, color});
  runs_source_ = text;
  runs_color_ = color;
  runs_rich_ = rich_text;
  runs_valid_ = true;
  return runs_;
}

// Joins the runs, so recognised tags vanish while unknown ones remain in the result.
std::string Text::plain_text() const {
  if (!rich_text) return text;
  std::string out;
  for (auto& r : runs()) out += r.text;
  return out;
}

// --- Button ---------------------------------------------------------------------

void ButtonBinding::fields(Fields& f) {
  f("target", target);
  f("component", component);
  f("operation", operation);
  f("argument", argument);
}

void Button::fields(Fields& f) {
  f("interactable", interactable);
  f("on_click", on_click);
  f("normal_color", normal_color);
  f("pressed_color", pressed_color);
  f("disabled_color", disabled_color);
}

void Button::add_listener(std::function<void()> listener) {
  listeners_.push_back(std::move(listener));
}

// Clears only the listeners added from code; the authored on_click bindings stay.
void Button::remove_all_listeners() {
  listeners_.clear();
}

// Walks from the button's own object up to the root and looks at each enabled group on the way.
// One non-interactable group disables the button, unless a nearer group that ignores its parents
// ends the walk first.
bool Button::usable() const {
  if (!interactable || !is_active_and_enabled()) return false;
  // Asked every frame for the tint of every button: no casts, no lists.
  for (const Object* o = &object(); o; o = o->parent()) {
    for (const auto& c : o->components()) {
      // The kind tag proves the type, which is what makes the static_cast below valid.
      if (builtin_kind_of(*c) != BuiltinKind::group || c->destroyed() || !c->enabled()) continue;
      const auto* g = static_cast<const CanvasGroup*>(c.get());
      if (!g->interactable) return false;
      // Tested after the group's own switch, so such a group can still disable the button itself.
      if (g->ignore_parent_groups) return true;
    }
  }
  return true;
}

// Runs the authored bindings first, then the code listeners in the order they were added. It does
// not consult usable(), so calling it directly fires even on a disabled button.
void Button::click() {
  // Copies: a listener may change the bindings (or destroy this object).
  const auto bindings = on_click;
  const auto listeners = listeners_;
  for (const auto& b : bindings) {
    if (!b.target) continue;
    // The component is looked up by name at each click. A missing one is logged and the remaining
    // bindings still run.
    Component* c = b.target->get_component(b.component);
    if (!c) {
      log::error("button \"" + object().path() + "\": \"" + b.target->path() + "\" has no " +
                 b.component);
      continue;
    }
    c->call_operation(b.operation, b.argument);
  }
  for (const auto& l : listeners)
    if (l) l();
}

// Disabled takes precedence over pressed.
Color Button::current_tint() const {
  if (!usable()) return disabled_color;
  return pressed_ ? pressed_color : normal_color;
}

// --- Scroll view ----------------------------------------------------------------

void ScrollRect::fields(Fields& f) {
  f("content", content);
  f("viewport", viewport);
  f("horizontal", horizontal);
  f("vertical", vertical);
  f("scroll_sensitivity", scroll_sensitivity);
  f("drag_threshold", drag_threshold);
}

Object* ScrollRect::viewport_object() const {
  return viewport ? viewport : &object();
}

namespace {
// How far the content may travel on each axis, in the viewport's units, and
// where it is now relative to its top-left-aligned rest.
struct ScrollRange {
  Vec2 overflow;  // content size minus viewport size (>= 0)
  Vec2 offset;    // content offset from its rest (x: left moves negative, y: up positive)
};

// Content of 800x1000 in a viewport of 800x600 overflows by (0, 400). Content that fits gives 0,
// never a negative range, and so does a view without content.
ScrollRange scroll_range(const ScrollRect& s) {
  ScrollRange r;
  if (!s.content) return r;
  const Vec2 view = s.viewport_object()->rect_size();
  const Vec2 size = s.content->rect_size();
  r.overflow = {std::max(0.0f, size.x - view.x), std::max(0.0f, size.y - view.y)};
  return r;
}
}  // namespace

Vec2 ScrollRect::normalized_position() const {
  if (!content) return {0, 0};
  const ScrollRange r = scroll_range(*this);
  const Vec2 a = content->anchored_position();
  // With the content's pivot at its top (the usual setup), y = 0 shows the top
  // and y = overflow the bottom; normalised 1 is the top.
  const float nx = r.overflow.x > 0 ? clamp01(-a.x / r.overflow.x) : 0;
  // Counted from the top: y 100 with an overflow of 400 reads 1 - 0.25 = 0.75. Content that fits
  // reads 1, the top.
  const float ny = r.overflow.y > 0 ? 1 - clamp01(a.y / r.overflow.y) : 1;
  return {nx, ny};
}

// The inverse of normalized_position(): 0.75 with an overflow of 400 puts y at 100. Input is
// clamped to 0..1, and an axis with scrolling switched off keeps its position.
void ScrollRect::set_normalized_position(Vec2 p) {
  if (!content) return;
  const ScrollRange r = scroll_range(*this);
  Vec2 a = content->anchored_position();
  if (horizontal) a.x = -clamp01(p.x) * r.overflow.x;
  if (vertical) a.y = (1 - clamp01(p.y)) * r.overflow.y;
  content->set_anchored_position(a);
}

// Reads the other axis and passes it back, because the shared setter writes both.
void ScrollRect::set_vertical_normalized_position(float v) {
  set_normalized_position({normalized_position().x, v});
}

void ScrollRect::set_horizontal_normalized_position(float v) {
  set_normalized_position({v, normalized_position().y});
}

// Positive y moves the content up and shows more of its lower end. From y 380 with an overflow of
// 400, a delta of 50 stops at 400. The overflow is never negative, which keeps the clamp bounds in
// order.
void ScrollRect::scroll_by(Vec2 delta) {
  if (!content) return;
  const ScrollRange r = scroll_range(*this);
  Vec2 a = content->anchored_position();
  if (horizontal) a.x = std::clamp(a.x + delta.x, -r.overflow.x, 0.0f);
  if (vertical) a.y = std::clamp(a.y + delta.y, 0.0f, r.overflow.y);
  content->set_anchored_position(a);
}

// --- Grid -----------------------------------------------------------------------

void GridLayoutGroup::fields(Fields& f) {
  f("cell_size", cell_size);
  f("spacing", spacing);
  f("padding_left", padding_left);
  f("padding_right", padding_right);
  f("padding_top", padding_top);
  f("padding_bottom", padding_bottom);
  f("start_corner", start_corner);
  f("start_axis", start_axis);
  f("constraint", constraint);
  f("constraint_count", constraint_count);
  f("fit_content", fit_content);
}

// Collects the values arrange() compares to detect a change. A new layout field must be added here
// too, in the order of the Settings members, or editing it would not trigger a new layout.
GridLayoutGroup::Settings GridLayoutGroup::settings() const {
  return {cell_size,    spacing,    padding_left, padding_right,    padding_top, padding_bottom,
          start_corner, start_axis, constraint,   constraint_count, fit_content};
}

void GridLayoutGroup::arrange() {
  // Runs every frame. Nothing to do while nothing it depends on changed; and
  // cells are written only where they differ from their place, so the cached
  // placements below stay valid.
  Object& o = object();
  const Settings now = settings();
  if (arranged_ && now == arranged_settings_ && o.child_changes_ == arranged_changes_ &&
      o.rect_size() == arranged_size_)
    return;
  arrange_cells();
  // The state is recorded after the cells are placed, because fit_content may have resized this
  // very object. Recording it earlier would make the next frame see a change and arrange again.
  arranged_ = true;
  arranged_settings_ = now;
  arranged_changes_ = o.child_changes_;
  arranged_size_ = o.rect_size();
}

void GridLayoutGroup::arrange_cells() {
  Object& o = object();
  // Inactive and destroyed children take no cell; the placing loop below must skip the same ones,
  // or the counts would disagree.
  int n = 0;
  for (auto& c : o.children())
    if (c->active_self() && !c->destroyed()) ++n;
  if (n == 0) return;
  const Vec2 size = o.rect_size();
  const float inner_w = size.x - padding_left - padding_right;
  const float inner_h = size.y - padding_top - padding_bottom;
  int columns = 1, rows = 1;
  auto fit = [](float inner, float cell, float gap) {
    // n cells need n * cell + (n - 1) * gap, which rearranges to n <= (inner + gap) / (cell +
    // gap). An inner width of 430 with cells of 100 and gaps of 10 gives 440 / 110 = 4. The small
    // addition absorbs float rounding at an exact fit, and the result is at least 1.
    return std::max(1, static_cast<int>(std::floor((inner + gap + 0.001f) / (cell + gap))));
  };
  if (constraint == GridConstraint::fixed_column_count) {
    columns = std::max(1, constraint_count);
    // Integer division rounded up: 7 children in 3 columns need 9 / 3 = 3 rows.
    rows = (n + columns - 1) / columns;
  } else if (constraint == GridConstraint::fixed_row_count) {
    rows = std::max(1, constraint_count);
    columns = (n + rows - 1) / rows;
  } else if (start_axis == GridAxis::horizontal) {
    // Capped at the number of children, so a short row leaves no empty columns to push cells aside
    // when filling from the right.
    columns = std::min(n, fit(inner_w, cell_size.x, spacing.x));
    rows = (n + columns - 1) / columns;
  } else {
    rows = std::min(n, fit(inner_h, cell_size.y, spacing.y));
    columns = (n + rows - 1) / rows;
  }
  if (fit_content) {
    // Gaps lie only between rows: 3 rows of 100 with gaps of 10 and padding 10 + 10 need 20 + 300
    // + 20 = 340.
    const float need_h = padding_top + padding_bottom + rows * cell_size.y + (rows - 1) * spacing.y;
    const float need_w =
        padding_left + padding_right + columns * cell_size.x + (columns - 1) * spacing.x;
    // Only the axis in which lines are added is resized; the other keeps its size, from which a
    // free grid works out its cells per line.
    if (start_axis == GridAxis::horizontal)
      o.set_size({size.x, need_h});
    else
      o.set_size({need_w, size.y});
  }
  const bool from_right =
      start_corner == GridCorner::upper_right || start_corner == GridCorner::lower_right;
  const bool from_bottom =
      start_corner == GridCorner::lower_left || start_corner == GridCorner::lower_right;
  int i = 0;
  for (auto& child : o.children()) {
    if (!child->active_self() || child->destroyed()) continue;
    int col, row;
    if (start_axis == GridAxis::horizontal) {
      // Fills along a row first: with 3 columns, child 5 goes to column 2, row 1. The vertical
      // case fills down a column first: with 2 rows, child 5 goes to row 1, column 2.
      col = i % columns;
      row = i / columns;
    } else {
      row = i % rows;
      col = i / rows;
    }
    ++i;
    // Mirrors the index for the other corners: column 0 of 3 becomes 2, so an unfinished row sits
    // against the right side.
    if (from_right) col = columns - 1 - col;
    if (from_bottom) row = rows - 1 - row;
    Object* item = child.get();
    const RectTransform& now = std::as_const(*item).rect();
    // The pivot is not forced like the anchors; each child keeps its own, and the position below
    // allows for it.
    if (!now.enabled || now.anchor_min != Vec2{0, 1} || now.anchor_max != Vec2{0, 1} ||
        now.size_delta != cell_size) {
      RectTransform& r = item->rect();
      r.enabled = true;
      r.anchor_min = r.anchor_max = {0, 1};
      r.size_delta = cell_size;
    }
    const float x = padding_left + col * (cell_size.x + spacing.x);
    const float y = padding_top + row * (cell_size.y + spacing.y);
    // Moves from the cell's top-left corner to the child's pivot, with y negated because it grows
    // upwards from the top anchor. For cells of 100, gaps and padding of 10 and a centred pivot,
    // column 1 of row 0 lands at (10 + 110 + 50, -(10 + 50)) = (170, -60).
    item->set_anchored_position(
        {x + now.pivot.x * cell_size.x, -(y + (1 - now.pivot.y) * cell_size.y)});
  }
}

}  // namespace engine
