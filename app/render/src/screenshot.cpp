// Software-rendered frames for the headless driver, the tests and the benchmarks.
#include "render/screenshot.h"

#include <SDL.h>
#include <SDL_image.h>

#include "engine/log.h"

namespace render {

// Draws a DrawList into an in-memory SDL surface with SDL's software renderer, so a frame can be
// read back pixel by pixel or written as a PNG without a window. The two draw overloads only fill
// in FrameOptions and meet in draw_frame; the two render_to_png overloads meet in one_frame_png,
// which makes a short-lived canvas, draws once and saves. If the canvas could not get its surface
// or renderer, drawing does nothing.
std::filesystem::path default_art_dir() {
  return DECANT_ART_DIR;
}

// Sizes below 1 are raised to 1, so SDL is not asked for an empty surface. The sprite cache and
// text drawer are made first because the Renderer is constructed from both.
SoftwareCanvas::SoftwareCanvas(int width, int height, std::filesystem::path art_dir)
    : width_(std::max(1, width)), height_(std::max(1, height)) {
  sprites_ = std::make_unique<SpriteCache>(std::move(art_dir));
  text_ = std::make_unique<TextDrawer>();
  drawer_ = std::make_unique<Renderer>(*sprites_, *text_);
  surface_ = SDL_CreateRGBSurfaceWithFormat(0, width_, height_, 32, SDL_PIXELFORMAT_ARGB8888);
  if (!surface_) {
    engine::log::error(std::string("screenshot: cannot make a picture: ") + SDL_GetError());
    return;
  }
  renderer_ = SDL_CreateSoftwareRenderer(surface_);
  if (!renderer_)
    engine::log::error(std::string("screenshot: no software renderer: ") + SDL_GetError());
}

SoftwareCanvas::~SoftwareCanvas() {
  if (renderer_) {
    // Runs while the SDL renderer is still alive, because SDL_DestroyRenderer also frees the
    // textures that belong to it. The surface goes last, as the software renderer draws into it.
    drawer_->release(renderer_);
    SDL_DestroyRenderer(renderer_);
  }
  drawer_.reset();
  text_.reset();
  sprites_.reset();
  if (surface_) SDL_FreeSurface(surface_);
}

void SoftwareCanvas::draw(const engine::DrawList& list, engine::Vec2 world_offset) {
  FrameOptions options;
  options.world_offset = world_offset;
  draw_frame(list, options);
}

void SoftwareCanvas::draw(const engine::DrawList& list, const ConfettiBursts& confetti,
                          double now) {
  FrameOptions options;
  options.confetti = &confetti;
  options.time = now;
  draw_frame(list, options);
}

void SoftwareCanvas::draw_frame(const engine::DrawList& list, FrameOptions options) {
  if (!renderer_) return;
  // A list without a screen size on one axis is taken to be as large as the canvas on that axis.
  options.viewport =
      fit_viewport(width_, height_, list.screen_width > 0 ? list.screen_width : width_,
                   list.screen_height > 0 ? list.screen_height : height_);
  options.direct_target = surface_;
  options.css_pixel_ratio = css_pixel_ratio_;
  drawer_->draw(renderer_, list, options);
  // SDL may queue drawing commands. Flushing carries them out, so pixel and save_png, which read
  // the surface directly, see the finished frame.
  SDL_RenderFlush(renderer_);
}

std::uint32_t SoftwareCanvas::pixel(int x, int y) const {
  if (!surface_ || x < 0 || y < 0 || x >= width_ || y >= height_) return 0;
  // The pitch counts bytes and may include padding, so the row is found through a byte pointer
  // before x counts whole pixels. The 0 returned for a point outside looks the same as transparent
  // black.
  const auto* row =
      reinterpret_cast<const std::uint32_t*>(static_cast<const std::uint8_t*>(surface_->pixels) +
                                             static_cast<std::size_t>(y) * surface_->pitch);
  return row[x];
}

engine::Status SoftwareCanvas::save_png(const std::filesystem::path& path) const {
  if (!surface_) return engine::Status::failure("no picture to save");
  if (IMG_SavePNG(surface_, path.string().c_str()) != 0) {
    return engine::Status::failure("cannot write " + path.string() + ": " + IMG_GetError());
  }
  return engine::Status::ok();
}

namespace {

engine::Status one_frame_png(const engine::DrawList& list, const std::filesystem::path& path,
                             const ConfettiBursts* confetti, double now, int width, int height,
                             const std::filesystem::path& art_dir) {
  // Each axis falls back on its own: width 540 and height 0 with a 1080 by 1920 list give a 540 by
  // 1920 picture.
  if (width <= 0) width = list.screen_width > 0 ? list.screen_width : 1080;
  if (height <= 0) height = list.screen_height > 0 ? list.screen_height : 1920;
  SoftwareCanvas canvas(width, height, art_dir);
  if (!canvas.ok())
    return engine::Status::failure("no software renderer: " + std::string(SDL_GetError()));
  if (confetti) {
    canvas.draw(list, *confetti, now);
  } else {
    canvas.draw(list);
  }
  return canvas.save_png(path);
}

}  // namespace

engine::Status render_to_png(const engine::DrawList& list, const std::filesystem::path& path,
                             int width, int height, const std::filesystem::path& art_dir) {
  return one_frame_png(list, path, nullptr, 0, width, height, art_dir);
}

engine::Status render_to_png(const engine::DrawList& list, const std::filesystem::path& path,
                             const ConfettiBursts& confetti, double now, int width, int height,
                             const std::filesystem::path& art_dir) {
  return one_frame_png(list, path, &confetti, now, width, height, art_dir);
}

}  // namespace render
