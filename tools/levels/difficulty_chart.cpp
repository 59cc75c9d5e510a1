// Plots with a tiny raster of our own: background, grid every 100 levels and every 10
// pours, per-level dots, then the band means as thick lines (pours blue, dead rate
// orange, scaled so 100 % sits at the top like 50 pours; difficulty black, 100 at the top).
#include "difficulty_chart.h"

#include <png.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>

namespace levels_tool {
namespace {

// Draws per-level figures and their band means into an in-memory picture, then encodes it as a
// PNG. write_difficulty_chart maps levels and values to pixel positions, and Raster turns these
// into discs and lines whose pixels all pass through one bounds check. Nothing is blended, so the
// drawing order decides what stays visible: grid first, then dots, then mean lines. The file is
// opened only after the drawing is complete.
struct Rgb {
  std::uint8_t r, g, b;
};

constexpr Rgb kBackground{250, 250, 247};
constexpr Rgb kGrid{222, 222, 215};
constexpr Rgb kPours{0, 114, 178};  // Okabe-Ito blue
constexpr Rgb kPoursDot{160, 200, 228};
constexpr Rgb kDead{230, 159, 0};  // Okabe-Ito orange
constexpr Rgb kDeadDot{245, 215, 150};
constexpr Rgb kDifficulty{30, 30, 30};
constexpr Rgb kDifficultyDot{175, 175, 175};
constexpr double kTopPours = 50.0;
constexpr double kTopDifficulty = 100.0;

class Raster {
 public:
  Raster(int width, int height)
      : width_(width), height_(height), pixels_(width * height, kBackground) {}
  // Radius 0 sets a single pixel, radius 1 a plus of five and radius 2 a disc of thirteen.
  void dot(int x, int y, int radius, Rgb color) {
    for (int dy = -radius; dy <= radius; ++dy)
      for (int dx = -radius; dx <= radius; ++dx)
        if (dx * dx + dy * dy <= radius * radius) set(x + dx, y + dy, color);
  }
  void line(double x0, double y0, double x1, double y1, int radius, Rgb color) {
    // The longer axis sets the step count, which keeps neighbouring dots less than a pixel apart
    // along it. From (0, 0) to (10, 4) that is 11 steps and 12 dots. The added 1 also prevents a
    // division by zero when both ends coincide.
    const int steps = static_cast<int>(std::max(std::abs(x1 - x0), std::abs(y1 - y0))) + 1;
    for (int i = 0; i <= steps; ++i) {
      const double t = static_cast<double>(i) / steps;
      dot(static_cast<int>(std::lround(x0 + (x1 - x0) * t)),
          static_cast<int>(std::lround(y0 + (y1 - y0) * t)), radius, color);
    }
  }
  std::string write(const std::string& path) const {
    FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) return path + ": cannot write";
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    // libpng reports errors by jumping back to this setjmp, which then returns non-zero and takes
    // the cleanup branch. Keep objects with destructors out of the code from here to
    // png_write_end, because the jump would skip them.
    if (!png || !info || setjmp(png_jmpbuf(png))) {
      png_destroy_write_struct(&png, &info);
      std::fclose(file);
      return path + ": PNG encoding failed";
    }
    png_init_io(png, file);
    png_set_IHDR(png, info, width_, height_, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    // Each row is handed over straight from pixels_, which relies on Rgb being exactly three
    // packed bytes in red, green, blue order.
    for (int y = 0; y < height_; ++y)
      png_write_row(
          png, reinterpret_cast<png_const_bytep>(&pixels_[static_cast<std::size_t>(y) * width_]));
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    // Buffered bytes may reach the disk only at the close, so its result decides success too.
    return std::fclose(file) == 0 ? "" : path + ": cannot write";
  }

