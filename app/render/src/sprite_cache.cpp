// Sprite lookup and loading. Surfaces are kept in ARGB8888 so the liquid masks and any
// renderer can use them; textures are per renderer because SDL textures cannot be shared.
#include "render/sprite_cache.h"

#include <SDL.h>
#include <SDL_image.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <nlohmann/json.hpp>

#include "engine/log.h"

namespace render {

namespace {

// Finds pictures by name, through the art folder's optional manifest or as name.png, and turns
// them into what drawing needs: an ARGB8888 surface, a texture per renderer, a liquid mask or a
// copy of a part at an exact pixel size. These forms all start from surface(), are made on first
// request and stay owned by the cache in separate maps, where a null entry records a failure so
// that it is not tried again. Absolute paths and paths with a ".." part are refused. Resampled
// copies also age out through end_frame, which counts frames, and drop_textures has to run before
// its renderer is destroyed.
bool safe_relative(const std::filesystem::path& p) {
  return !p.empty() && !p.is_absolute() &&
         std::none_of(p.begin(), p.end(), [](const auto& part) { return part == ".."; });
}

// Fields that are absent keep the defaults of SpriteInfo. A wrongly typed element, such as a
// string inside pivot, makes the JSON library throw; the constructor catches that, and the fields
// read up to then keep their values.
void read_entry(SpriteInfo& info, const nlohmann::json& e) {
  auto num = [&](const char* key, auto& out) {
    if (e.contains(key) && e[key].is_number()) out = e[key].get<std::decay_t<decltype(out)>>();
  };
  num("width", info.width);
  num("height", info.height);
  num("pixels_per_unit", info.pixels_per_unit);
  // Read after "pixels_per_unit", so "ppu" wins when an entry has both.
  num("ppu", info.pixels_per_unit);
  if (e.contains("pivot") && e["pivot"].is_array() && e["pivot"].size() == 2) {
    info.pivot_x = e["pivot"][0].get<float>();
    info.pivot_y = e["pivot"][1].get<float>();
  }
  if (e.contains("densities") && e["densities"].is_array()) {
    for (const auto& d : e["densities"]) {
      if (!d.is_object() || !d.contains("scale") || !d["scale"].is_number() ||
          !d.contains("sprite") || !d["sprite"].is_string())
        continue;
      const float scale = d["scale"].get<float>();
      // Scales of 1 or less are left out, since the sprite itself already serves those sizes.
      if (scale > 1) info.densities.push_back({scale, d["sprite"].get<std::string>()});
    }
    // fitting takes the first density that is large enough, so it relies on this ascending order.
    std::sort(info.densities.begin(), info.densities.end(),
              [](const Density& a, const Density& b) { return a.scale < b.scale; });
  }
  // Borders as [left, bottom, right, top] or an object with those names.
  for (const char* key : {"border", "borders", "slice", "nine_slice"}) {
    // The loop does not stop at the first key found: if an entry has several of them, the last
    // usable one in the list decides.
    if (!e.contains(key)) continue;
    const auto& b = e[key];
    if (b.is_array() && b.size() == 4) {
      info.border_left = b[0].get<int>();
      info.border_bottom = b[1].get<int>();
      info.border_right = b[2].get<int>();
      info.border_top = b[3].get<int>();
    } else if (b.is_object()) {
      info.border_left = b.value("left", 0);
      info.border_bottom = b.value("bottom", 0);
      info.border_right = b.value("right", 0);
      info.border_top = b.value("top", 0);
    } else if (b.is_number()) {
      info.border_left = info.border_bottom = info.border_right = info.border_top = b.get<int>();
    }
  }
}

}  // namespace

// Without a usable manifest infos_ stays empty, and surface() adds entries as names are asked for.
SpriteCache::SpriteCache(std::filesystem::path art_dir) : art_dir_(std::move(art_dir)) {
  const auto manifest = art_dir_ / "manifest.json";
  std::error_code ec;
  if (!std::filesystem::exists(manifest, ec)) return;
  std::ifstream in(manifest);
  // The false turns off parse exceptions; bad input gives a discarded value instead, tested next.
  const nlohmann::json doc = nlohmann::json::parse(in, nullptr, false);
  if (doc.is_discarded()) {
    engine::log::warning("art: manifest.json is not valid JSON; pictures are looked up by name");
    return;
  }
  // The sprites may sit under a "sprites" key or directly at the top level, as an object keyed by
  // name or an array of entries with a "name".
  const nlohmann::json& sprites = doc.contains("sprites") ? doc["sprites"] : doc;
  auto add = [&](const std::string& name, const nlohmann::json& e) {
    SpriteInfo info;
    // The default when an entry names no file; a string entry is itself the file, and an object
    // may give one under "file".
    std::filesystem::path file = name + ".png";
    if (e.is_string()) {
      file = e.get<std::string>();
    } else if (e.is_object()) {
      if (e.contains("file") && e["file"].is_string()) file = e["file"].get<std::string>();
      try {
        read_entry(info, e);
      } catch (const nlohmann::json::exception&) {
        engine::log::warning("art: manifest entry \"" + name +
                             "\" has a malformed field; using defaults");
      }
    } else {
      return;
    }
    if (!safe_relative(file)) {
      engine::log::warning("art: manifest entry \"" + name +
                           "\" points outside the art folder; ignored");
      return;
    }
    info.file = art_dir_ / file;
    // A name that occurs twice in an array ends up with its last accepted entry.
    infos_[name] = info;
  };
  if (sprites.is_object()) {
    for (auto it = sprites.begin(); it != sprites.end(); ++it) add(it.key(), it.value());
  } else if (sprites.is_array()) {
    for (const auto& e : sprites) {
      if (e.is_object() && e.contains("name") && e["name"].is_string())
        add(e["name"].get<std::string>(), e);
    }
  }
}

// SDL frees a renderer's textures along with it, so entries of a renderer destroyed earlier must
// already have gone through drop_textures. Null surfaces from failed loads are ignored by
// SDL_FreeSurface.
SpriteCache::~SpriteCache() {
  for (auto& [key, r] : resampled_)
    if (r.texture) SDL_DestroyTexture(r.texture);
  for (auto& [key, t] : textures_) SDL_DestroyTexture(t);
  for (auto& [key, s] : surfaces_) SDL_FreeSurface(s);
}

void SpriteCache::report_missing(const std::string& name, const std::string& why) {
  // insert reports true only for a new name, which limits the warning to one per sprite even when
  // it is asked for every frame.
  if (missing_.insert(name).second) {
    engine::log::warning("art: sprite \"" + name + "\" cannot be drawn (" + why +
                         "); drawing a placeholder");
  }
}

// Returns a surface the cache keeps owning, so callers must not free it. Null means the picture
// cannot be drawn.
SDL_Surface* SpriteCache::surface(const std::string& name) {
  // A stored null counts as a hit too, which keeps a failed load from reading the disk again.
  if (auto it = surfaces_.find(name); it != surfaces_.end()) return it->second;
  if (name.empty()) return nullptr;
  auto info_it = infos_.find(name);
  if (info_it == infos_.end()) {
    const std::filesystem::path file(name + ".png");
    if (!safe_relative(file)) {
      surfaces_[name] = nullptr;
      report_missing(name, "not a plain name");
      return nullptr;
    }
    SpriteInfo info;
    info.file = art_dir_ / file;
    // Unlisted names get an entry here, so info() and fitting can find them afterwards.
    info_it = infos_.emplace(name, info).first;
  }
  SpriteInfo& info = info_it->second;
  SDL_Surface* loaded = IMG_Load(info.file.string().c_str());
  SDL_Surface* converted = nullptr;
  if (!loaded) {
    report_missing(name, std::string("no readable picture ") + info.file.filename().string());
  } else {
    converted = SDL_ConvertSurfaceFormat(loaded, SDL_PIXELFORMAT_ARGB8888, 0);
    SDL_FreeSurface(loaded);
    if (converted) {
      // The real picture size replaces whatever the manifest said.
      info.width = converted->w;
      info.height = converted->h;
      info.opaque = true;
      // One pixel with alpha below 255 settles the question, so both loops stop there; only a
      // fully opaque picture is read to its end.
      for (int y = 0; y < converted->h && info.opaque; ++y) {
        const auto* row = reinterpret_cast<const std::uint32_t*>(
            static_cast<const std::uint8_t*>(converted->pixels) +
            static_cast<std::size_t>(y) * converted->pitch);
        for (int x = 0; x < converted->w; ++x) {
          if ((row[x] >> 24) != 0xFF) {
            info.opaque = false;
            break;
          }
        }
      }
    }
  }
  surfaces_[name] = converted;
  return converted;
}

// Picks the sprite that needs least stretching. With densities 2 and 4 and an enlargement of 3,
// the remaining enlargements are 1.5 and 0.75, and the first within kMostEnlargement wins. The
// result may refer to the caller's own string, so a temporary name must not be passed if the
// reference is kept.
const std::string& SpriteCache::fitting(const std::string& name, float enlargement) const {
  const auto it = infos_.find(name);
  if (it == infos_.end() || it->second.densities.empty() || enlargement <= kMostEnlargement)
    return name;
  for (const Density& d : it->second.densities) {
    // Being listed in infos_ is enough here; the picture is not loaded to check it.
    if (enlargement / d.scale <= kMostEnlargement && infos_.count(d.sprite)) return d.sprite;
  }
  // No density is large enough, so the largest one with an entry is used.
  for (auto d = it->second.densities.rbegin(); d != it->second.densities.rend(); ++d)
    if (infos_.count(d->sprite)) return d->sprite;
  return name;
}

const SpriteInfo* SpriteCache::info(const std::string& name) {
  // Loading first fills in the real size and the opaque flag. A non-null surface also guarantees
  // an entry, so at() cannot throw.
  if (!surface(name)) return nullptr;
  return &infos_.at(name);
}

SDL_Texture* SpriteCache::texture(SDL_Renderer* renderer, const std::string& name) {
  const auto key = std::make_pair(renderer, name);
  if (auto it = textures_.find(key); it != textures_.end()) return it->second;
  SDL_Surface* s = surface(name);
  SDL_Texture* t = s ? SDL_CreateTextureFromSurface(renderer, s) : nullptr;
  if (t) SDL_SetTextureBlendMode(t, SDL_BLENDMODE_BLEND);
  // Failure is stored as null and not retried until drop_textures removes the entry.
  textures_[key] = t;
  return t;
}

const LiquidMask* SpriteCache::mask(const std::string& name) {
  if (auto it = masks_.find(name); it != masks_.end()) return it->second.get();
  SDL_Surface* s = surface(name);
  if (!s) {
    masks_[name] = nullptr;
    return nullptr;
  }
  // White where liquid may be: coverage is brightness times opacity.
  std::vector<std::uint8_t> coverage(static_cast<std::size_t>(s->w) * s->h);
  SDL_LockSurface(s);
  for (int y = 0; y < s->h; ++y) {
    const auto* row = reinterpret_cast<const std::uint32_t*>(
        static_cast<const std::uint8_t*>(s->pixels) + y * s->pitch);
    for (int x = 0; x < s->w; ++x) {
      const std::uint32_t p = row[x];
      const unsigned a = p >> 24, r = (p >> 16) & 0xFF, g = (p >> 8) & 0xFF, b = p & 0xFF;
      // The weights add up to 256, so the shift keeps white at exactly 255. A white pixel with
      // alpha 128 then gives a coverage of 128 * 255 / 255 = 128.
      const unsigned lum = (r * 77 + g * 150 + b * 29) >> 8;
      coverage[static_cast<std::size_t>(y) * s->w + x] = static_cast<std::uint8_t>(a * lum / 255);
    }
  }
  SDL_UnlockSurface(s);
  auto mask = std::make_unique<LiquidMask>(s->w, s->h, std::move(coverage));
  // Taken before the move, which hands ownership to masks_ and leaves the local pointer empty.
  const LiquidMask* result = mask.get();
  masks_[name] = std::move(mask);
  return result;
}

namespace {

// Box-filter weights of the source cells [i, i+1) that overlap the target cell
// [lo, hi), for one axis; used for both shrinking and enlarging.
struct Span {
  // Index of the first source cell; weights[k] belongs to cell first + k.
  int first = 0;
  std::vector<float> weights;
};
// The weights of each target cell add up to 1, apart from rounding. For 3 source cells and 2
// target cells the step is 1.5: the first target takes cells 0 and 1 with weights 2/3 and 1/3, the
// second takes cells 1 and 2 with 1/3 and 2/3. dst must be above 0.
std::vector<Span> spans(int src, int dst) {
  std::vector<Span> out(static_cast<std::size_t>(dst));
  const double step = static_cast<double>(src) / dst;
  for (int d = 0; d < dst; ++d) {
    const double lo = d * step, hi = (d + 1) * step;
    Span& s = out[static_cast<std::size_t>(d)];
    s.first = static_cast<int>(lo);
    // A cell that starts exactly at hi is left out. The min keeps the last target cell inside the
    // source when rounding pushes hi slightly past src.
    const int last = std::min(src - 1, static_cast<int>(std::ceil(hi)) - 1);
    for (int i = s.first; i <= last; ++i) {
      const double w = std::min<double>(hi, i + 1) - std::max<double>(lo, i);
      s.weights.push_back(static_cast<float>(w / (hi - lo)));
    }
  }
  return out;
}

// Resamples straight-alpha ARGB8888 pixels, averaging in premultiplied form so
// transparent neighbours do not darken the edges.
SDL_Surface* resample(SDL_Surface* source, const SDL_Rect& src, int width, int height) {
  // The caller owns the returned surface and must pass a src that lies inside the source, as no
  // bounds are checked here.
  SDL_Surface* out = SDL_CreateRGBSurfaceWithFormat(0, width, height, 32, SDL_PIXELFORMAT_ARGB8888);
  if (!out) return nullptr;
  const auto xs = spans(src.w, width);
  const auto ys = spans(src.h, height);
  // One output row at a time: the source rows it covers, each resampled across and
  // added with its weight, in premultiplied form. Memory stays at one row.
  std::vector<float> sum(static_cast<std::size_t>(width) * 4);
  for (int y = 0; y < height; ++y) {
    std::fill(sum.begin(), sum.end(), 0.0f);
    const Span& sy = ys[static_cast<std::size_t>(y)];
    for (std::size_t j = 0; j < sy.weights.size(); ++j) {
      const auto* in =
          reinterpret_cast<const std::uint32_t*>(
              static_cast<const std::uint8_t*>(source->pixels) +
              static_cast<std::size_t>(src.y + sy.first + static_cast<int>(j)) * source->pitch) +
          src.x;
      for (int x = 0; x < width; ++x) {
        float a = 0, r = 0, g = 0, b = 0;
        const Span& sx = xs[static_cast<std::size_t>(x)];
        for (std::size_t k = 0; k < sx.weights.size(); ++k) {
          const std::uint32_t p = in[sx.first + static_cast<int>(k)];
          // Alpha times weight also scales the colours, so a fully transparent pixel adds nothing
          // to them.
          const float pa = static_cast<float>(p >> 24) * sx.weights[k];
          a += pa;
          r += pa * static_cast<float>((p >> 16) & 0xFF);
          g += pa * static_cast<float>((p >> 8) & 0xFF);
          b += pa * static_cast<float>(p & 0xFF);
        }
        float* out_px = &sum[static_cast<std::size_t>(x) * 4];
        out_px[0] += a * sy.weights[j];
        out_px[1] += r * sy.weights[j];
        out_px[2] += g * sy.weights[j];
        out_px[3] += b * sy.weights[j];
      }
    }
    auto* dst = reinterpret_cast<std::uint32_t*>(static_cast<std::uint8_t*>(out->pixels) +
                                                 static_cast<std::size_t>(y) * out->pitch);
    for (int x = 0; x < width; ++x) {
      const float* p = &sum[static_cast<std::size_t>(x) * 4];
      const float a = p[0];
      // Dividing by the summed alpha brings back straight colour. Opaque red averaged equally with
      // a clear pixel gives a = 127.5 and v = 127.5 * 255, so red stays 255 while alpha rounds to
      // 128. Where a is 0 there is no colour to recover, and the division is skipped.
      const auto channel = [a](float v) {
        return a > 0 ? static_cast<std::uint32_t>(std::clamp(v / a, 0.0f, 255.0f) + 0.5f) : 0u;
      };
      // Clamping comes before the added half, so the largest value, 255.5, truncates to 255 and
      // cannot spill out of its eight bits.
      const auto alpha = static_cast<std::uint32_t>(std::clamp(a, 0.0f, 255.0f) + 0.5f);
      dst[x] = (alpha << 24) | (channel(p[1]) << 16) | (channel(p[2]) << 8) | channel(p[3]);
    }
  }
  return out;
}

// SDL's own nearest-pixel enlargement, made once straight into a texture's pixels so the
// copy is never held twice.
SDL_Texture* enlarged(SDL_Renderer* renderer, SDL_Surface* source, SDL_Rect src, int width,
                      int height) {
  // Streaming access is what allows the texture to be locked and written to directly.
  SDL_Texture* t = SDL_CreateTexture(renderer, SDL_PIXELFORMAT_ARGB8888,
                                     SDL_TEXTUREACCESS_STREAMING, width, height);
  if (!t) return nullptr;
  void* pixels = nullptr;
  int pitch = 0;
  bool done = false;
  if (SDL_LockTexture(t, nullptr, &pixels, &pitch) == 0) {
    if (SDL_Surface* view = SDL_CreateRGBSurfaceWithFormatFrom(pixels, width, height, 32, pitch,
                                                               SDL_PIXELFORMAT_ARGB8888)) {
      SDL_BlendMode mode = SDL_BLENDMODE_NONE;
      SDL_GetSurfaceBlendMode(source, &mode);
      // With blending on, the copy would mix with the undefined contents of the locked texture;
      // with it off, colour and alpha are copied as they are. The old mode is put back because the
      // cache shares this surface with other users.
      SDL_SetSurfaceBlendMode(source, SDL_BLENDMODE_NONE);
      SDL_Rect to{0, 0, width, height};
      done = SDL_BlitScaled(source, &src, view, &to) == 0;
      SDL_SetSurfaceBlendMode(source, mode);
      // Frees only the wrapper; the pixels belong to the texture.
      SDL_FreeSurface(view);
    }
    SDL_UnlockTexture(t);
  }
  // A failed lock, wrapper or blit leaves the contents undefined, so the texture is discarded.
  if (!done) {
    SDL_DestroyTexture(t);
    return nullptr;
  }
  SDL_SetTextureBlendMode(t, SDL_BLENDMODE_BLEND);
  return t;
}

}  // namespace

// The source rectangle is in pixels of the loaded surface. Renderer, rectangle and target size are
// all part of the key, so a sprite drawn at changing sizes gets one copy per size until end_frame
// drops the idle ones.
SDL_Texture* SpriteCache::resampled_texture(SDL_Renderer* renderer, const std::string& name,
                                            int src_x, int src_y, int src_w, int src_h, int width,
                                            int height) {
  if (width <= 0 || height <= 0 || src_w <= 0 || src_h <= 0) return nullptr;
  const ResampledKey key{renderer, name, src_x, src_y, src_w, src_h, width, height};
  if (auto it = resampled_.find(key); it != resampled_.end()) {
    it->second.last_used = frame_;
    return it->second.texture;
  }
  // Made on first use, so a picture never depends on which frames were drawn before it.
  SDL_Surface* s = surface(name);
  // A rectangle that reaches outside the picture gives null, and nothing is stored for it.
  if (!s || src_x < 0 || src_y < 0 || src_x + src_w > s->w || src_y + src_h > s->h) return nullptr;
  // Growth on one axis is enough: 100 by 100 to 120 by 50 goes through enlarged as well. This
  // comes before the lock below because SDL refuses to blit from a locked surface. An unchanged
  // size takes the averaging path, where each weight is 1.
  if (width > src_w || height > src_h) {
    SDL_Texture* t = enlarged(renderer, s, SDL_Rect{src_x, src_y, src_w, src_h}, width, height);
    resampled_[key] = Resampled{t, frame_};
    return t;
  }
  SDL_LockSurface(s);
  SDL_Surface* scaled = resample(s, SDL_Rect{src_x, src_y, src_w, src_h}, width, height);
  SDL_UnlockSurface(s);
  SDL_Texture* t = scaled ? SDL_CreateTextureFromSurface(renderer, scaled) : nullptr;
  if (scaled) SDL_FreeSurface(scaled);
  if (t) SDL_SetTextureBlendMode(t, SDL_BLENDMODE_BLEND);
  resampled_[key] = Resampled{t, frame_};
  return t;
}

// Call once per frame, after drawing. With a limit of 2, a copy last used in frame 10 survives the
// calls that raise the counter to 11 and 12 and goes at 13, when the difference is 3. With a limit
// of 0, even copies used in the frame just ended are dropped, so callers should fetch textures
// again rather than keep them.
void SpriteCache::end_frame(int max_idle_frames) {
  ++frame_;
  for (auto it = resampled_.begin(); it != resampled_.end();) {
    if (frame_ - it->second.last_used > max_idle_frames) {
      if (it->second.texture) SDL_DestroyTexture(it->second.texture);
      // erase returns the next entry, so the iterator advances only in the other branch.
      it = resampled_.erase(it);
    } else {
      ++it;
    }
  }
}

// Forgets both kinds of texture for one renderer, stored failures included. Surfaces and masks
// stay, since they depend on no renderer.
void SpriteCache::drop_textures(SDL_Renderer* renderer) {
  for (auto it = resampled_.begin(); it != resampled_.end();) {
    if (std::get<0>(it->first) == renderer) {
      if (it->second.texture) SDL_DestroyTexture(it->second.texture);
      it = resampled_.erase(it);
    } else {
      ++it;
    }
  }
  for (auto it = textures_.begin(); it != textures_.end();) {
    if (it->first.first == renderer) {
      if (it->second) SDL_DestroyTexture(it->second);
      it = textures_.erase(it);
    } else {
      ++it;
    }
  }
}

}  // namespace render
