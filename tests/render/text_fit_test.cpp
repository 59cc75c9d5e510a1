// Every text fits where it is drawn, in every language and a pseudo-language 40 % longer
// than English, on a phone, a tablet and a landscape screen: on every screen and panel
// a readable label lies inside its box, overlaps no control it does not belong to, and is
// drawn no smaller than the smallest text size (a label that is, was authored so).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "engine/button.h"
#include "engine/strings.h"
#include "engine/text.h"
#include "game_screen.h"
#include "screen_views.h"

namespace render_test {
namespace {

// English made 40 % longer with accented letters, keeping arguments and markup: the
// length translations reach, in letters that a clipped accent or a wrong font shows.
std::string pseudo(const std::string& english) {
  static const std::vector<std::pair<char, const char*>> accents = {
      {'a', "á"}, {'e', "é"}, {'i', "î"}, {'o', "ö"}, {'u', "ü"}, {'c', "ç"}, {'n', "ñ"},
      {'y', "ý"}, {'s', "š"}, {'z', "ž"}, {'A', "Å"}, {'E', "É"}, {'I', "Î"}, {'O', "Ö"},
      {'U', "Û"}, {'C', "Ç"}, {'N', "Ñ"}, {'S', "Š"}, {'Y', "Ý"}, {'Z', "Ž"}};
  std::string out, line;
  int letters = 0;
  auto end_line = [&] {
    // One extra pseudo-word of length, for every line, so lines grow where they wrap.
    const int extra = (letters * 2 + 4) / 5;
    if (extra > 0) {
      line += ' ';
      for (int i = 0; i < extra; ++i) line += i % 7 == 6 ? " " : "ŵ";
    }
    out += line;
    line.clear();
    letters = 0;
  };
  for (std::size_t i = 0; i < english.size(); ++i) {
    const char c = english[i];
    if (c == '{' || c == '<') {  // arguments and markup stay as they are
      const std::size_t close = english.find(c == '{' ? '}' : '>', i);
      if (close != std::string::npos) {
        line += english.substr(i, close - i + 1);
        i = close;
        if (c == '{') letters += 3;
        continue;
      }
    }
    if (c == '\n') {
      end_line();
      out += '\n';
      continue;
    }
    if (static_cast<unsigned char>(c) >= 0x80) {  // already beyond ASCII: leave it whole
      line += c;
      continue;
    }
    auto it =
        std::find_if(accents.begin(), accents.end(), [&](const auto& a) { return a.first == c; });
    line += it != accents.end() ? std::string(it->second) : std::string(1, c);
    if (c != ' ') ++letters;
  }
  end_line();
  return out;
}

void add_pseudo_language() {
  engine::Strings& strings = engine::strings();
  if (strings.find("qps")) return;
  nlohmann::json table = nlohmann::json::object();
  for (const auto& [key, entry] : strings.table("en")->items()) {
    if (entry.is_string()) {
      table[key] = pseudo(entry.get<std::string>());
    } else {
      nlohmann::json forms = nlohmann::json::object();
      for (const auto& [form, text] : entry.items()) forms[form] = pseudo(text.get<std::string>());
      table[key] = forms;
    }
  }
  strings.add({"qps", "Pšéüðö", false}, table);
}

struct Case {
  int w, h;
  const char* size;
  const char* language;
};

std::string case_name(const Case& c) {
  std::string name = std::string(c.size) + "_" + c.language;
  std::replace(name.begin(), name.end(), '-', '_');
  return name;
}

struct Box {
  float x0 = 1e9f, y0 = 1e9f, x1 = -1e9f, y1 = -1e9f;
  bool contains(engine::Vec2 p) const { return p.x >= x0 && p.x <= x1 && p.y >= y0 && p.y <= y1; }
  float overlap(const Box& o) const {
    const float w = std::min(x1, o.x1) - std::max(x0, o.x0);
    const float h = std::min(y1, o.y1) - std::max(y0, o.y0);
    return w > 0 && h > 0 ? std::min(w, h) : 0;
  }
};

class TextFit : public GameScreen, public ::testing::WithParamInterface<Case> {
 protected:
  // An item's box on the screen, in the canvas's pixels.
  Box screen_box(const engine::DrawList& list, const engine::UiItem& item) const {
    Box b;
    const engine::Rect& r = item.rect;
    for (engine::Vec2 c :
         {engine::Vec2{r.x, r.y}, engine::Vec2{r.x + r.width, r.y},
          engine::Vec2{r.x, r.y + r.height}, engine::Vec2{r.x + r.width, r.y + r.height}}) {
      engine::Vec2 p = item.transform.apply(c);
      if (item.space == engine::DrawSpace::world) {
        const engine::Rect& v = list.camera_viewport;
        const float k = v.height / (2 * list.camera_half_height);
        p = {v.x + v.width / 2 + (p.x - list.camera_position.x) * k,
             v.y + v.height / 2 - (p.y - list.camera_position.y) * k};
      }
      b.x0 = std::min(b.x0, p.x);
      b.y0 = std::min(b.y0, p.y);
      b.x1 = std::max(b.x1, p.x);
      b.y1 = std::max(b.y1, p.y);
    }
    return b;
  }
  // Under a later, mostly opaque picture (a dimmed backdrop, a panel): not for reading now.
  bool covered(const engine::DrawList& list, std::size_t index, const Box& box) const {
    const engine::Vec2 centre{(box.x0 + box.x1) / 2, (box.y0 + box.y1) / 2};
    const float area = (box.x1 - box.x0) * (box.y1 - box.y0);
    for (std::size_t j = index + 1; j < list.ui.size(); ++j) {
      const engine::UiItem& o = list.ui[j];
      if (o.kind != engine::UiItem::Kind::image || o.color.a * o.opacity < 0.35f) continue;
      const Box ob = screen_box(list, o);
      if (ob.contains(centre) && (ob.x1 - ob.x0) * (ob.y1 - ob.y0) > area * 0.5f) return true;
    }
    return false;
  }