 private:
  // Clipping here lets callers draw discs and lines that stick out of the picture.
  void set(int x, int y, Rgb color) {
    if (x >= 0 && y >= 0 && x < width_ && y < height_)
      pixels_[static_cast<std::size_t>(y) * width_ + x] = color;
  }
  int width_, height_;
  std::vector<Rgb> pixels_;
};

}  // namespace

std::string write_difficulty_chart(const std::string& path, const std::vector<LevelFigures>& levels,
                                   int band, int width, int height) {
  // An empty list would make n zero, and a band below 1 would keep the band loop from moving
  // forward.
  if (levels.empty() || band < 1) return "nothing to draw";
  Raster raster(width, height);
  const int margin = 20;
  const double plot_w = width - 2 * margin, plot_h = height - 2 * margin;
  const double n = static_cast<double>(levels.size());
  auto x_of = [&](double level) { return margin + plot_w * level / n; };
  // Rows count downwards, hence the 1 minus. With a height of 540 the plot is 500 high, so 50
  // pours land on row 20, 25 on row 270 and 0 on row 520. Larger counts run up into the margin.
  auto y_of_pours = [&](double pours) { return margin + plot_h * (1.0 - pours / kTopPours); };
  auto y_of_rate = [&](double rate) { return margin + plot_h * (1.0 - rate); };
  auto y_of_difficulty = [&](double d) {
    return margin + plot_h * (1.0 - std::min(d, kTopDifficulty) / kTopDifficulty);
  };
  for (int pours = 0; pours <= static_cast<int>(kTopPours); pours += 10)
    raster.line(margin, y_of_pours(pours), width - margin, y_of_pours(pours), 0, kGrid);
  // The end is included, so 300 levels also get a line at the right edge.
  for (std::size_t level = 0; level <= levels.size(); level += 100)
    raster.line(x_of(static_cast<double>(level)), margin, x_of(static_cast<double>(level)),
                height - margin, 0, kGrid);
  for (std::size_t i = 0; i < levels.size(); ++i) {
    // Half a level is added to centre the dot in its level's slot.
    const double x = x_of(static_cast<double>(i) + 0.5);
    raster.dot(static_cast<int>(x), static_cast<int>(y_of_rate(levels[i].dead_rate)), 1, kDeadDot);
    raster.dot(static_cast<int>(x), static_cast<int>(y_of_pours(levels[i].pours)), 1, kPoursDot);
    raster.dot(static_cast<int>(x), static_cast<int>(y_of_difficulty(levels[i].difficulty)), 1,
               kDifficultyDot);
  }
  // A negative last_x means no band has been drawn yet, so the first band only records its point
  // and a single band draws no line.
  double last_x = -1, last_pours = 0, last_rate = 0, last_difficulty = 0;
  for (std::size_t start = 0; start < levels.size(); start += static_cast<std::size_t>(band)) {
    // The last band may be short: 250 levels in bands of 100 end with levels 200 to 249, averaged
    // over 50 and placed at 225.
    const std::size_t end = std::min(levels.size(), start + static_cast<std::size_t>(band));
    double pours = 0, rate = 0, difficulty = 0;
    for (std::size_t i = start; i < end; ++i)
      pours += levels[i].pours, rate += levels[i].dead_rate, difficulty += levels[i].difficulty;
    pours /= static_cast<double>(end - start);
    rate /= static_cast<double>(end - start);
    difficulty /= static_cast<double>(end - start);
    const double x = x_of((static_cast<double>(start) + static_cast<double>(end)) / 2.0);
    if (last_x >= 0) {
      raster.line(last_x, y_of_pours(last_pours), x, y_of_pours(pours), 2, kPours);
      raster.line(last_x, y_of_rate(last_rate), x, y_of_rate(rate), 2, kDead);
      raster.line(last_x, y_of_difficulty(last_difficulty), x, y_of_difficulty(difficulty), 2,
                  kDifficulty);
    }
    last_x = x, last_pours = pours, last_rate = rate, last_difficulty = difficulty;
  }
  return raster.write(path);
}

}  // namespace levels_tool
