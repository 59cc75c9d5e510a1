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
  float css_ratio;  // the screen's pixels to the CSS pixel
  const char* size;
  const char* language;
};

std::string case_name(const Case& c) {
  std::string name = std::string(c.size) + "_" + c.language;
  std::replace(name.begin(), name.end(), '-', '_');
  return name;
}

// How far two boxes overlap: the lesser of the overlap's width and height, 0 if apart.
float overlap(const engine::Rect& a, const engine::Rect& b) {
  const float w = std::min(a.x + a.width, b.x + b.width) - std::max(a.x, b.x);
  const float h = std::min(a.y + a.height, b.y + b.height) - std::max(a.y, b.y);
  return w > 0 && h > 0 ? std::min(w, h) : 0;
}

class TextFit : public ScreenWalk, public ::testing::WithParamInterface<Case> {
 protected:
  struct Tightest {
    double fill = 0;
    std::string text, view;
    float size = 0, asked = 0;
  };

  int checked_ = 0, authored_small_ = 0, pending_ = 0;
  Tightest tightest_;

  void check_frame(const std::string& view) {
    const engine::DrawList& list = runtime().draw_list();
    draw();
    keep_picture(case_name(GetParam()) + "_" + view);
    const float w = static_cast<float>(canvas_->width()), h = static_cast<float>(canvas_->height());
    const float smallest_css = engine::kMinTextCssPx * GetParam().css_ratio;

    // The controls a player can see now, with the objects they are.
    struct Control {
      const engine::Object* object;
      engine::Rect box;
    };
    std::vector<Control> controls;
    for (std::size_t i = 0; i < list.ui.size(); ++i) {
      const engine::UiItem& item = list.ui[i];
      if (item.kind != engine::UiItem::Kind::image || !item.source || item.opacity < 0.5f) continue;
      const auto* button = item.source->get_component<engine::Button>();
      if (!button || !item.source->active_in_hierarchy()) continue;
      const engine::Rect box = screen_box(list, item);
      if (covered_later(list, i, box)) continue;
      controls.push_back({item.source, box});
    }

    for (const render::DrawnText& d : canvas_->drawn_texts()) {
      ASSERT_LT(d.ui_index, list.ui.size());
      const engine::UiItem& t = list.ui[d.ui_index];
      if (t.opacity < 0.5f || t.run_count == 0) continue;
      std::string text;
      for (std::uint32_t r = 0; r < t.run_count; ++r) text += list.runs[t.first_run + r].text;
      if (text.find_first_not_of(" \n") == std::string::npos) continue;
      const engine::Rect box = screen_box(list, t);
      const engine::Vec2 centre{box.x + box.width / 2, box.y + box.height / 2};
      if (centre.x < 0 || centre.y < 0 || centre.x >= w || centre.y >= h) continue;
      if (covered_later(list, d.ui_index, box)) continue;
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
          << where << " is wider than its box (" << d.width << " > " << d.box_width << " px, drawn at "
          << d.size_px << " px)";
      EXPECT_LE(d.height, d.box_height + leading + 1.5f)
          << where << " is taller than its box (" << d.height << " > " << d.box_height << " px, "
          << d.lines << " lines)";
      // Shrunk no smaller than the smallest text size; a label authored below it is
      // counted (the text-size test holds the authored sizes to it).
      if (d.asked_px < smallest_css) {
        ++authored_small_;
        EXPECT_GE(d.size_px, d.asked_px - 0.51f) << where << " is drawn at " << d.size_px << " px";
      } else {
        EXPECT_GE(d.size_px, smallest_css - 0.51f)
            << where << " is drawn at " << d.size_px / GetParam().css_ratio << " CSS px";
      }

      // Over no control it is not part of.
      const engine::Rect drawn{d.x + 2, d.y + 2, d.width - 4, d.height - 4};
      for (const Control& c : controls) {
        bool own = false;
        for (const engine::Object* o = t.source; o && !own; o = o->parent()) own = o == c.object;
        for (const engine::Object* o = c.object; o && !own; o = o->parent()) own = o == t.source;
        if (own) continue;
        const float by = overlap(drawn, c.box);
        EXPECT_LE(by, 1.0f) << where << " overlaps the control " << c.object->name() << " by "
                            << by << " px";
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
  resize(c.w, c.h, c.css_ratio);
  add_pseudo_language();
  ASSERT_TRUE(engine::apply_language(c.language)) << c.language;
  for (const View& v : views()) {
    SCOPED_TRACE(v.name);
    open(v, c.w, c.h);
    if (landscape_layout_pending(c.w > c.h, v.name)) {
      ++pending_;
      continue;
    }
    check_frame(v.name);
  }
  EXPECT_GT(checked_, 100);
  std::string shown = tightest_.text;
  std::replace(shown.begin(), shown.end(), '\n', ' ');
  std::printf(
      "figure: text fit %s %s %dx%d: %d labels fit; tightest \"%s\" (%s) at %.1f px of "
      "%.1f asked, %.0f%% of its box; %d authored below the smallest size; %d panels wait for "
      "their landscape layout\n",
      c.language, c.size, c.w, c.h, checked_, shown.c_str(), tightest_.view.c_str(), tightest_.size,
      tightest_.asked, tightest_.fill * 100, authored_small_, pending_);
}

std::vector<Case> cases() {
  std::vector<Case> out;
  for (const char* language : {"en", "ja", "de", "es", "fr", "it", "pt-BR", "ru", "tr", "ar", "hi",
                               "ko", "zh-Hans", "zh-Hant", "id", "qps"})
    for (const Case& size : {Case{1170, 2532, 3, "phone", ""}, Case{1536, 2048, 2, "tablet", ""},
                             Case{2532, 1170, 3, "landscape", ""}})
      out.push_back({size.w, size.h, size.css_ratio, size.size, language});
  return out;
}

INSTANTIATE_TEST_SUITE_P(Screens, TextFit, ::testing::ValuesIn(cases()),
                         [](const auto& info) { return case_name(info.param); });

}  // namespace
}  // namespace render_test
