// Interface text through SDL2_ttf: coloured runs shaped by HarfBuzz (joined Arabic,
// Devanagari conjuncts), right-to-left runs ordered by FriBidi, lines broken where the
// Unicode line-breaking rules allow (libunibreak: Japanese and Chinese break between
// characters), a fallback font per script (DejaVu Sans first, Noto for the scripts it
// lacks, each opened the first time a label needs it), labels fitted into their box,
// and a cache of finished labels so a still frame costs no font work.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "engine/text.h"
#include "render/liquid.h"

struct SDL_Renderer;
struct SDL_Texture;
struct _TTF_Font;

namespace render {

enum class TextAlign { left, center, right };

struct TextStyle {
  float size_px = 32;  // line height asked for, in target pixels
  Rgba color{1, 1, 1, 1};
  TextAlign align = TextAlign::center;
  // Lines wider than this wrap where the line-breaking rules allow; 0 = never wrap.
  int wrap_width = 0;
  // The box the label must fit in (0: none). A label that does not fit at `size_px`
  // is drawn smaller, down to `min_size_px`, wrapped at `wrap_width` throughout.
  int box_height = 0;
  float min_size_px = 0;
  // The language is written right to left: a paragraph without a strongly directed
  // letter runs right to left.
  bool rtl = false;
};

struct TextImage {
  SDL_Texture* texture = nullptr;  // owned by the drawer
  int width = 0;
  int height = 0;
  float size_px = 0;  // the size it was drawn at (smaller than asked when it was fitted)
  int lines = 0;
};

class TextDrawer {
 public:
  // Font files in fallback order; missing files are skipped with one log line.
  explicit TextDrawer(std::vector<std::string> font_files = default_font_files());
  ~TextDrawer();
  TextDrawer(const TextDrawer&) = delete;
  TextDrawer& operator=(const TextDrawer&) = delete;

  // The label as one texture for `renderer`; an empty image when nothing can be drawn.
  // Runs carry their own colours; `style.color` is unused here.
  TextImage image(SDL_Renderer* renderer, const std::vector<engine::TextRun>& runs,
                  const TextStyle& style);
  // Markup text ("<color=#RRGGBB>...</color>") in `style.color`.
  TextImage image(SDL_Renderer* renderer, const std::string& markup, const TextStyle& style);

  // Drops labels not asked for during the last `max_idle_frames` calls of this.
  void end_frame(int max_idle_frames = 120);
  // Forgets every texture (the renderer they belong to is going away).
  void clear();

  bool has_fonts() const { return !files_.empty(); }
  static std::vector<std::string> default_font_files();

  struct Layout;

 private:
  _TTF_Font* font(std::size_t index, int size_px);
  // The font for a letter of `script` (an ISO 15924 tag): the fonts made for that
  // script first, then the general ones in order.
  std::size_t font_for(char32_t code_point, std::uint32_t script, int size_px);
  bool lay_out(const std::vector<engine::TextRun>& runs, const TextStyle& style, int size_px,
               Layout& out);

  struct Entry {
    TextImage image;
    long long last_used = 0;
  };
  using Key = std::tuple<SDL_Renderer*, std::string, int, int, int, int, int, bool>;

  std::vector<std::string> files_;
  std::vector<std::uint32_t> file_scripts_;  // 0: a general font
  std::map<std::pair<std::size_t, int>, _TTF_Font*> fonts_;
  std::map<Key, Entry> cache_;
  long long frame_ = 0;
  bool ttf_started_ = false;
};

}  // namespace render
