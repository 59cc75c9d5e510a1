// Draws one engine::DrawList into an SDL_Renderer: world sprites and lines through the
// camera, the bottle liquid, then the interface (images, 9-slice panels, text, clipping).
// The same code serves the window and headless screenshots (SDL's software renderer).
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/draw_list.h"
#include "render/confetti.h"
#include "render/sprite_cache.h"
#include "render/text_drawer.h"

struct SDL_Renderer;
struct SDL_Texture;
struct SDL_Surface;

namespace render {

// Where the draw list's screen (its pixels) lands in the output: output = offset + scale·p.
struct Viewport {
  float scale = 1;
  float offset_x = 0, offset_y = 0;
  int output_width = 0, output_height = 0;
};

// The largest rectangle of the list's aspect that fits the output, centred (letterbox).
Viewport fit_viewport(int output_width, int output_height, int screen_width, int screen_height);

// Output pixel to draw-list screen pixel; nullopt outside the letterboxed picture.
std::optional<engine::Vec2> output_to_screen(const Viewport& viewport, engine::Vec2 output,
                                             int screen_width, int screen_height);

struct FrameOptions {
  Viewport viewport;
  // Added to every world item, in draw-list screen pixels (the no-rumble shake).
  engine::Vec2 world_offset;
  engine::Color letterbox = engine::Color::black();
  // The software renderer's own picture (ARGB8888), when there is one: the liquid is
  // then blended straight into it instead of going through a texture.
  SDL_Surface* direct_target = nullptr;
  // Confetti to draw over the world at game time `time`, when the front end keeps some.
  const ConfettiBursts* confetti = nullptr;
  double time = 0;
  // Output pixels to the CSS pixel (to the window point on the desktop), which sets the
  // smallest size a label may shrink to. 3: the 1080-pixel-wide reference phone.
  float css_pixel_ratio = 3;
};

// The shader name a world sprite carries when it is a bottle's liquid; sprites that have a
// "_fillamount" value are drawn as liquid whatever their shader is called.
inline constexpr const char* kLiquidShader = "liquid";

// Where a text of the last frame was drawn, in output pixels, and at what size.
struct DrawnText {
  std::size_t ui_index = 0;  // into the draw list's interface items
  float x = 0, y = 0, width = 0, height = 0;
  float box_x = 0, box_y = 0, box_width = 0, box_height = 0;
  float size_px = 0;   // as drawn
  float asked_px = 0;  // as authored
  float min_px = 0;    // the smallest it may be drawn at
  int lines = 0;
};

class Renderer {
 public:
  Renderer(SpriteCache& sprites, TextDrawer& text);
  ~Renderer();
  Renderer(const Renderer&) = delete;
  Renderer& operator=(const Renderer&) = delete;

  void draw(SDL_Renderer* target, const engine::DrawList& list, const FrameOptions& options);

  // Forgets everything made for `target` (call before destroying it).
  void release(SDL_Renderer* target);

  // The texts of the last frame drawn, in drawing order.
  const std::vector<DrawnText>& drawn_texts() const { return drawn_texts_; }

  // For each sprite of the last frame, the most that a pixel of the picture drawn for it
  // (the sprite's own or a denser one) was enlarged; 9-slice pictures are not counted.
  const std::map<std::string, float>& enlargements() const { return enlargements_; }

 private:
  struct Frame;
  static engine::Mat2D image_to_output(const Frame& f, const engine::WorldItem& item,
                                       const SpriteInfo* info);
  bool covers_picture(const Frame& f, const engine::WorldItem& item);
  void draw_world_sprite(Frame& f, const engine::WorldItem& item);
  void note_enlargement(const std::string& sprite, float enlargement);
  void draw_liquid(Frame& f, const engine::WorldItem& item, const engine::Mat2D& image_to_output,
                   const LiquidMask& mask);
  void draw_line(Frame& f, const engine::WorldItem& item);
  void draw_ui(Frame& f, const engine::UiItem& item);
  void draw_ui_text(Frame& f, const engine::UiItem& item, const engine::Mat2D& to_output);
  SDL_Texture* scratch(Frame& f, int width, int height);

  SpriteCache& sprites_;
  TextDrawer& text_;
  std::vector<DrawnText> drawn_texts_;
  struct Scratch {
    SDL_Renderer* owner = nullptr;
    SDL_Texture* texture = nullptr;
    int width = 0, height = 0;
  };
  std::vector<Scratch> scratch_;
  std::vector<std::uint32_t> pixels_;
  std::vector<engine::WorldItem> confetti_pieces_;
  std::map<std::string, float> enlargements_;
};

}  // namespace render
