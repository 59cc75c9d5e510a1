// The draw-list renderer. Everything is mapped to output pixels through one affine
// transform per item; axis-aligned pictures go through SDL's copy (a plain blit in the
// software renderer), turned ones through textured triangles.
#include "render/renderer.h"

#include <SDL.h>

#include <algorithm>
#include <array>
#include <cmath>

#include "engine/log.h"
#include "engine/strings.h"
#include "engine/text.h"

namespace render {

namespace {

using engine::Color;
using engine::Mat2D;
using engine::Vec2;

Uint8 byte(float v) {
  return static_cast<Uint8>(std::clamp(v, 0.0f, 1.0f) * 255.0f + 0.5f);
}
SDL_Color sdl(const Color& c) {
  return {byte(c.r), byte(c.g), byte(c.b), byte(c.a)};
}

// Looks at the cross terms alone, so a mirrored matrix passes as well. Callers that need positive
// scales test `a` and `d` themselves or order the corners afterwards.
bool axis_aligned(const Mat2D& m) {
  return std::fabs(m.b) < 1e-4f && std::fabs(m.c) < 1e-4f;
}

// Returns the first property of that name in the item's slice of the shared array, or null when
// there is none. The pointer leads into `list.properties` and holds only while that vector is
// unchanged.
const engine::MaterialProperty* property(const engine::DrawList& list,
                                         const engine::WorldItem& item, const char* name) {
  // The end is cut to the array's size, so a count that runs past it shortens the search instead
  // of reading outside.
  const auto end =
      std::min<std::size_t>(list.properties.size(), item.first_property + item.property_count);
  for (std::size_t i = item.first_property; i < end; ++i) {
    if (list.properties[i].name == name) return &list.properties[i];
  }
  return nullptr;
}

// A textured (or plain, when `texture` is null) quad: corners in output pixels in the
// order top-left, top-right, bottom-right, bottom-left of the source rectangle.
void draw_quad(SDL_Renderer* r, SDL_Texture* texture, const std::array<Vec2, 4>& corners,
               std::array<Vec2, 4> uv, const Color& tint) {
  SDL_Vertex v[4];
  for (int i = 0; i < 4; ++i) {
    v[i].position = {corners[i].x, corners[i].y};
    v[i].color = sdl(tint);
    v[i].tex_coord = {uv[i].x, uv[i].y};
  }
  // Two triangles that share the diagonal from corner 0 to corner 2. This is why the corners have
  // to come in order around the quad.
  const int indices[6] = {0, 1, 2, 0, 2, 3};
  SDL_RenderGeometry(r, texture, v, 4, indices, 6);
}

// The visible stand-in for a picture that cannot be drawn: grey with a dark cross.
void draw_placeholder(SDL_Renderer* r, const std::array<Vec2, 4>& c, float opacity) {
  SDL_SetRenderDrawBlendMode(r, SDL_BLENDMODE_BLEND);
  // The fill follows the item's opacity at 85 percent, while the outline and cross take the full
  // opacity and so stay readable over it.
  draw_quad(r, nullptr, c, {}, Color{0.62f, 0.62f, 0.62f, 0.85f * opacity});
  SDL_SetRenderDrawColor(r, 60, 60, 60, byte(opacity));
  // The modulo joins the last corner back to the first, closing the outline.
  for (int i = 0; i < 4; ++i)
    SDL_RenderDrawLineF(r, c[i].x, c[i].y, c[(i + 1) % 4].x, c[(i + 1) % 4].y);
  SDL_RenderDrawLineF(r, c[0].x, c[0].y, c[2].x, c[2].y);
  SDL_RenderDrawLineF(r, c[1].x, c[1].y, c[3].x, c[3].y);
}

// Output pixels a picture's pixel covers, along its more enlarged side.
float enlargement(const Mat2D& image_to_output) {
  // The lengths of the mapped x and y unit steps are compared, so a turn does not change the
  // result: a quarter turn at scale 2 has a = 0 and b = 2 and still gives 2.
  return std::max(std::hypot(image_to_output.a, image_to_output.b),
                  std::hypot(image_to_output.c, image_to_output.d));
}

// The corner order is the one draw_quad expects.
std::array<Vec2, 4> image_corners(const Mat2D& image_to_output, float w, float h) {
  return {image_to_output.apply({0, 0}), image_to_output.apply({w, 0}),
          image_to_output.apply({w, h}), image_to_output.apply({0, h})};
}

// Copies `texture` (src in texels) so that its texels map through `image_to_output`.
// Where a software renderer may swap a scaled copy for a resampled one drawn unscaled.
struct Resampler {
  SpriteCache* sprites = nullptr;  // null: draw scaled as asked
  // Read only when `sprites` is set. Both pointers are borrowed and must outlive the copy.
  const std::string* name = nullptr;
};

// Blend mode and modulation stay on the texture after a copy, and one texture can serve many
// items, so they are set again before it is drawn. Blending is switched off only if the picture is
// opaque and the tint is too; an opaque picture at alpha 0.5 still needs it.
void set_modulation(SDL_Texture* texture, const Color& tint, bool opaque) {
  SDL_SetTextureBlendMode(texture,
                          opaque && tint.a >= 1.0f ? SDL_BLENDMODE_NONE : SDL_BLENDMODE_BLEND);
  SDL_SetTextureColorMod(texture, byte(tint.r), byte(tint.g), byte(tint.b));
  SDL_SetTextureAlphaMod(texture, byte(tint.a));
}

// An axis-aligned copy of `src` into whole output pixels x0..x1, y0..y1.
void copy_axis_aligned(SDL_Renderer* r, SDL_Texture* texture, const SDL_Rect& src, float x0,
                       float y0, float x1, float y1, const Color& tint, bool opaque,
                       const Resampler& resampler) {
  // The edges arrive already rounded, so these casts lose nothing. Taking the size from the two
  // edges keeps neighbouring copies flush.
  const SDL_Rect dst{static_cast<int>(x0), static_cast<int>(y0), static_cast<int>(x1 - x0),
                     static_cast<int>(y1 - y0)};
  if (dst.w <= 0 || dst.h <= 0) return;
  // Shrunk copies, and enlarged ones of opaque backdrops up to a screen's worth of pixels:
  // larger or see-through enlargements cost more memory than they save time.
  const bool shrunk = dst.w <= src.w && dst.h <= src.h;
  // The product is formed in 64 bits, so a hugely enlarged picture cannot overflow it.
  const bool backdrop = opaque && static_cast<long long>(dst.w) * dst.h <= 1080LL * 1920;
  // Copies of unchanged size are left alone, having nothing to resample. One that shrinks along
  // one side and grows along the other does not count as shrunk.
  if (resampler.sprites && (dst.w != src.w || dst.h != src.h) && (shrunk || backdrop)) {
    // The resampled texture holds just the `src` part at the target size, so it is copied whole.
    // When none is returned, the ordinary scaled copy below does the work.
    if (SDL_Texture* copy = resampler.sprites->resampled_texture(r, *resampler.name, src.x, src.y,
                                                                 src.w, src.h, dst.w, dst.h)) {
      set_modulation(copy, tint, opaque);
      SDL_RenderCopy(r, copy, nullptr, &dst);
      return;
    }
  }
  set_modulation(texture, tint, opaque);
  SDL_RenderCopy(r, texture, &src, &dst);
}

void draw_image(SDL_Renderer* r, SDL_Texture* texture, int tex_w, int tex_h, const SDL_Rect& src,
                const Mat2D& image_to_output, const Color& tint, bool opaque,
                const Resampler& resampler = {}) {
  // Mirrored pictures take the triangle path, because a destination rectangle with a negative size
  // cannot express a flip.
  if (axis_aligned(image_to_output) && image_to_output.a > 0 && image_to_output.d > 0) {
    const Vec2 p0 = image_to_output.apply({static_cast<float>(src.x), static_cast<float>(src.y)});
    const Vec2 p1 = image_to_output.apply(
        {static_cast<float>(src.x + src.w), static_cast<float>(src.y + src.h)});
    // Whole output pixels: an unscaled copy is a plain blit in the software renderer,
    // where a rounding error of a millionth would make it a far slower scaled one.
    copy_axis_aligned(r, texture, src, std::round(p0.x), std::round(p0.y), std::round(p1.x),
                      std::round(p1.y), tint, opaque, resampler);
    return;
  }
  // Of what is set here only the blend mode lasts; the colour and alpha modulation are put back to
  // neutral before the triangles are drawn, or the tint could count twice.
  set_modulation(texture, tint, opaque);
  const float x0 = static_cast<float>(src.x), y0 = static_cast<float>(src.y);
  const float x1 = static_cast<float>(src.x + src.w), y1 = static_cast<float>(src.y + src.h);
  const std::array<Vec2, 4> corners{
      image_to_output.apply({x0, y0}), image_to_output.apply({x1, y0}),
      image_to_output.apply({x1, y1}), image_to_output.apply({x0, y1})};
  // Texture coordinates are shares of the whole texture, so a cropped `src` ends below 1. The
  // lower limit of 1 avoids dividing by zero.
  const float tw = static_cast<float>(std::max(1, tex_w)),
              th = static_cast<float>(std::max(1, tex_h));
  // Triangles take their tint from the vertices, not the texture's modulation.
  SDL_SetTextureColorMod(texture, 255, 255, 255);
  SDL_SetTextureAlphaMod(texture, 255);
  draw_quad(r, texture, corners,
            {Vec2{x0 / tw, y0 / th}, {x1 / tw, y0 / th}, {x1 / tw, y1 / th}, {x0 / tw, y1 / th}},
            tint);
}

}  // namespace

// Takes the smaller of the two ratios so that the whole screen fits, and centres it. A 1080 by
// 1920 screen in a 1920 by 1080 output gets scale 0.5625 and is 607.5 pixels wide, so offset_x is
// floor(656.25) = 656 and offset_y is 0. With a size of zero or less, scale and offsets keep the
// defaults of Viewport.
Viewport fit_viewport(int output_width, int output_height, int screen_width, int screen_height) {
  Viewport v;
  v.output_width = output_width;
  v.output_height = output_height;
  if (screen_width <= 0 || screen_height <= 0 || output_width <= 0 || output_height <= 0) return v;
  v.scale = std::min(static_cast<float>(output_width) / screen_width,
                     static_cast<float>(output_height) / screen_height);
  // Whole offsets put the picture's top-left corner exactly on a pixel; an odd pixel left over
  // goes to the right or bottom bar.
  v.offset_x = std::floor((output_width - screen_width * v.scale) * 0.5f);
  v.offset_y = std::floor((output_height - screen_height * v.scale) * 0.5f);
  return v;
}

// Undoes fit_viewport for a point such as a pointer position. Points on the bars give nullopt. The
// far edges are inclusive, so x may equal `screen_width`, which matters to a caller that uses the
// result as an index.
std::optional<Vec2> output_to_screen(const Viewport& v, Vec2 output, int screen_width,
                                     int screen_height) {
  if (v.scale <= 0) return std::nullopt;
  const Vec2 p{(output.x - v.offset_x) / v.scale, (output.y - v.offset_y) / v.scale};
  if (p.x < 0 || p.y < 0 || p.x > screen_width || p.y > screen_height) return std::nullopt;
  return p;
}

// What one call of draw() shares with its helpers. draw() fills it by position, so a field added
// or moved here must be matched in that initialiser. It refers to the caller's list and must not
// outlive the call.
struct Renderer::Frame {
  SDL_Renderer* r;
  const engine::DrawList& list;
  Mat2D screen_to_output;
  Mat2D world_to_output;        // with the shake
  Mat2D world_to_output_still;  // camera-space interface does not shake
  // Screen pixels per world unit, before the viewport scale; draw_line multiplies that in.
  float camera_pixels_per_unit;
  SDL_Rect picture;  // the letterboxed picture in output pixels
  // When set, liquids are blended straight into this surface; when null, they go through scratch
  // textures.
  SDL_Surface* direct = nullptr;
  bool software = false;  // SDL's own pixel renderer: resampled copies pay off
  float css_pixel_ratio = 3;
  // Which of this target's scratch textures is handed out next. It starts at 0 each frame, so
  // textures from earlier frames are used again.
  std::size_t next_scratch = 0;
  // Kept between labels so that its memory is reused.
  std::vector<engine::TextRun> runs;
};

Renderer::Renderer(SpriteCache& sprites, TextDrawer& text) : sprites_(sprites), text_(text) {}

Renderer::~Renderer() {
  for (auto& s : scratch_) {
    if (s.texture) SDL_DestroyTexture(s.texture);
  }
}

// Must run while `target` still exists: SDL frees a renderer's textures along with it, and the
// pointers kept here would then dangle. The text cache is emptied as a whole, not just for this
// target.
void Renderer::release(SDL_Renderer* target) {
  for (auto& s : scratch_) {
    if (s.owner == target && s.texture) SDL_DestroyTexture(s.texture);
  }
  // The entries go only after their textures are destroyed, since erasing one frees nothing by
  // itself.
  std::erase_if(scratch_, [&](const Scratch& s) { return s.owner == target; });
  sprites_.drop_textures(target);
  text_.clear();
}

// Hands out a streaming texture of at least the asked size, a different one for each call within a
// frame. The texture may be larger than asked, so the caller must lock and copy just its own area.
// It stays owned by `scratch_`, and the result is null if SDL cannot create it.
SDL_Texture* Renderer::scratch(Frame& f, int width, int height) {
  std::size_t seen = 0;
  for (auto& s : scratch_) {
    if (s.owner != f.r) continue;
    // `seen` counts this target's entries alone, because textures of several targets share the one
    // vector.
    if (seen++ != f.next_scratch) continue;
    ++f.next_scratch;
    if (s.width < width || s.height < height) {
      SDL_DestroyTexture(s.texture);
      // Each side only grows: a 100 by 40 texture asked for 60 by 80 becomes 100 by 80, so
      // changing sizes soon stop causing new textures.
      s.width = std::max(s.width, width);
      s.height = std::max(s.height, height);
      s.texture = SDL_CreateTexture(f.r, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING,
                                    s.width, s.height);
      if (s.texture) SDL_SetTextureBlendMode(s.texture, SDL_BLENDMODE_BLEND);
    }
    return s.texture;
  }
  Scratch s;
  s.owner = f.r;
  s.width = width;
  s.height = height;
  s.texture =
      SDL_CreateTexture(f.r, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING, width, height);
  if (s.texture) SDL_SetTextureBlendMode(s.texture, SDL_BLENDMODE_BLEND);
  scratch_.push_back(s);
  ++f.next_scratch;
  return s.texture;
}

void Renderer::note_enlargement(const std::string& sprite, float enlargement) {
  // A sprite seen for the first time starts at 0, so the maximum below needs no special case.
  // draw() empties the map at the start of each frame.
  float& most = enlargements_[sprite];
  most = std::max(most, enlargement);
}

// Paints back to front: bars and background, world items, confetti, then the interface. Items are
// not sorted here, so the order in the list is the order of painting.
void Renderer::draw(SDL_Renderer* r, const engine::DrawList& list, const FrameOptions& options) {
  enlargements_.clear();
  const Viewport& v = options.viewport;
  const int sw = list.screen_width > 0 ? list.screen_width : 1080;
  const int sh = list.screen_height > 0 ? list.screen_height : 1920;

  Frame f{r, list, {}, {}, {}, 1, {}, nullptr, false, options.css_pixel_ratio, 0, {}};
  drawn_texts_.clear();
  SDL_RendererInfo info{};
  // If SDL cannot describe the renderer, it is treated as not being software and pictures are
  // scaled by SDL.
  f.software = SDL_GetRendererInfo(r, &info) == 0 && (info.flags & SDL_RENDERER_SOFTWARE) != 0;
  // composite_liquid reads and writes 32-bit pixels with alpha in the top byte, so a surface of
  // another format is ignored and liquids take the texture path.
  if (options.direct_target && options.direct_target->format->format == SDL_PIXELFORMAT_ARGB8888) {
    f.direct = options.direct_target;
  }
  f.screen_to_output = Mat2D{v.scale, 0, 0, v.scale, v.offset_x, v.offset_y};
  engine::Rect cam = list.camera_viewport;
  if (cam.width <= 0 || cam.height <= 0)
    cam = {0, 0, static_cast<float>(sw), static_cast<float>(sh)};
  // The viewport's height spans twice the camera's half height: 1920 pixels with a half height of
  // 9.6 give 100 pixels per unit. The lower limit prevents a division by zero.
  const float k = cam.height / (2.0f * std::max(1e-4f, list.camera_half_height));
  f.camera_pixels_per_unit = k;
  // World y grows upwards and screen y downwards, hence the negative k. The offsets place the
  // camera position at the centre of its viewport.
  const Mat2D world_to_screen{k,
                              0,
                              0,
                              -k,
                              cam.x + cam.width * 0.5f - list.camera_position.x * k,
                              cam.y + cam.height * 0.5f + list.camera_position.y * k};
  f.world_to_output_still = f.screen_to_output * world_to_screen;
  // The shake is given in screen pixels. Standing on the left, it applies after the camera, so
  // zooming does not change its size.
  f.world_to_output =
      Mat2D::translate(options.world_offset.x * v.scale, options.world_offset.y * v.scale) *
      f.world_to_output_still;
  f.picture = {static_cast<int>(v.offset_x), static_cast<int>(v.offset_y),
               static_cast<int>(std::lround(sw * v.scale)),
               static_cast<int>(std::lround(sh * v.scale))};

  // A clip rectangle still set on the renderer would cut the background fill below.
  SDL_RenderSetClipRect(r, nullptr);
  SDL_SetRenderDrawBlendMode(r, SDL_BLENDMODE_NONE);
  const SDL_Color bars = sdl(options.letterbox);
  SDL_SetRenderDrawColor(r, bars.r, bars.g, bars.b, 255);
  // The full clear is needed only when some output lies outside the picture.
  if (f.picture.x > 0 || f.picture.y > 0 || f.picture.w < v.output_width ||
      f.picture.h < v.output_height) {
    SDL_RenderClear(r);
  }
  // An opaque backdrop over the whole picture makes the clear a wasted pass.
  if (list.world.empty() || !covers_picture(f, list.world.front())) {
    const SDL_Color clear = sdl(list.clear_color);
    SDL_SetRenderDrawColor(r, clear.r, clear.g, clear.b, 255);
    SDL_RenderFillRect(r, &f.picture);
  }
  // Set after the clears, so that sprites that are shaken or reach past the screen do not spill
  // onto the bars.
  SDL_RenderSetClipRect(r, &f.picture);

  for (const auto& item : list.world) {
    if (item.kind == engine::WorldItem::Kind::line) {
      draw_line(f, item);
    } else {
      draw_world_sprite(f, item);
    }
  }
  if (options.confetti && !options.confetti->empty()) {
    // Pieces are appended, so last frame's must go first. They are ordinary world items and share
    // the sprite path.
    confetti_pieces_.clear();
    options.confetti->append_pieces(options.time, confetti_pieces_);
    for (const auto& piece : confetti_pieces_) draw_world_sprite(f, piece);
  }
  for (const auto& item : list.ui) draw_ui(f, item);
  // draw_ui leaves the clip of its last item behind, which would otherwise limit whatever the
  // caller draws next.
  SDL_RenderSetClipRect(r, nullptr);
  text_.end_frame();
  sprites_.end_frame();
}

// The product applies from the right: image pixels to local units, then the item's transform, then
// camera and viewport. `info` may be null.
Mat2D Renderer::image_to_output(const Frame& f, const engine::WorldItem& item,
                                const SpriteInfo* info) {
  // A missing picture stands in as one world unit square.
  const float w = info ? static_cast<float>(info->width) : 100.0f;
  const float h = info ? static_cast<float>(info->height) : 100.0f;
  const float ppu = info && info->pixels_per_unit > 0 ? info->pixels_per_unit : 100.0f;
  const float px = info ? info->pivot_x : 0.5f, py = info ? info->pivot_y : 0.5f;
  const float sx = item.flip_x ? -1.0f : 1.0f, sy = item.flip_y ? -1.0f : 1.0f;
  // Moves the pivot to the origin and turns y upwards; pivot_y counts from the bottom. For a 200
  // by 100 picture at 100 pixels per unit with a central pivot, (0, 0) goes to (-1, 0.5) and (200,
  // 100) to (1, -0.5). A flip mirrors about the pivot, so the item does not shift.
  const Mat2D image_to_local{
      sx / ppu, 0, 0, -sy / ppu, -sx * px * w / ppu, sy * (1 - py) * h / ppu};
  return f.world_to_output * item.transform * image_to_local;
}

// Decides whether the background fill can be skipped, so every doubtful case answers false, which
// costs one fill. The texture must really exist, because the placeholder drawn in its place is
// see-through.
bool Renderer::covers_picture(const Frame& f, const engine::WorldItem& item) {
  if (item.kind != engine::WorldItem::Kind::sprite || item.color.a < 1.0f ||
      item.shader == kLiquidShader || item.property_count > 0)
    return false;
  const SpriteInfo* info = sprites_.info(item.sprite);
  if (!info || !info->opaque || !sprites_.texture(f.r, item.sprite)) return false;
  const Mat2D m = image_to_output(f, item, info);
  if (!axis_aligned(m)) return false;
  // Image y or a flip may swap the two corners, so the comparison below sorts them.
  const Vec2 a = m.apply({0, 0});
  const Vec2 b = m.apply({static_cast<float>(info->width), static_cast<float>(info->height)});
  // Whole pixels as the copy rounds them.
  return std::round(std::min(a.x, b.x)) <= f.picture.x &&
         std::round(std::min(a.y, b.y)) <= f.picture.y &&
         std::round(std::max(a.x, b.x)) >= f.picture.x + f.picture.w &&
         std::round(std::max(a.y, b.y)) >= f.picture.y + f.picture.h;
}

// Picks the picture, perhaps a denser one, and then the way to draw it: placeholder, liquid or
// plain image.
void Renderer::draw_world_sprite(Frame& f, const engine::WorldItem& item) {
  const std::string* name = &item.sprite;
  const SpriteInfo* info = sprites_.info(item.sprite);
  // Carrying a fill amount is enough to make an item liquid, whatever its shader is called.
  const bool liquid =
      item.shader == kLiquidShader || property(f.list, item, "_fillamount") != nullptr;
  Mat2D image_to_output = this->image_to_output(f, item, info);
  if (info && !info->densities.empty()) {
    const std::string& dense = sprites_.fitting(item.sprite, enlargement(image_to_output));
    if (dense != item.sprite) {
      if (const SpriteInfo* d = sprites_.info(dense)) {
        name = &dense;
        info = d;
        // The matrix depends on the picture's size, pivot and pixels per unit. Keeping the first
        // one would draw the denser picture at the wrong size.
        image_to_output = this->image_to_output(f, item, d);
      }
    }
  }
  const float w = info ? static_cast<float>(info->width) : 100.0f;
  const float h = info ? static_cast<float>(info->height) : 100.0f;

  if (!info) {
    if (item.sprite.empty()) return;  // nothing asked for
    draw_placeholder(f.r, image_corners(image_to_output, w, h), item.color.a);
    return;
  }
  // Filed under the name the item asked for, but measured on the picture chosen: it is the
  // enlargement that remains after the swap.
  note_enlargement(item.sprite, enlargement(image_to_output));
  if (liquid) {
    // Without a mask the liquid is left out, with no placeholder.
    if (const LiquidMask* mask = sprites_.mask(*name)) draw_liquid(f, item, image_to_output, *mask);
    return;
  }
  SDL_Texture* texture = sprites_.texture(f.r, *name);
  if (!texture) {
    draw_placeholder(f.r, image_corners(image_to_output, w, h), item.color.a);
    return;
  }
  draw_image(f.r, texture, info->width, info->height, SDL_Rect{0, 0, info->width, info->height},
             image_to_output, item.color, info->opaque,
             Resampler{f.software ? &sprites_ : nullptr, name});
}

// Fills in the liquid's parameters, then either blends into the direct surface or draws into a
// scratch texture and copies that.
void Renderer::draw_liquid(Frame& f, const engine::WorldItem& item, const Mat2D& m,
                           const LiquidMask& mask) {
  LiquidParams p;
  static constexpr const char* kColors[4] = {"_C1", "_C2", "_C3", "_C4"};
  for (int i = 0; i < 4; ++i) {
    // A colour the item does not set keeps the default of LiquidParams; fill and size work the
    // same way.
    if (const auto* c = property(f.list, item, kColors[i])) p.colors[i] = c->color;
  }
  if (const auto* fill = property(f.list, item, "_fillamount")) p.fill = fill->value;
  if (const auto* size = property(f.list, item, "_Size")) p.size = size->value;
  p.opacity = item.color.a;
  // Mat2D keeps the x-to-y term in `b`, LiquidParams keeps it in `c`, so the two change places.
  // Copied straight across, a tilted bottle's liquid would lean the other way.
  p.a = m.a;
  p.b = m.c;
  p.c = m.b;
  p.d = m.d;
  p.tx = m.tx;
  p.ty = m.ty;
  const PixelRect bounds =
      liquid_bounds(mask, p, PixelRect{f.picture.x, f.picture.y, f.picture.w, f.picture.h});
  if (bounds.empty()) return;
  if (f.direct) {
    // Everything queued so far must be in the picture before the liquid goes over it.
    SDL_RenderFlush(f.r);
    SDL_Surface* s = f.direct;
    // The blending code writes to memory without checking, and the picture's rectangle need not
    // fit the surface, so the bounds are cut to the surface as well.
    const PixelRect in{std::max(bounds.x, 0), std::max(bounds.y, 0), 0, 0};
    const int x1 = std::min(bounds.x + bounds.w, s->w), y1 = std::min(bounds.y + bounds.h, s->h);
    const PixelRect clipped{in.x, in.y, x1 - in.x, y1 - in.y};
    if (clipped.empty()) return;
    SDL_LockSurface(s);
    // The pitch is in bytes, so the row is found with a byte pointer and the column added in
    // pixels. The first pixel passed on has to be the top-left of `clipped`.
    auto* origin =
        reinterpret_cast<std::uint32_t*>(static_cast<std::uint8_t*>(s->pixels) +
                                         static_cast<std::size_t>(clipped.y) * s->pitch) +
        clipped.x;
    composite_liquid(mask, p, clipped, origin, s->pitch / 4);
    SDL_UnlockSurface(s);
    return;
  }
  SDL_Texture* texture = scratch(f, bounds.w, bounds.h);
  if (!texture) return;
  const SDL_Rect area{0, 0, bounds.w, bounds.h};
  void* pixels = nullptr;
  int pitch = 0;
  // Locked memory need not hold the earlier pixels. rasterise_liquid therefore writes the whole
  // area, zeros included.
  if (SDL_LockTexture(texture, &area, &pixels, &pitch) != 0) return;
  rasterise_liquid(mask, p, bounds, static_cast<std::uint32_t*>(pixels), pitch / 4);
  SDL_UnlockTexture(texture);
  // The item's opacity is already in the pixels through `p.opacity`, so the copy must not apply it
  // again.
  SDL_SetTextureColorMod(texture, 255, 255, 255);
  SDL_SetTextureAlphaMod(texture, 255);
  const SDL_Rect dst{bounds.x, bounds.y, bounds.w, bounds.h};
  // Source and destination are the same size, so nothing is scaled, and the unused margin of a
  // larger scratch texture stays out.
  SDL_RenderCopy(f.r, texture, &area, &dst);
}

// Builds a ribbon with two vertices per point, one on either side, and fades width and colour
// along its length.
void Renderer::draw_line(Frame& f, const engine::WorldItem& item) {
  const auto& pts = f.list.points;
  if (item.point_count < 2 || item.first_point + item.point_count > pts.size()) return;
  std::vector<Vec2> out;
  std::vector<float> along;
  float total = 0;
  for (std::uint32_t i = 0; i < item.point_count; ++i) {
    const auto& p = pts[item.first_point + i];
    out.push_back(f.world_to_output.apply({p.x, p.y}));
    // Distance, not the point's number, drives the fade: points at 0, 10 and 40 pixels get t = 0,
    // 0.25 and 1.
    if (i > 0) total += std::hypot(out[i].x - out[i - 1].x, out[i].y - out[i - 1].y);
    along.push_back(total);
  }
  // If the points all coincide there is nothing to draw, and the division by `total` below would
  // fail.
  if (total <= 0) return;
  const float k = f.camera_pixels_per_unit * f.screen_to_output.a;
  std::vector<SDL_Vertex> verts;
  std::vector<int> indices;
  for (std::size_t i = 0; i < out.size(); ++i) {
    // The first point takes its direction from the segment that leaves it, the others from the
    // segment that arrives.
    const Vec2 a = out[i == 0 ? 0 : i - 1], b = out[i == 0 ? 1 : i];
    Vec2 dir{b.x - a.x, b.y - a.y};
    // A repeated point has no direction. The lower limit then gives a zero normal, so the ribbon
    // pinches there instead of producing invalid numbers.
    const float len = std::max(1e-4f, std::hypot(dir.x, dir.y));
    const Vec2 normal{-dir.y / len, dir.x / len};
    const float t = along[i] / total;
    const float half = 0.5f * k * engine::lerp(item.start_width, item.end_width, t);
    const Color c{engine::lerp(item.color.r, item.end_color.r, t),
                  engine::lerp(item.color.g, item.end_color.g, t),
                  engine::lerp(item.color.b, item.end_color.b, t),
                  engine::lerp(item.color.a, item.end_color.a, t)};
    SDL_Vertex v{};
    v.color = sdl(c);
    v.position = {out[i].x + normal.x * half, out[i].y + normal.y * half};
    verts.push_back(v);
    v.position = {out[i].x - normal.x * half, out[i].y - normal.y * half};
    verts.push_back(v);
    if (i > 0) {
      // Point i owns vertices 2i and 2i + 1. For i = 1 the triangles are 0, 1, 2 and 1, 3, 2,
      // which fill the strip between points 0 and 1.
      const int base = static_cast<int>(2 * (i - 1));
      indices.insert(indices.end(), {base, base + 1, base + 2, base + 1, base + 3, base + 2});
    }
  }
  SDL_SetRenderDrawBlendMode(f.r, SDL_BLENDMODE_BLEND);
  SDL_RenderGeometry(f.r, nullptr, verts.data(), static_cast<int>(verts.size()), indices.data(),
                     static_cast<int>(indices.size()));
}

// Sets the clip, then draws a label, a plain rectangle, a whole picture or a 9-slice panel.
void Renderer::draw_ui(Frame& f, const engine::UiItem& item) {
  const Mat2D& space =
      item.space == engine::DrawSpace::world ? f.world_to_output_still : f.screen_to_output;
  const Mat2D to_output = space * item.transform;

  // Scroll views clip their content; everything stays inside the letterboxed picture.
  SDL_Rect clip = f.picture;
  if (item.clipped) {
    // The clip is given in the item's space, not its own coordinates, so `item.transform` is left
    // out. All four corners are mapped because world space turns y over.
    const std::array<Vec2, 4> c{
        space.apply({item.clip.x, item.clip.y}),
        space.apply({item.clip.x + item.clip.width, item.clip.y}),
        space.apply({item.clip.x + item.clip.width, item.clip.y + item.clip.height}),
        space.apply({item.clip.x, item.clip.y + item.clip.height})};
    float x0 = c[0].x, x1 = c[0].x, y0 = c[0].y, y1 = c[0].y;
    for (const Vec2& p : c) {
      x0 = std::min(x0, p.x);
      x1 = std::max(x1, p.x);
      y0 = std::min(y0, p.y);
      y1 = std::max(y1, p.y);
    }
    // Rounded outwards to keep partly covered pixels: 10.4 to 20.2 becomes 10 to 21, a width of
    // 11.
    SDL_Rect wanted{static_cast<int>(std::floor(x0)), static_cast<int>(std::floor(y0)),
                    static_cast<int>(std::ceil(x1) - std::floor(x0)),
                    static_cast<int>(std::ceil(y1) - std::floor(y0))};
    if (!SDL_IntersectRect(&wanted, &f.picture, &clip)) return;
  }
  SDL_RenderSetClipRect(f.r, &clip);

  // Labels branch off before the alpha test because they fade by `item.opacity`, not by
  // `item.color.a`.
  if (item.kind == engine::UiItem::Kind::text) {
    draw_ui_text(f, item, to_output);
    return;
  }
  if (item.color.a <= 0) return;

  // The rectangle as a picture: image x right, image y down on the screen.
  const engine::Rect& rc = item.rect;
  const Vec2 x_axis = to_output.apply_vector({1, 0});
  const Vec2 y_axis = to_output.apply_vector({0, 1});
  const bool y_up = y_axis.y < 0;  // object space y grows upwards on the screen
  const bool x_left = x_axis.x < 0;
  // Starts from the corner that appears at the top left of the screen, so the picture stays
  // readable even when its transform mirrors the rectangle.
  const float left = x_left ? rc.x + rc.width : rc.x;
  const float top = y_up ? rc.y + rc.height : rc.y;
  // rect_to_output: (u, v) in rect units from the top-left corner of the picture.
  const Mat2D flip{x_left ? -1.0f : 1.0f, 0, 0, y_up ? -1.0f : 1.0f, left, top};
  const Mat2D rect_to_output = to_output * flip;
  // Used as the share of the width shown, counted from the left on the screen.
  const float fill = std::clamp(item.fill_amount, 0.0f, 1.0f);

  if (item.sprite.empty()) {
    const std::array<Vec2, 4> c{
        rect_to_output.apply({0, 0}), rect_to_output.apply({rc.width * fill, 0}),
        rect_to_output.apply({rc.width * fill, rc.height}), rect_to_output.apply({0, rc.height})};
    SDL_SetRenderDrawBlendMode(f.r, SDL_BLENDMODE_BLEND);
    draw_quad(f.r, nullptr, c, {}, item.color);
    return;
  }
  const std::string* name = &item.sprite;
  const SpriteInfo* info = sprites_.info(item.sprite);
  // A plain picture shown larger than its pixels: its denser picture, when it has one.
  if (info && !info->densities.empty() && !info->sliced()) {
    // Measures how far the base picture's pixels would be stretched over the rectangle, which
    // decides whether a denser one is worth using.
    const float enlarged = enlargement(
        rect_to_output * Mat2D::scale(rc.width / static_cast<float>(std::max(1, info->width)),
                                      rc.height / static_cast<float>(std::max(1, info->height))));
    const std::string& dense = sprites_.fitting(item.sprite, enlarged);
    if (dense != item.sprite) {
      if (const SpriteInfo* d = sprites_.info(dense)) {
        name = &dense;
        info = d;
      }
    }
  }
  SDL_Texture* texture = info ? sprites_.texture(f.r, *name) : nullptr;
  if (!texture) {
    const std::array<Vec2, 4> c{rect_to_output.apply({0, 0}), rect_to_output.apply({rc.width, 0}),
                                rect_to_output.apply({rc.width, rc.height}),
                                rect_to_output.apply({0, rc.height})};
    draw_placeholder(f.r, c, item.color.a);
    return;
  }
  const float tw = static_cast<float>(info->width), th = static_cast<float>(info->height);
  // The pieces of a 9-slice are upright copies, so a turned panel is drawn as one stretched
  // picture.
  if (!info->sliced() || !axis_aligned(rect_to_output)) {
    // Fill crops the source instead of squeezing it: a 200-pixel picture at 0.25 shows its first
    // 50 columns.
    const int src_w = std::max(1, static_cast<int>(std::lround(tw * fill)));
    const Mat2D image_to_output = rect_to_output * Mat2D::scale(rc.width / tw, rc.height / th);
    // Needed because `src_w` is at least 1 and an empty bar would still show a sliver.
    if (fill <= 0) return;
    note_enlargement(item.sprite, enlargement(image_to_output));
    draw_image(f.r, texture, info->width, info->height, SDL_Rect{0, 0, src_w, info->height},
               image_to_output, item.color, info->opaque,
               Resampler{f.software ? &sprites_ : nullptr, name});
    return;
  }

  // 9-slice: corners keep their pixel size (in interface units), edges and middle stretch.
  const float unit = std::fabs(rect_to_output.a);  // output pixels per interface unit, x
  const float unit_y = std::fabs(rect_to_output.d);
  const Vec2 origin = rect_to_output.apply({0, 0});
  const float out_w = rc.width * unit, out_h = rc.height * unit_y;
  // Borders follow the viewport scale but not the item's own, so scaling a panel up does not
  // thicken them.
  float bl = info->border_left * f.screen_to_output.a,
        br = info->border_right * f.screen_to_output.a;
  float bt = info->border_top * f.screen_to_output.a,
        bb = info->border_bottom * f.screen_to_output.a;
  // A panel smaller than its borders shrinks them evenly.
  if (bl + br > out_w && bl + br > 0) {
    // Borders of 30 and 30 in a width of 40 are multiplied by 2/3 and become 20 each, leaving no
    // middle.
    const float s = out_w / (bl + br);
    bl *= s;
    br *= s;
  }
  if (bt + bb > out_h && bt + bb > 0) {
    const float s = out_h / (bt + bb);
    bt *= s;
    bb *= s;
  }
  // Four cut lines per axis bound three pieces: `sx` and `sy` in the texture, `dx` and `dy` in the
  // output.
  const int sx[4] = {0, info->border_left, info->width - info->border_right, info->width};
  const int sy[4] = {0, info->border_top, info->height - info->border_bottom, info->height};
  const float dx[4] = {origin.x, origin.x + bl, origin.x + out_w - br, origin.x + out_w};
  const float dy[4] = {origin.y, origin.y + bt, origin.y + out_h - bb, origin.y + out_h};
  const float cut = origin.x + out_w * fill;  // horizontal fill crops the right side
  const Resampler resampler{f.software ? &sprites_ : nullptr, name};
  for (int j = 0; j < 3; ++j) {
    for (int i = 0; i < 3; ++i) {
      SDL_Rect src{sx[i], sy[j], sx[i + 1] - sx[i], sy[j + 1] - sy[j]};
      SDL_FRect dst{dx[i], dy[j], dx[i + 1] - dx[i], dy[j + 1] - dy[j]};
      // A missing border or a vanished middle gives an empty piece.
      if (src.w <= 0 || src.h <= 0 || dst.w <= 0 || dst.h <= 0) continue;
      if (dst.x >= cut) continue;
      if (dst.x + dst.w > cut) {
        // The source loses the same share as the destination, so the piece is cropped, not
        // squeezed: a piece from 100 to 200 with the cut at 150 keeps half its columns.
        const float keep = (cut - dst.x) / dst.w;
        src.w = std::max(1, static_cast<int>(std::lround(src.w * keep)));
        dst.w = cut - dst.x;
      }
      // Whole pixels, each edge rounded once, so neighbouring pieces meet without a seam.
      copy_axis_aligned(f.r, texture, src, std::round(dst.x), std::round(dst.y),
                        std::round(dst.x + dst.w), std::round(dst.y + dst.h), item.color,
                        info->opaque, resampler);
    }
  }
}

// Has the label rendered at its final pixel size, so it can be copied unscaled, then places it by
// its alignment.
void Renderer::draw_ui_text(Frame& f, const engine::UiItem& item, const Mat2D& to_output) {
  if (item.run_count == 0 || item.first_run + item.run_count > f.list.runs.size()) return;
  f.runs.assign(f.list.runs.begin() + item.first_run,
                f.list.runs.begin() + item.first_run + item.run_count);
  const Vec2 x_axis = to_output.apply_vector({1, 0});
  const Vec2 y_axis = to_output.apply_vector({0, 1});
  // Scale along each axis, free of any turn. The letters are sized by the vertical one, the wrap
  // width by the horizontal one.
  const float sx = std::hypot(x_axis.x, x_axis.y), sy = std::hypot(y_axis.x, y_axis.y);
  const engine::Rect& rc = item.rect;

  const int a = static_cast<int>(item.alignment);
  // A right-to-left language reads from the right: what is aligned to one side goes to
  // the other (the board and pictures stay as drawn).
  const bool rtl = engine::strings().rtl();
  // Alignments are numbered row by row, three to a row: 5 is row 1, column 2, the middle right.
  int column = a % 3;  // left, centre, right
  if (rtl && column != 1) column = 2 - column;
  const int row = a / 3;  // upper, middle, lower
  TextStyle style;
  // The browser front end sizes its face by the same share.
  style.size_px = engine::drawn_face_px(item.font_size, sy);
  style.min_size_px = engine::smallest_face_px(style.size_px, f.css_pixel_ratio);
  style.align = column == 0 ? TextAlign::left : column == 1 ? TextAlign::center : TextAlign::right;
  // Rounded down so that the lines never get wider than the rectangle.
  style.wrap_width = static_cast<int>(std::floor(rc.width * sx));
  style.box_height = static_cast<int>(std::floor(rc.height * sy));
  style.rtl = rtl;
  const TextImage img = text_.image(f.r, f.runs, style);
  if (!img.texture) return;

  // Place the label's box inside the rectangle, in output pixels, upright on the screen.
  const std::array<Vec2, 4> c{to_output.apply({rc.x, rc.y}),
                              to_output.apply({rc.x + rc.width, rc.y}),
                              to_output.apply({rc.x + rc.width, rc.y + rc.height}),
                              to_output.apply({rc.x, rc.y + rc.height})};
  float x0 = c[0].x, x1 = c[0].x, y0 = c[0].y, y1 = c[0].y;
  for (const Vec2& p : c) {
    x0 = std::min(x0, p.x);
    x1 = std::max(x1, p.x);
    y0 = std::min(y0, p.y);
    y1 = std::max(y1, p.y);
  }
  const float w = static_cast<float>(img.width), h = static_cast<float>(img.height);
  SDL_SetTextureColorMod(img.texture, 255, 255, 255);
  // Opacity is applied when copying, so it is not among the things passed to the text cache.
  SDL_SetTextureAlphaMod(img.texture, byte(item.opacity));
  // A label turned on the screen (along a wheel's slice) turns with its rectangle,
  // about its centre; any other stays upright in its box.
  const double turned = std::atan2(x_axis.y, x_axis.x) * 180.0 / 3.14159265358979;
  // A mirrored label also measures as 180 degrees and would come out upside down. It is kept
  // upright, and so is a true half turn, which looks the same here.
  const bool mirrored = x_axis.x < 0 && std::fabs(x_axis.y) < 1e-3f * sx;
  if (std::fabs(turned) > 0.5 && !mirrored) {
    // A turned label is centred whatever its alignment, and it returns before being added to
    // `drawn_texts_`.
    const Vec2 centre = to_output.apply({rc.x + rc.width / 2, rc.y + rc.height / 2});
    const SDL_FRect dst{centre.x - w / 2, centre.y - h / 2, w, h};
    // With no centre given, SDL turns about the middle of `dst`. Its angles run clockwise, as
    // atan2 does here with y pointing down.
    SDL_RenderCopyExF(f.r, img.texture, nullptr, &dst, turned, nullptr, SDL_FLIP_NONE);
    return;
  }
  const float x = column == 0 ? x0 : column == 1 ? (x0 + x1 - w) * 0.5f : x1 - w;
  const float y = row == 0 ? y0 : row == 1 ? (y0 + y1 - h) * 0.5f : y1 - h;
  // Whole positions keep the unscaled letters sharp.
  const SDL_FRect dst{std::round(x), std::round(y), w, h};
  SDL_RenderCopyF(f.r, img.texture, nullptr, &dst);
  // The index comes from the item's address, so `item` must be an element of `f.list.ui` itself,
  // not a copy. Positions and box are in output pixels.
  drawn_texts_.push_back({static_cast<std::size_t>(&item - f.list.ui.data()), dst.x, dst.y, w, h,
                          x0, y0, x1 - x0, y1 - y0, img.size_px,
                          style.size_px, style.min_size_px,
                          img.lines});
}

}  // namespace render
