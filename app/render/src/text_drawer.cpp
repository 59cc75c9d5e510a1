// Text labels: the runs' letters are split into paragraphs, given their bidirectional
// levels, scripts, fonts and line-break opportunities, laid greedily into lines at a
// size that fits the box, and each line's pieces (one font, script, direction and
// colour each) are shaped and drawn in visual order into one texture, reused for as
// long as the label stays the same.
#include "render/text_drawer.h"

#include <SDL.h>
#include <SDL_ttf.h>
#include <fribidi.h>
#include <hb.h>
#include <linebreak.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <mutex>

#include "engine/log.h"
#include "engine/text.h"
#include "render/utf8.h"

namespace render {

namespace {

// Turns a label into a cached SDL texture. The image call builds a key from everything that
// affects the pixels, and on a miss it cuts the runs into atoms, measures them, places them on
// lines and renders them to a surface that becomes the texture. The cache owns the textures:
// end_frame drops those left idle and clear drops the rest, so a returned image must not be kept
// past either. Fonts are opened on first use, per file and pixel size, and stay open until the
// drawer is destroyed.
std::uint32_t pack(const Rgba& c) {
  auto b = [](float v) {
    return static_cast<std::uint32_t>(std::clamp(v, 0.0f, 1.0f) * 255.0f + 0.5f);
  };
  return (b(c.r) << 24) | (b(c.g) << 16) | (b(c.b) << 8) | b(c.a);
}

// Rounds the same way as pack, so colours that share a cache key also draw alike: 0.5 gives 0.5 *
// 255 + 0.5 = 128.
SDL_Color sdl_color(const Rgba& c) {
  auto b = [](float v) { return static_cast<Uint8>(std::clamp(v, 0.0f, 1.0f) * 255.0f + 0.5f); };
  return SDL_Color{b(c.r), b(c.g), b(c.b), b(c.a)};
}

bool same_color(const Rgba& a, const Rgba& b) {
  return pack(a) == pack(b);
}

constexpr std::uint32_t kArabic = HB_TAG('A', 'r', 'a', 'b');
constexpr std::uint32_t kDevanagari = HB_TAG('D', 'e', 'v', 'a');

// The script a font file is made for, from its Debian file name; 0 for a general font.
std::uint32_t script_of_file(const std::string& path) {
  const std::string name = std::filesystem::path(path).filename().string();
  if (name.find("Arabic") != std::string::npos) return kArabic;
  if (name.find("Devanagari") != std::string::npos) return kDevanagari;
  return 0;
}

std::uint32_t script_of(char32_t cp) {
  return static_cast<std::uint32_t>(
      hb_unicode_script(hb_unicode_funcs_get_default(), static_cast<hb_codepoint_t>(cp)));
}

bool is_neutral_script(std::uint32_t s) {
  return s == HB_SCRIPT_COMMON || s == HB_SCRIPT_INHERITED || s == HB_SCRIPT_UNKNOWN;
}

bool is_space(char32_t cp) {
  return cp == U' ' || cp == U'\t' || cp == 0x3000;
}

void start_line_breaking() {
  static std::once_flag once;
  std::call_once(once, [] { init_linebreak(); });
}

}  // namespace

// One paragraph's letters and what each needs for drawing.
struct Paragraph {
  std::vector<char32_t> cps;
  std::vector<Rgba> colors;
  std::vector<FriBidiLevel> levels;
  std::vector<std::uint32_t> scripts;
  std::vector<std::size_t> fonts;
  std::vector<char> breaks;  // libunibreak's verdict after each letter
};

// A piece of a line drawn in one go.
struct Piece {
  std::string text;
  std::size_t font = 0;
  std::uint32_t script = 0;
  bool rtl = false;
  Rgba color;
  int width = 0;
  int x = 0;
};

struct TextDrawer::Layout {
  std::vector<std::vector<Piece>> lines;
  std::vector<int> widths;
  int width = 1, height = 1, ascent = 0, line_skip = 1;
};

std::vector<std::string> TextDrawer::default_font_files() {
  // Bold faces, as the browser front end draws them: the game's captions sit on
  // glossy buttons and busy skies, where regular strokes read thin. The Arabic and
  // Devanagari faces serve only their own scripts (DejaVu's Arabic lacks the forms
  // a reader expects); Noto CJK, last, covers Japanese, Chinese and Korean.
  return {
      "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf",
      "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf",
      "/usr/share/fonts/truetype/noto/NotoSansArabic-Bold.ttf",
      "/usr/share/fonts/truetype/noto/NotoSansDevanagari-Bold.ttf",
      "/usr/share/fonts/opentype/noto/NotoSansCJK-Bold.ttc",
      "/usr/share/fonts/truetype/noto/NotoSansCJK-Bold.ttc",
      "/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc",
      "/usr/share/fonts/truetype/noto/NotoSansCJK-Regular.ttc",
  };
}

TextDrawer::TextDrawer(std::vector<std::string> font_files) {
  for (auto& file : font_files) {
    std::error_code ec;
    if (std::filesystem::exists(file, ec)) {
      file_scripts_.push_back(script_of_file(file));
      files_.push_back(std::move(file));
    }
  }
  if (files_.empty()) {
    engine::log::warning(
        "text: no font file found; labels are not drawn (install fonts-dejavu-core)");
    return;
  }
  if (TTF_WasInit() == 0 && TTF_Init() != 0) {
    engine::log::error(std::string("text: the font library did not start: ") + TTF_GetError());
    files_.clear();
    file_scripts_.clear();
    return;
  }
  ttf_started_ = true;
  start_line_breaking();
}

// Fonts have to be closed before the library shuts down.
TextDrawer::~TextDrawer() {
  clear();
  for (auto& [key, f] : fonts_) TTF_CloseFont(f);
  fonts_.clear();
  if (ttf_started_) TTF_Quit();
}

// SDL destroys a renderer's textures along with it, so call this while the renderer still exists.
void TextDrawer::clear() {
  for (auto& [key, entry] : cache_) {
    if (entry.image.texture) SDL_DestroyTexture(entry.image.texture);
  }
  cache_.clear();
}

// Call once per frame. With max_idle_frames 2, a label last used at frame 10 survives frames 11
// and 12 and goes at 13, as 13 - 10 > 2.
void TextDrawer::end_frame(int max_idle_frames) {
  ++frame_;
  for (auto it = cache_.begin(); it != cache_.end();) {
    if (frame_ - it->second.last_used > max_idle_frames) {
      if (it->second.image.texture) SDL_DestroyTexture(it->second.image.texture);
      it = cache_.erase(it);
    } else {
      ++it;
    }
  }
}

// The index must be below files_.size(). A failed open is stored as null too, so it is neither
// retried nor logged again for that size.
TTF_Font* TextDrawer::font(std::size_t index, int size_px) {
  const auto key = std::make_pair(index, size_px);
  if (auto it = fonts_.find(key); it != fonts_.end()) return it->second;
  TTF_Font* f = TTF_OpenFont(files_[index].c_str(), size_px);
  if (!f) {
    engine::log::warning("text: cannot open font " + files_[index] + ": " + TTF_GetError());
  }
  fonts_[key] = f;
  return f;
}

std::size_t TextDrawer::font_for(char32_t cp, std::uint32_t script, int size_px) {
  for (int pass = 0; pass < 2; ++pass) {
    for (std::size_t i = 0; i < files_.size(); ++i) {
      const bool specific = file_scripts_[i] != 0;
      if (pass == 0 ? (!specific || file_scripts_[i] != script) : specific) continue;
      TTF_Font* f = font(i, size_px);
      if (f && TTF_GlyphIsProvided32(f, static_cast<Uint32>(cp))) return i;
    }
  }
  return 0;  // the primary font's missing-glyph box
}

TextImage TextDrawer::image(SDL_Renderer* renderer, const std::string& markup,
                            const TextStyle& style) {
  // The style's colour takes effect only here; the other overload reads colours from the runs
  // alone.
  return image(renderer, engine::parse_color_markup(markup, style.color), style);
}

bool TextDrawer::lay_out(const std::vector<engine::TextRun>& runs, const TextStyle& style,
                         int size_px, Layout& out) {
  TTF_Font* primary = font(0, size_px);
  if (!primary) return false;

  // Paragraphs of letters with their colours.
  std::vector<Paragraph> paragraphs(1);
  for (const engine::TextRun& run : runs) {
    for (char32_t cp : decode_utf8(run.text)) {
      if (cp == U'\r') continue;
      if (cp == U'\n') {
        paragraphs.emplace_back();
        continue;
      }
      paragraphs.back().cps.push_back(cp == U'\t' ? U' ' : cp);
      paragraphs.back().colors.push_back(run.color);
    }
  }

  auto set_shaping = [](TTF_Font* f, std::uint32_t script, bool rtl) {
    char tag[5] = {0};
    hb_tag_to_string(script ? script : static_cast<std::uint32_t>(HB_SCRIPT_LATIN), tag);
    TTF_SetFontScriptName(f, tag);
    TTF_SetFontDirection(f, rtl ? TTF_DIRECTION_RTL : TTF_DIRECTION_LTR);
  };
  auto measure = [&](Piece& piece) {
    int w = 0, h = 0;
    if (TTF_Font* f = font(piece.font, size_px)) {
      set_shaping(f, piece.script, piece.rtl);
      TTF_SizeUTF8(f, piece.text.c_str(), &w, &h);
    }
    piece.width = w;
  };
  // The pieces of letters [begin, end) of a paragraph, in logical order, with levels.
  auto pieces_of = [&](const Paragraph& p, std::size_t begin, std::size_t end,
                       std::vector<FriBidiLevel>& piece_levels) {
    std::vector<Piece> pieces;
    std::vector<char32_t> pending;
    for (std::size_t i = begin; i < end; ++i) {
      const bool rtl = (p.levels[i] & 1) != 0;
      const bool join = !pieces.empty() && pieces.back().font == p.fonts[i] &&
                        pieces.back().script == p.scripts[i] && pieces.back().rtl == rtl &&
                        same_color(pieces.back().color, p.colors[i]) &&
                        piece_levels.back() == p.levels[i];
      if (!join) {
        if (!pieces.empty()) pieces.back().text = encode_utf8(pending);
        pending.clear();
        Piece piece;
        piece.font = p.fonts[i];
        piece.script = p.scripts[i];
        piece.rtl = rtl;
        piece.color = p.colors[i];
        pieces.push_back(piece);
        piece_levels.push_back(p.levels[i]);
      }
      pending.push_back(p.cps[i]);
    }
    if (!pieces.empty()) pieces.back().text = encode_utf8(pending);
    for (Piece& piece : pieces) measure(piece);
    return pieces;
  };

  out = Layout{};
  int ascent = TTF_FontAscent(primary), descent = TTF_FontDescent(primary);
  std::vector<bool> used(files_.size(), false);
  used[0] = true;
  for (Paragraph& p : paragraphs) {
    const std::size_t n = p.cps.size();
    p.levels.assign(n, 0);
    p.scripts.assign(n, 0);
    p.fonts.assign(n, 0);
    p.breaks.assign(n, LINEBREAK_NOBREAK);
    if (n == 0) {
      out.lines.emplace_back();
      out.widths.push_back(0);
      continue;
    }
    // Bidirectional levels.
    std::vector<FriBidiCharType> types(n);
    std::vector<FriBidiBracketType> brackets(n);
    const auto* chars = reinterpret_cast<const FriBidiChar*>(p.cps.data());
    fribidi_get_bidi_types(chars, static_cast<FriBidiStrIndex>(n), types.data());
    fribidi_get_bracket_types(chars, static_cast<FriBidiStrIndex>(n), types.data(),
                              brackets.data());
    FriBidiParType direction = style.rtl ? FRIBIDI_PAR_WRTL : FRIBIDI_PAR_WLTR;
    if (!fribidi_get_par_embedding_levels_ex(types.data(), brackets.data(),
                                             static_cast<FriBidiStrIndex>(n), &direction,
                                             p.levels.data()))
      std::fill(p.levels.begin(), p.levels.end(), 0);
    // Scripts: neutral letters (spaces, digits, marks) belong to their neighbours.
    for (std::size_t i = 0; i < n; ++i) p.scripts[i] = script_of(p.cps[i]);
    std::uint32_t last = 0;
    for (std::size_t i = 0; i < n; ++i) {
      if (is_neutral_script(p.scripts[i]))
        p.scripts[i] = last;
      else
        last = p.scripts[i];
    }
    last = 0;
    for (std::size_t i = n; i-- > 0;) {
      if (p.scripts[i] == 0)
        p.scripts[i] = last;
      else
        last = p.scripts[i];
    }
    // Fonts: a neutral letter stays in the font of the letter before it when it can.
    for (std::size_t i = 0; i < n; ++i) {
      const bool neutral = is_neutral_script(script_of(p.cps[i]));
      std::size_t f = 0;
      TTF_Font* before = i > 0 ? font(p.fonts[i - 1], size_px) : nullptr;
      if (neutral && before && TTF_GlyphIsProvided32(before, static_cast<Uint32>(p.cps[i])))
        f = p.fonts[i - 1];
      else
        f = font_for(p.cps[i], p.scripts[i], size_px);
      p.fonts[i] = f;
      used[f] = true;
    }
    // Where the line may break.
    std::vector<utf32_t> text(p.cps.begin(), p.cps.end());
    set_linebreaks_utf32(text.data(), n, nullptr, p.breaks.data());

    // Segments between break opportunities, laid greedily into lines.
    std::size_t line_start = 0;
    int line_width = 0;
    auto finish_line = [&](std::size_t end) {
      std::size_t trimmed = end;
      while (trimmed > line_start && is_space(p.cps[trimmed - 1])) --trimmed;
      std::vector<FriBidiLevel> levels;
      std::vector<Piece> pieces = pieces_of(p, line_start, trimmed, levels);
      // Visual order (rule L2): reverse every run at or above each odd level.
      if (!levels.empty()) {
        const FriBidiLevel highest = *std::max_element(levels.begin(), levels.end());
        int lowest_odd = 1000;
        for (FriBidiLevel l : levels)
          if (l & 1) lowest_odd = std::min<int>(lowest_odd, l);
        for (int level = highest; level >= lowest_odd; --level) {
          for (std::size_t i = 0; i < levels.size();) {
            if (levels[i] < level) {
              ++i;
              continue;
            }
            std::size_t j = i;
            while (j < levels.size() && levels[j] >= level) ++j;
            std::reverse(pieces.begin() + static_cast<long>(i),
                         pieces.begin() + static_cast<long>(j));
            std::reverse(levels.begin() + static_cast<long>(i),
                         levels.begin() + static_cast<long>(j));
            i = j;
          }
        }
      }
      int x = 0;
      for (Piece& piece : pieces) {
        piece.x = x;
        x += piece.width;
      }
      out.lines.push_back(std::move(pieces));
      out.widths.push_back(x);
      line_start = end;
      line_width = 0;
    };
    std::size_t segment_start = 0;
    for (std::size_t i = 0; i < n; ++i) {
      const bool boundary =
          i + 1 == n || p.breaks[i] == LINEBREAK_ALLOWBREAK || p.breaks[i] == LINEBREAK_MUSTBREAK;
      if (!boundary) continue;
      const std::size_t segment_end = i + 1;
      std::size_t ink_end = segment_end;
      while (ink_end > segment_start && is_space(p.cps[ink_end - 1])) --ink_end;
      std::vector<FriBidiLevel> ignored;
      int ink = 0, whole = 0;
      for (const Piece& piece : pieces_of(p, segment_start, ink_end, ignored)) ink += piece.width;
      whole = ink;
      if (ink_end < segment_end) {
        std::vector<FriBidiLevel> ignored_too;
        for (const Piece& piece : pieces_of(p, ink_end, segment_end, ignored_too))
          whole += piece.width;
      }
      if (style.wrap_width > 0 && segment_start > line_start && line_width + ink > style.wrap_width)
        finish_line(segment_start);
      line_width += whole;
      segment_start = segment_end;
    }
    finish_line(n);
  }
  for (std::size_t i = 0; i < files_.size(); ++i) {
    if (!used[i]) continue;
    if (TTF_Font* f = font(i, size_px)) {
      ascent = std::max(ascent, TTF_FontAscent(f));
      descent = std::min(descent, TTF_FontDescent(f));
    }
  }
  out.ascent = ascent;
  out.line_skip = std::max({1, TTF_FontLineSkip(primary), ascent - descent});
  out.width = std::max(1, *std::max_element(out.widths.begin(), out.widths.end()));
  out.height = out.line_skip * static_cast<int>(out.lines.size());
  return true;
}

TextImage TextDrawer::image(SDL_Renderer* renderer, const std::vector<engine::TextRun>& runs,
                            const TextStyle& style) {
  if (files_.empty() || runs.empty() || !renderer) return {};
  const int asked_px = std::clamp(static_cast<int>(std::lround(style.size_px)), 4, 512);
  const int min_px = std::clamp(static_cast<int>(std::lround(style.min_size_px)), 4, asked_px);
  std::string identity;
  for (const auto& run : runs) {
    identity += run.text;
    identity += '\x1f';
    identity += std::to_string(pack(run.color));
    identity += '\x1e';
  }
  Key key{renderer,         identity, asked_px, style.wrap_width, static_cast<int>(style.align),
          style.box_height, min_px,   style.rtl};
  if (auto it = cache_.find(key); it != cache_.end()) {
    it->second.last_used = frame_;
    return it->second.image;
  }

  // The asked size when the label fits its box; else smaller, a step at a time, until
  // it fits or reaches the smallest size allowed. A caption (a box of one or two lines)
  // keeps to its lines while it shrinks and wraps only at the smallest size; a paragraph
  // (a box of three lines or more) wraps at every size.
  Layout layout;
  int size_px = asked_px;
  if (!lay_out(runs, style, size_px, layout)) return {};
  const bool paragraph = style.box_height >= 3 * layout.line_skip;
  TextStyle caption = style;
  if (!paragraph) caption.wrap_width = 0;
  for (bool first = true;; first = false) {
    const TextStyle& now = paragraph || size_px <= min_px ? style : caption;
    if (!first || &now != &style) {
      if (!lay_out(runs, now, size_px, layout)) return {};
    }
    const bool fits = (style.wrap_width <= 0 || layout.width <= style.wrap_width) &&
                      (style.box_height <= 0 || layout.height <= style.box_height);
    if (fits || (style.wrap_width <= 0 && style.box_height <= 0)) break;
    if (size_px <= min_px) {
      // At the smallest size the caption wraps after all.
      if (&now != &style && !lay_out(runs, style, size_px, layout)) return {};
      break;
    }
    size_px = std::max(min_px, size_px - std::max(1, size_px / 16));
  }

  SDL_Surface* canvas =
      SDL_CreateRGBSurfaceWithFormat(0, layout.width, layout.height, 32, SDL_PIXELFORMAT_ARGB8888);
  if (!canvas) return {};
  SDL_FillRect(canvas, nullptr, 0);
  for (std::size_t l = 0; l < layout.lines.size(); ++l) {
    int offset = 0;
    if (style.align == TextAlign::center) offset = (layout.width - layout.widths[l]) / 2;
    if (style.align == TextAlign::right) offset = layout.width - layout.widths[l];
    for (const Piece& piece : layout.lines[l]) {
      if (piece.text.empty() || piece.width == 0) continue;
      TTF_Font* f = font(piece.font, size_px);
      if (!f) continue;
      char tag[5] = {0};
      hb_tag_to_string(piece.script ? piece.script : static_cast<std::uint32_t>(HB_SCRIPT_LATIN),
                       tag);
      TTF_SetFontScriptName(f, tag);
      TTF_SetFontDirection(f, piece.rtl ? TTF_DIRECTION_RTL : TTF_DIRECTION_LTR);
      SDL_Surface* glyphs = TTF_RenderUTF8_Blended(f, piece.text.c_str(), sdl_color(piece.color));
      if (!glyphs) continue;
      // Fonts of one line share its baseline.
      SDL_Rect at{offset + piece.x,
                  static_cast<int>(l) * layout.line_skip + layout.ascent - TTF_FontAscent(f),
                  glyphs->w, glyphs->h};
      // Copied, not blended: blending onto the clear canvas would darken the glyph edges.
      SDL_SetSurfaceBlendMode(glyphs, SDL_BLENDMODE_NONE);
      SDL_BlitSurface(glyphs, nullptr, canvas, &at);
      SDL_FreeSurface(glyphs);
    }
  }
  SDL_Texture* texture = SDL_CreateTextureFromSurface(renderer, canvas);
  SDL_FreeSurface(canvas);
  if (!texture) return {};
  SDL_SetTextureBlendMode(texture, SDL_BLENDMODE_BLEND);
  TextImage result{texture, layout.width, layout.height, static_cast<float>(size_px),
                   static_cast<int>(layout.lines.size())};
  cache_[key] = Entry{result, frame_};
  return result;
}

}  // namespace render
