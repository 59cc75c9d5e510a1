// Flattens engine::DrawList for the page's Canvas 2D drawer.
#include "web/draw_encoder.h"

#include <algorithm>

namespace web {

namespace {

// Checked only at the start of encode(), so one frame may push the table past this size; the
// emptying then waits for the next frame. 4096 entries are still kept, 4097 are dropped.
constexpr std::size_t kMaxStrings = 4096;

// Six values in the order a, b, c, d, tx, ty. Records carry no field names, so this order must
// match what the reader expects.
void put_matrix(std::vector<float>& out, const engine::Mat2D& m) {
  out.insert(out.end(), {m.a, m.b, m.c, m.d, m.tx, m.ty});
}
void put_color(std::vector<float>& out, const engine::Color& c) {
  out.insert(out.end(), {c.r, c.g, c.b, c.a});
}
void put_rect(std::vector<float>& out, const engine::Rect& r) {
  out.insert(out.end(), {r.x, r.y, r.width, r.height});
}

// Finds a material property of one item by exact, case-sensitive name; the first match wins and
// null means the item does not set it. The item's properties are a slice of the shared
// list.properties.
const engine::MaterialProperty* property(const engine::DrawList& list,
                                         const engine::WorldItem& item, const char* name) {
  // Clamped so a slice reaching past the list is cut short: with 10 properties, first 8 and count
  // 5, only 8 and 9 are searched.
  const auto end =
      std::min<std::size_t>(list.properties.size(), item.first_property + item.property_count);
  for (std::size_t i = item.first_property; i < end; ++i)
    if (list.properties[i].name == name) return &list.properties[i];
  return nullptr;
}

}  // namespace

// An id is the text's position in strings_, so ids_ and strings_ must grow and be emptied
// together. With two texts stored, a new one gets 2 and a repeated one gets its old number back.
float DrawEncoder::intern(const std::string& text) {
  if (text.empty()) return -1;
  if (auto it = ids_.find(text); it != ids_.end()) return static_cast<float>(it->second);
  const int id = static_cast<int>(strings_.size());
  strings_.push_back(text);
  ids_.emplace(text, id);
  return static_cast<float>(id);
}

// The pointer goes into strings_, so a later encode() that adds or drops strings can invalidate
// it.
const std::string* DrawEncoder::string_at(int index) const {
  if (index < 0 || static_cast<std::size_t>(index) >= strings_.size()) return nullptr;
  return &strings_[static_cast<std::size_t>(index)];
}

// The returned reference is to out_, which the next call overwrites.
const std::vector<float>& DrawEncoder::encode(const engine::DrawList& list) {
  // Emptying has to come before the first intern() of the frame and before the header is written:
  // every index in the frame then belongs to the generation the header names.
  if (strings_.size() > kMaxStrings) {
    strings_.clear();
    ids_.clear();
    ++generation_;
  }
  out_.clear();
  out_.insert(out_.end(),
              {static_cast<float>(version), static_cast<float>(generation_),
               static_cast<float>(list.screen_width), static_cast<float>(list.screen_height)});
  put_color(out_, list.clear_color);
  out_.insert(out_.end(),
              {list.camera_position.x, list.camera_position.y, list.camera_half_height});
  put_rect(out_, list.camera_viewport);
  // These counts tell how many records follow, so each pass of the loops below must write exactly
  // one record, even for an item with nothing to draw.
  out_.insert(out_.end(),
              {static_cast<float>(list.world.size()), static_cast<float>(list.ui.size())});

  for (const engine::WorldItem& item : list.world) {
    if (item.kind == engine::WorldItem::Kind::line) {
      // Both ends are clamped: with 8 points, first 6 and count 5 give 2 points, and a first of 20
      // gives none. The clamped count is the one written, so it matches the pairs that follow.
      const std::size_t first = std::min<std::size_t>(item.first_point, list.points.size());
      const std::size_t count = std::min<std::size_t>(item.point_count, list.points.size() - first);
      out_.insert(out_.end(), {1.0f, static_cast<float>(count)});
      for (std::size_t i = first; i < first + count; ++i)
        out_.insert(out_.end(), {list.points[i].x, list.points[i].y});
      out_.insert(out_.end(), {item.start_width, item.end_width});
      put_color(out_, item.color);
      put_color(out_, item.end_color);
      continue;
    }
    const engine::MaterialProperty* fill = property(list, item, "_fillamount");
    const bool liquid = item.shader == "liquid" || fill != nullptr;
    out_.insert(out_.end(), {0.0f, intern(item.sprite)});
    put_matrix(out_, item.transform);
    put_color(out_, item.color);
    out_.insert(out_.end(),
                {item.flip_x ? 1.0f : 0.0f, item.flip_y ? 1.0f : 0.0f, liquid ? 1.0f : 0.0f});
    // A plain sprite ends here after 15 values; a liquid adds 18 more, for 33. The liquid flag
    // just written tells which length applies.
    if (!liquid) continue;
    const engine::MaterialProperty* size = property(list, item, "_Size");
    out_.insert(out_.end(), {fill ? fill->value : 0.0f, size ? size->value : 1.0f});
    static constexpr const char* kColors[4] = {"_C1", "_C2", "_C3", "_C4"};
    for (const char* name : kColors) {
      const engine::MaterialProperty* c = property(list, item, name);
      // An unset colour is still written, as transparent black, because the liquid part has a
      // fixed length.
      put_color(out_, c ? c->color : engine::Color{0, 0, 0, 0});
    }
  }

  for (const engine::UiItem& item : list.ui) {
    const bool text = item.kind == engine::UiItem::Kind::text;
    out_.insert(out_.end(),
                {text ? 1.0f : 0.0f, item.space == engine::DrawSpace::world ? 0.0f : 1.0f});
    put_matrix(out_, item.transform);
    put_rect(out_, item.rect);
    put_color(out_, item.color);
    out_.insert(out_.end(), {item.opacity, item.clipped ? 1.0f : 0.0f});
    put_rect(out_, item.clip);
    out_.insert(out_.end(), {intern(item.sprite), item.fill_amount});
    // An image ends here after 24 values. A text adds 5 and then 5 for each run, so two runs make
    // 39.
    if (!text) continue;
    const std::size_t first = std::min<std::size_t>(item.first_run, list.runs.size());
    const std::size_t count = std::min<std::size_t>(item.run_count, list.runs.size() - first);
    // A right-to-left language reads from the right: what is aligned to one side goes
    // to the other, as the desktop draws it.
    const bool rtl = engine::strings().rtl();
    int align = static_cast<int>(item.alignment);
    // The remainder by 3 is the horizontal side: 0 and 2 swap and 1 stays, while the row is kept.
    // So 3 becomes 5, 8 becomes 6, and 4 is unchanged.
    if (rtl && align % 3 != 1) align += align % 3 == 0 ? 2 : -2;
    out_.insert(out_.end(), {static_cast<float>(item.font_size), static_cast<float>(align),
                             engine::kMinTextCssPx,
                             rtl ? 1.0f : 0.0f, static_cast<float>(count)});
    for (std::size_t i = first; i < first + count; ++i) {
      out_.push_back(intern(list.runs[i].text));
      put_color(out_, list.runs[i].color);
    }
  }
  return out_;
}

}  // namespace web
