// Interface text labels. `<color=#RRGGBB>`, `<color=#RRGGBBAA>` and
// `<color=name>` ... `</color>` markup splits the text into coloured runs;
// unknown tags stay as text.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "engine/component.h"
#include "engine/math.h"
#include "engine/strings.h"

namespace engine {

enum class TextAlign {
  upper_left,
  upper_center,
  upper_right,
  middle_left,
  middle_center,
  middle_right,
  lower_left,
  lower_center,
  lower_right,
};

struct TextRun {
  std::string text;
  Color color;
  friend bool operator==(const TextRun&, const TextRun&) = default;
};

// The smallest letters the game shows, in CSS pixels of a browser page. A desktop
// window's point is the same size (96 to the inch), so it is the desktop's minimum too,
// in points of the window the game is shown in.
inline constexpr float kMinTextCssPx = 11;

// The drawers set a label's face at this share of its font size (the bold face runs
// wider; at this share a caption keeps the width its layout was made for).
inline constexpr float kFaceShareOfFontSize = 0.84f;

// The size a label's face is drawn at, in screen pixels, for its font size and the
// screen pixels per unit of its rectangle's height.
inline constexpr float drawn_face_px(int font_size, float pixels_per_unit) {
  return static_cast<float>(font_size) * pixels_per_unit * kFaceShareOfFontSize;
}

// The smallest face a label too big for its box may shrink to, in screen pixels, on a
// screen of `css_ratio` pixels to the CSS pixel (to the window point on the desktop):
// the smallest text size, or the label's own face where it was authored smaller still.
inline constexpr float smallest_face_px(float face_px, float css_ratio) {
  return face_px < kMinTextCssPx * css_ratio ? face_px : kMinTextCssPx * css_ratio;
}

// Splits markup into runs; text outside any tag takes `base`.
std::vector<TextRun> parse_color_markup(std::string_view text, Color base);

class Text : public Component {
 public:
  Text() { builtin_kind_ = BuiltinKind::text; }
  std::string text;
  Color color = Color::black();
  int font_size = 40;
  TextAlign alignment = TextAlign::middle_center;
  bool rich_text = true;
  bool raycast_target = false;
  // A key of the string table: the text is that entry in the player's language, and
  // follows it when the language changes. Empty: `text` is shown as set.
  std::string key;
  // The entry's named arguments, kept so a language change composes it again.
  TextArgs args;

  void fields(Fields& f) override;
  // Shows the entry `key` with `args` now and from here on.
  void set_key(std::string key, TextArgs args = {});
  // Composes the keyed text again in the current language.
  void refresh_language();
  // The text without markup.
  std::string plain_text() const;
  // The coloured runs of the text (one run when `rich_text` is off), parsed
  // again only when the text, colour or markup switch changed.
  const std::vector<TextRun>& runs() const;

 private:
  mutable std::vector<TextRun> runs_;
  mutable std::string runs_source_;
  mutable Color runs_color_;
  mutable bool runs_rich_ = false;
  mutable bool runs_valid_ = false;
};

// For labels an authored field may leave unset.
inline void set_text_key(Text* label, std::string key, TextArgs args = {}) {
  if (label) label->set_key(std::move(key), std::move(args));
}
inline std::string arg(long long n) {
  return std::to_string(n);
}

}  // namespace engine
