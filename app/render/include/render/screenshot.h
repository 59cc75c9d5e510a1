// Headless drawing: a draw list into an SDL_Surface through SDL's software renderer,
// and from there into a PNG. Needs no display and no video subsystem.
#pragma once

#include <filesystem>
#include <memory>
#include <string>

#include "engine/draw_list.h"
#include "engine/result.h"
#include "render/renderer.h"

struct SDL_Surface;
struct SDL_Renderer;

namespace render {

// The art folder the game ships with (the build's data folder).
std::filesystem::path default_art_dir();

// A reusable off-screen picture; keep one to draw many frames without reloading art.
class SoftwareCanvas {
 public:
  // Draws into `width` x `height` pixels; the list's screen is letterboxed into it.
  SoftwareCanvas(int width, int height, std::filesystem::path art_dir = default_art_dir());
  ~SoftwareCanvas();
  SoftwareCanvas(const SoftwareCanvas&) = delete;
  SoftwareCanvas& operator=(const SoftwareCanvas&) = delete;

  bool ok() const { return renderer_ != nullptr; }
  // Its pixels to the CSS pixel of the phone it stands for (3 unless set).
  void set_css_pixel_ratio(float ratio) { css_pixel_ratio_ = ratio; }
  void draw(const engine::DrawList& list, engine::Vec2 world_offset = {});
  // The same with the confetti of `confetti` as it stands at game time `now`.
  void draw(const engine::DrawList& list, const ConfettiBursts& confetti, double now);
  // The last drawn frame: ARGB8888.
  SDL_Surface* surface() const { return surface_; }
  // 0xAARRGGBB of one pixel of the last frame (0 outside).
  std::uint32_t pixel(int x, int y) const;
  engine::Status save_png(const std::filesystem::path& path) const;

  int width() const { return width_; }
  int height() const { return height_; }
  SpriteCache& sprites() { return *sprites_; }
  // The texts of the last frame drawn: where, and at what size.
  const std::vector<DrawnText>& drawn_texts() const { return drawer_->drawn_texts(); }
  const Renderer& drawer() const { return *drawer_; }

 private:
  void draw_frame(const engine::DrawList& list, FrameOptions options);

  int width_, height_;
  float css_pixel_ratio_ = FrameOptions{}.css_pixel_ratio;
  SDL_Surface* surface_ = nullptr;
  SDL_Renderer* renderer_ = nullptr;
  std::unique_ptr<SpriteCache> sprites_;
  std::unique_ptr<TextDrawer> text_;
  std::unique_ptr<Renderer> drawer_;
};

// One frame to a PNG file. Width and height 0 take the list's own screen size.
engine::Status render_to_png(const engine::DrawList& list, const std::filesystem::path& path,
                             int width = 0, int height = 0,
                             const std::filesystem::path& art_dir = default_art_dir());
// The same with confetti: a caller that shows every frame's list to `confetti` (see
// confetti.h) gets the bursts running at game time `now` in the picture.
engine::Status render_to_png(const engine::DrawList& list, const std::filesystem::path& path,
                             const ConfettiBursts& confetti, double now, int width = 0,
                             int height = 0,
                             const std::filesystem::path& art_dir = default_art_dir());

}  // namespace render
