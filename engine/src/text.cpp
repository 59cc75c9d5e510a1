// Interface text and its colour markup.
#include "engine/text.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "engine/log.h"
#include "runtime_impl.h"

namespace engine {

// Keeps interface text in step with its translation key and splits it into coloured runs. When a
// key is set, text is derived from it: it is looked up again after the fields are read, in set_key
// and on a language refresh. The runs are parsed on demand and kept until the text, its colour or
// rich_text changes; plain_text joins them to drop the markup.
void Text::fields(Fields& f) {
  f("text", text);
  f("color", color);
  f("font_size", font_size);
  f("alignment", alignment);
  f("rich_text", rich_text);
  f("raycast_target", raycast_target);
  f("key", key);
  f("args", args);
  if (f.reading() && !key.empty()) refresh_language();
}

void Text::set_key(std::string new_key, TextArgs new_args) {
  key = std::move(new_key);
  args = std::move(new_args);
  refresh_language();
}

void Text::refresh_language() {
  if (!key.empty()) text = tr(key, args);
}

std::vector<TextRun> parse_color_markup(std::string_view text, Color base) {
  std::vector<TextRun> runs;
  std::vector<Color> stack{base};
  std::string current;
  // Gives the pending text the colour on top of the stack, so it has to run before each push or
  // pop. Neighbours of equal colour join into one run.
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
          if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
              value.back() == value.front())
            value = value.substr(1, value.size() - 2);
          // A colour that doesn't parse leaves its tag in the text as ordinary characters.
          if (auto c = Color::parse(value)) {
            flush();
            stack.push_back(*c);
            i = close + 1;
            continue;
          }
        } else if (tag == "/color" && stack.size() > 1) {
          // The size check above keeps the base colour on the stack, which flush still needs after
          // an unmatched closing tag.
          flush();
          stack.pop_back();
          i = close + 1;
          continue;
        }
      }
    }
    current += text[i++];
  }
  flush();
  return runs;
}

const std::vector<TextRun>& Text::runs() const {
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

std::string Text::plain_text() const {
  if (!rich_text) return text;
  std::string out;
  for (auto& r : runs()) out += r.text;
  return out;
}

}  // namespace engine
