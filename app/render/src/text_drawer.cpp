// Text labels: markup runs are cut into atoms (a word or a space in one font and one
// colour), laid out greedily into lines, and drawn once into a texture that is reused
// for as long as the label stays the same.
#include "render/text_drawer.h"

#include <SDL.h>
#include <SDL_ttf.h>

#include <algorithm>
#include <cmath>
#include <filesystem>

#include "engine/log.h"
#include "engine/text.h"
#include "render/utf8.h"

namespace render {

namespace {

std::uint32_t pack(const Rgba& c) {
  auto b = [](float v) {
    return static_cast<std::uint32_t>(std::clamp(v, 0.0f, 1.0f) * 255.0f + 0.5f);
  };
  return (b(c.r) << 24) | (b(c.g) << 16) | (b(c.b) << 8) | b(c.a);
}

SDL_Color sdl_color(const Rgba& c) {
  auto b = [](float v) { return static_cast<Uint8>(std::clamp(v, 0.0f, 1.0f) * 255.0f + 0.5f); };
  return SDL_Color{b(c.r), b(c.g), b(c.b), b(c.a)};
}

struct Atom {
  std::string text;
  Rgba color;
  std::size_t font = 0;
  bool space = false;
  bool newline = false;
  int width = 0;
};

}  // namespace

std::vector<std::string> TextDrawer::default_font_files() {
  // Bold faces, as the browser front end draws them: the game's captions sit on
  // glossy buttons and busy skies, where regular strokes read thin.
  return {
      "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf",
      "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf",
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
    return;
  }
  ttf_started_ = true;
}

TextDrawer::~TextDrawer() {
  clear();
  for (auto& [key, f] : fonts_) TTF_CloseFont(f);
  fonts_.clear();
  if (ttf_started_) TTF_Quit();
}

void TextDrawer::clear() {
  for (auto& [key, entry] : cache_) {
    if (entry.image.texture) SDL_DestroyTexture(entry.image.texture);
  }
  cache_.clear();
}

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

std::size_t TextDrawer::font_for(char32_t cp, int size_px) {
  for (std::size_t i = 0; i < files_.size(); ++i) {
    TTF_Font* f = font(i, size_px);
    if (f && TTF_GlyphIsProvided32(f, static_cast<Uint32>(cp))) return i;
  }
  return 0;  // the primary font's missing-glyph box
}

TextImage TextDrawer::image(SDL_Renderer* renderer, const std::string& markup,
                            const TextStyle& style) {
  return image(renderer, engine::parse_color_markup(markup, style.color), style);
}

TextImage TextDrawer::image(SDL_Renderer* renderer, const std::vector<engine::TextRun>& runs,
                            const TextStyle& style) {
  if (files_.empty() || runs.empty() || !renderer) return {};
  const int size_px = std::clamp(static_cast<int>(std::lround(style.size_px)), 4, 512);
  std::string identity;
  for (const auto& run : runs) {
    identity += run.text;
    identity += '\x1f';
    identity += std::to_string(pack(run.color));
    identity += '\x1e';
  }
  Key key{renderer, identity, size_px, style.wrap_width, static_cast<int>(style.align)};
  if (auto it = cache_.find(key); it != cache_.end()) {
    it->second.last_used = frame_;
    return it->second.image;
  }

  TTF_Font* primary = font(0, size_px);
  if (!primary) return {};

  // Cut the runs into atoms.
  std::vector<Atom> atoms;
  for (const engine::TextRun& run : runs) {
    const Rgba color = run.color;
    std::vector<char32_t> pending;
    std::size_t pending_font = 0;
    bool pending_space = false;
    auto flush = [&] {
      if (pending.empty()) return;
      Atom atom;
      atom.text = encode_utf8(pending);
      atom.color = color;
      atom.font = pending_font;
      atom.space = pending_space;
      atoms.push_back(std::move(atom));
      pending.clear();
    };
    for (char32_t cp : decode_utf8(run.text)) {
      if (cp == U'\n') {
        flush();
        Atom nl;
        nl.newline = true;
        atoms.push_back(nl);
        continue;
      }
      if (cp == U'\r') continue;
      const bool space = cp == U' ' || cp == U'\t';
      const std::size_t f = space ? 0 : font_for(cp, size_px);
      if (!pending.empty() && (space != pending_space || f != pending_font)) flush();
      pending_space = space;
      pending_font = f;
      pending.push_back(space ? U' ' : cp);
    }
    flush();
  }
  for (Atom& atom : atoms) {
    if (atom.newline) continue;
    int w = 0, h = 0;
    if (TTF_Font* f = font(atom.font, size_px)) TTF_SizeUTF8(f, atom.text.c_str(), &w, &h);
    atom.width = w;
  }

  // Greedy lines; a word is the atoms between two spaces.
  struct Placed {
    std::size_t atom;
    int x;
  };
  std::vector<std::vector<Placed>> lines(1);
  std::vector<int> widths(1, 0);
  for (std::size_t i = 0; i < atoms.size();) {
    if (atoms[i].newline) {
      lines.emplace_back();
      widths.push_back(0);
      ++i;
      continue;
    }
    std::size_t end = i + 1;
    if (!atoms[i].space) {
      while (end < atoms.size() && !atoms[end].space && !atoms[end].newline) ++end;
    }
    int word_width = 0;
    for (std::size_t k = i; k < end; ++k) word_width += atoms[k].width;
    if (style.wrap_width > 0 && widths.back() > 0 &&
        widths.back() + word_width > style.wrap_width) {
      lines.emplace_back();
      widths.push_back(0);
      if (atoms[i].space) {  // a wrapped line does not start with the space that broke it
        i = end;
        continue;
      }
    }
    for (std::size_t k = i; k < end; ++k) {
      lines.back().push_back({k, widths.back()});
      widths.back() += atoms[k].width;
    }
    i = end;
  }
  // Trailing spaces do not count towards alignment.
  for (std::size_t l = 0; l < lines.size(); ++l) {
    while (!lines[l].empty() && atoms[lines[l].back().atom].space) {
      widths[l] -= atoms[lines[l].back().atom].width;
      lines[l].pop_back();
    }
  }

  const int line_skip = std::max(1, TTF_FontLineSkip(primary));
  const int ascent = TTF_FontAscent(primary);
  const int width = std::max(1, *std::max_element(widths.begin(), widths.end()));
  const int height = line_skip * static_cast<int>(lines.size());
  SDL_Surface* canvas =
      SDL_CreateRGBSurfaceWithFormat(0, width, height, 32, SDL_PIXELFORMAT_ARGB8888);
  if (!canvas) return {};
  SDL_FillRect(canvas, nullptr, 0);
  for (std::size_t l = 0; l < lines.size(); ++l) {
    int offset = 0;
    if (style.align == TextAlign::center) offset = (width - widths[l]) / 2;
    if (style.align == TextAlign::right) offset = width - widths[l];
    for (const Placed& p : lines[l]) {
      const Atom& atom = atoms[p.atom];
      if (atom.space || atom.text.empty()) continue;
      TTF_Font* f = font(atom.font, size_px);
      if (!f) continue;
      SDL_Surface* glyphs = TTF_RenderUTF8_Blended(f, atom.text.c_str(), sdl_color(atom.color));
      if (!glyphs) continue;
      // Fonts of one line share its baseline.
      SDL_Rect at{offset + p.x, static_cast<int>(l) * line_skip + ascent - TTF_FontAscent(f),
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
  TextImage result{texture, width, height};
  cache_[key] = Entry{result, frame_};
  return result;
}

}  // namespace render