  struct Tightest {
    double fill = 0;
    std::string text, view;
    float size = 0, asked = 0;
  };

  int checked_ = 0, authored_small_ = 0;
  Tightest tightest_;

  void check_frame(const std::string& view) {
    const engine::DrawList& list = runtime().draw_list();
    draw();
    keep_picture(case_name(GetParam()) + "_" + view);
    const float w = static_cast<float>(canvas_->width()), h = static_cast<float>(canvas_->height());

    // The controls a player can see now, with the objects they are.
    struct Control {
      const engine::Object* object;
      Box box;
    };
    std::vector<Control> controls;
    for (std::size_t i = 0; i < list.ui.size(); ++i) {
      const engine::UiItem& item = list.ui[i];
      if (item.kind != engine::UiItem::Kind::image || !item.source || item.opacity < 0.5f) continue;
      const auto* button = item.source->get_component<engine::Button>();
      if (!button || !item.source->active_in_hierarchy()) continue;
      const Box box = screen_box(list, item);
      if (covered(list, i, box)) continue;
      controls.push_back({item.source, box});
    }

    for (const render::DrawnText& d : canvas_->drawn_texts()) {
      ASSERT_LT(d.ui_index, list.ui.size());
      const engine::UiItem& t = list.ui[d.ui_index];
      if (t.opacity < 0.5f || t.run_count == 0) continue;
      std::string text;
      for (std::uint32_t r = 0; r < t.run_count; ++r) text += list.runs[t.first_run + r].text;
      if (text.find_first_not_of(" \n") == std::string::npos) continue;
      const Box box = screen_box(list, t);
      const engine::Vec2 centre{(box.x0 + box.x1) / 2, (box.y0 + box.y1) / 2};
      if (centre.x < 0 || centre.y < 0 || centre.x >= w || centre.y >= h) continue;
      if (covered(list, d.ui_index, box)) continue;
      // The advertising network's own creatives are its texts, not the game's.
      const engine::Object* top = t.source;
      while (top && top->parent()) top = top->parent();
      if (top && (top->name() == "AdBanner" || top->name() == "AdOverlay")) continue;
      ++checked_;
      const std::string where = std::string(GetParam().language) + " " + GetParam().size + ", " +
                                view + ": \"" + text + "\"";

      // Inside its box: as wide at most, and as tall but for the font's own leading.
      const float leading = d.lines > 0 ? d.height / static_cast<float>(d.lines) * 0.3f : 0;
      EXPECT_LE(d.width, d.box_width + 1.5f)
          << where << " is wider than its box (" << d.width << " > " << d.box_width << " px)";
      EXPECT_LE(d.height, d.box_height + leading + 1.5f)
          << where << " is taller than its box (" << d.height << " > " << d.box_height << " px, "
          << d.lines << " lines)";
      // No smaller than allowed; a label authored below the smallest size is counted.
      EXPECT_GE(d.size_px, d.min_px - 0.51f) << where << " is drawn at " << d.size_px << " px";
      if (d.asked_px < d.min_px / 0.999f && t.font_size < engine::kMinFontSize) ++authored_small_;

      // Over no control it is not part of.
      const Box drawn{d.x + 2, d.y + 2, d.x + d.width - 2, d.y + d.height - 2};
      for (const Control& c : controls) {
        bool own = false;
        for (const engine::Object* o = t.source; o && !own; o = o->parent()) own = o == c.object;
        for (const engine::Object* o = c.object; o && !own; o = o->parent()) own = o == t.source;
        if (own) continue;
        const float overlap = drawn.overlap(c.box);
        EXPECT_LE(overlap, 1.0f) << where << " overlaps the control " << c.object->name() << " by "
                                 << overlap << " px";
      }

      const double fill = std::max(d.width / std::max(1.0f, d.box_width),
                                   d.height / std::max(1.0f, d.box_height + leading));
      const double shrink = d.asked_px > 0 ? d.size_px / d.asked_px : 1;
      // The tightest is the one fitted the most: drawn smallest against its authored size,
      // then fullest in its box.
      const double tightness = (1 - shrink) * 10 + fill;
      const double best =
          tightest_.asked > 0 ? (1 - tightest_.size / tightest_.asked) * 10 + tightest_.fill : -1;
      if (tightness > best) tightest_ = {fill, text, view, d.size_px, d.asked_px};
    }
  }
};

TEST_P(TextFit, EveryLabelFitsItsBoxAtAReadableSize) {
  const Case& c = GetParam();
  runtime().set_screen_size(c.w, c.h);
  canvas_.reset();
  canvas_ = std::make_unique<render::SoftwareCanvas>(c.w, c.h, kGameData / "art");
  ASSERT_TRUE(canvas_->ok());
  add_pseudo_language();
  ASSERT_TRUE(engine::apply_language(c.language)) << c.language;
  for (const View& v : views()) {
    SCOPED_TRACE(v.name);
    run(v.script);
    for (const char* path : v.show) {
      engine::Object* o = runtime().find(path);
      ASSERT_NE(o, nullptr) << path;
      o->set_active(true);
      if (auto* text = o->get_component<engine::Text>(); text && text->text.empty())
        text->set_key("complete.received");
    }
    for (const char* path : v.hide) {
      engine::Object* o = runtime().find(path);
      ASSERT_NE(o, nullptr) << path;
      o->set_active(false);
    }
    if (!v.show.empty()) run("wait 0.6");
    check_frame(v.name);
  }
  EXPECT_GT(checked_, 100);
  std::string shown = tightest_.text;
  std::replace(shown.begin(), shown.end(), '\n', ' ');
  std::printf(
      "figure: text fit %s %s %dx%d: %d labels fit; tightest \"%s\" (%s) at %.1f px of "
      "%.1f asked, %.0f%% of its box; %d authored below the smallest size\n",
      c.language, c.size, c.w, c.h, checked_, shown.c_str(), tightest_.view.c_str(), tightest_.size,
      tightest_.asked, tightest_.fill * 100, authored_small_);
}

std::vector<Case> cases() {
  std::vector<Case> out;
  for (const char* language : {"en", "ja", "de", "es", "fr", "it", "pt-BR", "ru", "tr", "ar", "hi",
                               "ko", "zh-Hans", "zh-Hant", "id", "qps"})
    for (const Case& size : {Case{1170, 2532, "phone", ""}, Case{1536, 2048, "tablet", ""},
                             Case{2532, 1170, "landscape", ""}})
      out.push_back({size.w, size.h, size.size, language});
  return out;
}

INSTANTIATE_TEST_SUITE_P(Screens, TextFit, ::testing::ValuesIn(cases()),
                         [](const auto& info) { return case_name(info.param); });

}  // namespace
}  // namespace render_test
