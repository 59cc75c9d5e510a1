// Pictures by sprite name: what the art manifest says of each (file, pivot, 9-slice
// borders, pixels per world unit), textures made on first use for one renderer, and the
// liquid masks' coverage. A name that cannot be drawn is reported once, never fatal.
#pragma once

#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "render/liquid.h"

struct SDL_Renderer;
struct SDL_Texture;
struct SDL_Surface;

namespace render {

// The most a picture is drawn enlarged before a denser one of it is used instead:
// beyond it an edge spreads over more than a pixel and a quarter and reads as soft.
inline constexpr float kMostEnlargement = 1.25f;

// A picture of the same sprite drawn with `scale` pixels for each of the sprite's
// base pixels, for screens that show it larger (the art manifest names it).
struct Density {
  float scale = 1;
  std::string sprite;
};

struct SpriteInfo {
  std::filesystem::path file;
  int width = 0;  // pixels; 0 until the file has been read
  int height = 0;
  float pivot_x = 0.5f;  // 0 left .. 1 right
  float pivot_y = 0.5f;  // 0 bottom .. 1 top
  float pixels_per_unit = 100;
  // 9-slice borders in pixels; all 0 for a plain picture.
  int border_left = 0, border_bottom = 0, border_right = 0, border_top = 0;
  // Every pixel fully opaque: drawn without blending, which is much faster in software.
  bool opaque = false;
  bool sliced() const { return border_left || border_bottom || border_right || border_top; }
  // Its denser pictures, by growing scale.
  std::vector<Density> densities;
};

class SpriteCache {
 public:
  // Reads `art_dir`/manifest.json when there is one; pictures it does not name are
  // looked up as `art_dir`/<name>.png.
  explicit SpriteCache(std::filesystem::path art_dir);
  ~SpriteCache();
  SpriteCache(const SpriteCache&) = delete;
  SpriteCache& operator=(const SpriteCache&) = delete;

  // Null when the sprite has no readable picture (logged once per name).
  const SpriteInfo* info(const std::string& name);
  SDL_Texture* texture(SDL_Renderer* renderer, const std::string& name);
  const LiquidMask* mask(const std::string& name);
  // The sprite to draw for `name` shown `enlargement` output pixels a base pixel: the
  // least dense of its pictures that is enlarged at most kMostEnlargement (the densest
  // when none is), or `name` itself when it has no denser ones.
  const std::string& fitting(const std::string& name, float enlargement) const;

  // The part `src` of a sprite resized to `width` x `height` pixels, for `renderer`.
  // SDL's software renderer blends an unscaled copy many times faster than a scaled one.
  // Shrinking averages the covered pixels, smoother than SDL's nearest-pixel scaling;
  // enlarging keeps SDL's own look. Copies not asked for during the last
  // `max_idle_frames` calls of end_frame are dropped.
  SDL_Texture* resampled_texture(SDL_Renderer* renderer, const std::string& name, int src_x,
                                 int src_y, int src_w, int src_h, int width, int height);
  void end_frame(int max_idle_frames = 30);

  // Forgets the textures of `renderer` (it is about to be destroyed).
  void drop_textures(SDL_Renderer* renderer);
  // Reports a sprite name that cannot be drawn, once per name.
  void report_missing(const std::string& name, const std::string& why);

  const std::filesystem::path& art_dir() const { return art_dir_; }

 private:
  SDL_Surface* surface(const std::string& name);

  std::filesystem::path art_dir_;
  std::map<std::string, SpriteInfo> infos_;
  std::map<std::string, SDL_Surface*> surfaces_;
  std::map<std::pair<SDL_Renderer*, std::string>, SDL_Texture*> textures_;
  struct Resampled {
    SDL_Texture* texture = nullptr;
    long long last_used = 0;
  };
  using ResampledKey = std::tuple<SDL_Renderer*, std::string, int, int, int, int, int, int>;
  std::map<ResampledKey, Resampled> resampled_;
  long long frame_ = 0;
  std::map<std::string, std::unique_ptr<LiquidMask>> masks_;
  std::set<std::string> missing_;
};

}  // namespace render
