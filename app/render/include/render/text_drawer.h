// Interface text through SDL2_ttf: coloured runs, a fallback font per glyph run
// (DejaVu Sans first, a Japanese-capable font for what it lacks), word wrap, and a
// cache of finished labels so a still frame costs no font work.
#pragma once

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
  // Lines wider than this wrap at spaces; 0 = never wrap.
  int wrap_width = 0;
};

struct TextImage {
  SDL_Texture* texture = nullptr;  // owned by the drawer
  int width = 0;
  int height = 0;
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

 private:
  _TTF_Font* font(std::size_t index, int size_px);
  std::size_t font_for(char32_t code_point, int size_px);

  struct Entry {
    TextImage image;
    long long last_used = 0;
  };
  using Key = std::tuple<SDL_Renderer*, std::string, int, int, int>;

  std::vector<std::string> files_;
  std::map<std::pair<std::size_t, int>, _TTF_Font*> fonts_;
  std::map<Key, Entry> cache_;
  long long frame_ = 0;
  bool ttf_started_ = false;
};

}  // namespace render
