// Figures for the software renderer: one 1080 x 1920 gameplay-like frame with 14 bottles
// (target 8 ms on one core), start-up to the first drawn frame (target 300 ms) and the
// resident memory once drawing (target 80 MB). The art is made here, at the game's
// sizes, so the figures do not depend on which pictures are committed; the same figures
// follow on the real game's gameplay screen and start-up when the build has the game.
#include <SDL.h>
#include <SDL_image.h>
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <memory>

#include "render/screenshot.h"

#ifdef DECANT_BENCH_GAME
#include <sstream>

#include "driver/driver.h"
#include "engine/object.h"
#include "engine/runtime.h"
#include "host/game_host.h"
#endif

namespace {

namespace fs = std::filesystem;

void write_png(const fs::path& path, int w, int h, auto&& pixel_of) {
  SDL_Surface* s = SDL_CreateRGBSurfaceWithFormat(0, w, h, 32, SDL_PIXELFORMAT_ARGB8888);
  for (int y = 0; y < h; ++y) {
    auto* row =
        reinterpret_cast<std::uint32_t*>(static_cast<std::uint8_t*>(s->pixels) + y * s->pitch);
    for (int x = 0; x < w; ++x) row[x] = pixel_of(x, y);
  }
  IMG_SavePNG(s, path.string().c_str());
  SDL_FreeSurface(s);
}

// A rounded bottle outline 140 x 420: the mask is its inside, the skin its glass rim.
bool inside_bottle(int x, int y, int inset) {
  const int w = 140, neck = 90;
  if (y < 10 + inset || y >= 410 - inset) return false;
  const int half = y < neck ? 34 : 60;
  if (std::abs(x - w / 2) >= half - inset) return false;
  const int bottom = 410 - 60;
  if (y > bottom) {
    const float dx = static_cast<float>(x - w / 2), dy = static_cast<float>(y - bottom);
    return dx * dx + dy * dy < static_cast<float>((60 - inset) * (60 - inset));
  }
  return true;
}

const fs::path& art_dir() {
  static const fs::path dir = [] {
    fs::path d = fs::temp_directory_path() / ("decant-bench-render-" + std::to_string(::getpid()));
    fs::create_directories(d);
    write_png(d / "background.png", 1080, 1920, [](int x, int y) {
      return 0xFF000000u | (static_cast<std::uint32_t>(40 + y / 24) << 16) |
             (static_cast<std::uint32_t>(60 + x / 30) << 8) | 120u;
    });
    write_png(d / "mask.png", 140, 420,
              [](int x, int y) { return inside_bottle(x, y, 6) ? 0xFFFFFFFFu : 0u; });
    write_png(d / "skin.png", 140, 420, [](int x, int y) {
      return inside_bottle(x, y, 0) && !inside_bottle(x, y, 6) ? 0xE0F0F8FFu
             : inside_bottle(x, y, 0)                          ? 0x20FFFFFFu
                                                               : 0u;
    });
    std::ofstream(d / "manifest.json") << R"({"sprites": {
      "background_0": {"file": "background.png", "pixels_per_unit": 100},
      "bottle_mask_0": {"file": "mask.png", "pixels_per_unit": 100},
      "bottle_skin_0": {"file": "skin.png", "pixels_per_unit": 100}}})";
    return d;
  }();
  return dir;
}

engine::MaterialProperty color_prop(const char* name, engine::Color c) {
  engine::MaterialProperty p;
  p.name = name;
  p.is_color = true;
  p.color = c;
  return p;
}

engine::MaterialProperty float_prop(const char* name, float v) {
  engine::MaterialProperty p;
  p.name = name;
  p.value = v;
  return p;
}

// The gameplay board: a background, two rows of seven bottles (liquid under skin), one
// bottle tilted mid-pour with its stream, and a few interface labels.
engine::DrawList gameplay_list() {
  engine::DrawList list;
  list.screen_width = 1080;
  list.screen_height = 1920;
  list.camera_half_height = 9.6f;
  list.camera_viewport = {0, 0, 1080, 1920};
  engine::WorldItem bg;
  bg.sprite = "background_0";
  bg.order = -10;
  bg.color = engine::Color::white();
  list.world.push_back(bg);
  const engine::Color palette[6] = {{0.9f, 0.2f, 0.2f, 1}, {0.2f, 0.8f, 0.3f, 1},
                                    {0.2f, 0.4f, 0.9f, 1}, {0.95f, 0.85f, 0.2f, 1},
                                    {0.7f, 0.3f, 0.8f, 1}, {0.95f, 0.55f, 0.15f, 1}};
  for (int i = 0; i < 14; ++i) {
    const engine::Vec2 pos{-4.2f + 1.4f * (i % 7), i < 7 ? 2.5f : -2.8f};
    const float rotation = i == 3 ? -55.0f : 0.0f;
    engine::WorldItem liquid;
    liquid.sprite = "bottle_mask_0";
    liquid.shader = render::kLiquidShader;
    liquid.order = i == 3 ? 3 : 1;
    liquid.transform = engine::Mat2D::trs(pos, rotation, {1, 1});
    liquid.color = engine::Color::white();
    liquid.first_property = static_cast<std::uint32_t>(list.properties.size());
    const char* names[4] = {"_C1", "_C2", "_C3", "_C4"};
    for (int k = 0; k < 4; ++k)
      list.properties.push_back(color_prop(names[k], palette[(i + k) % 6]));
    list.properties.push_back(float_prop("_fillamount", i == 3 ? 0.45f : 0.25f * (1 + i % 4)));
    list.properties.push_back(float_prop("_Size", i == 3 ? 1.4f : 1.0f));
    liquid.property_count = 6;
    list.world.push_back(liquid);
    engine::WorldItem skin = liquid;
    skin.sprite = "bottle_skin_0";
    skin.shader.clear();
    skin.property_count = 0;
    skin.order = liquid.order + 1;
    list.world.push_back(skin);
  }
  engine::WorldItem stream;
  stream.kind = engine::WorldItem::Kind::line;
  stream.order = 10;
  stream.first_point = 0;
  stream.point_count = 2;
  stream.start_width = 0.15f;
  stream.end_width = 0.35f;
  stream.color = stream.end_color = palette[3];
  list.points = {engine::Vec3{0.1f, 3.5f, 0}, engine::Vec3{0.1f, -14.5f, 0}};
  list.world.push_back(stream);
  std::stable_sort(list.world.begin(), list.world.end(),
                   [](const auto& a, const auto& b) { return a.order < b.order; });
  for (int i = 0; i < 3; ++i) {
    engine::UiItem label;
    label.kind = engine::UiItem::Kind::text;
    label.rect = {0, 60.0f + 90 * i, 1080, 80};
    label.font_size = 56;
    label.first_run = static_cast<std::uint32_t>(list.runs.size());
    label.run_count = 1;
    list.runs.push_back({i == 0   ? "Level 12"
                         : i == 1 ? "Hints 3"
                                  : "設定",
                         engine::Color::white()});
    list.ui.push_back(label);
  }
  return list;
}

long resident_kib() {
  std::ifstream status("/proc/self/status");
  std::string key;
  while (status >> key) {
    if (key == "VmRSS:") {
      long kib = 0;
      status >> kib;
      return kib;
    }
    status.ignore(1 << 12, '\n');
  }
  return 0;
}

void BM_GameplayFrame1080x1920(benchmark::State& state) {
  const auto list = gameplay_list();
  render::SoftwareCanvas canvas(1080, 1920, art_dir());
  canvas.draw(list);  // art loaded outside the timing
  for (auto _ : state) {
    canvas.draw(list);
    benchmark::DoNotOptimize(canvas.pixel(540, 960));
  }
  state.counters["target_ms"] = 8;
  state.counters["resident_MB"] = static_cast<double>(resident_kib()) / 1024.0;
}
BENCHMARK(BM_GameplayFrame1080x1920)->Unit(benchmark::kMillisecond);

// From nothing loaded to the first drawn gameplay frame: canvas, fonts, art, draw.
void BM_StartupToFirstFrame(benchmark::State& state) {
  const auto list = gameplay_list();
  for (auto _ : state) {
    render::SoftwareCanvas canvas(1080, 1920, art_dir());
    canvas.draw(list);
    benchmark::DoNotOptimize(canvas.pixel(540, 960));
  }
  state.counters["target_ms"] = 300;
}
BENCHMARK(BM_StartupToFirstFrame)->Unit(benchmark::kMillisecond)->Iterations(10);

#ifdef DECANT_BENCH_GAME
// The same figures on the real game: the shipped art and the gameplay screen of a level
// with 14 bottles, one of them tilted in mid-pour and a confetti burst running.
const fs::path kGameData = DECANT_DATA_DIR;
constexpr int kFourteenBottleLevel = 741;

struct RealGame {
  fs::path data = fs::temp_directory_path() / ("decant-bench-game-" + std::to_string(::getpid()));
  // Removes the folder after the game, declared below and so gone first: the game
  // saves its preferences as it goes down.
  std::unique_ptr<const fs::path, void (*)(const fs::path*)> remove_data{
      &data, [](const fs::path* path) {
        std::error_code ignored;
        fs::remove_all(*path, ignored);
      }};
  host::GameHost host;
  bool ok = false;

  explicit RealGame(bool load_first_screen = true) {
    host::HostOptions options;
    options.data_dir = data;
    options.game_data_dir = kGameData;
    options.headless = true;
    options.seed = 5;
    options.load_first_screen = load_first_screen;
    ok = host.start(options);
    if (!ok)
      std::fprintf(stderr, "bench_render: the game did not start: %s\n", host.error().c_str());
  }
  bool script(const std::string& text) {
    std::ostringstream out, err;
    driver::Driver driver(host, out, err);
    const bool done = driver.run_script(text) == driver::kScriptOk;
    if (!done) std::fprintf(stderr, "bench_render: %s", err.str().c_str());
    return done;
  }
  int bottles() {
    int n = 0;
    host.runtime().for_each_object([&](engine::Object& o) {
      if (o.active_in_hierarchy() && o.get_component("Bottlecontroller")) ++n;
    });
    return n;
  }
};

void BM_RealGameplayFrame14Bottles(benchmark::State& state) {
  RealGame game;
  if (!game.ok || !game.script("pref levelvalue1 " + std::to_string(kFourteenBottleLevel) +
                               "\nscreen GamePlay\nwait 1\n")) {
    state.SkipWithError("no gameplay screen");
    return;
  }
  engine::Runtime& rt = game.host.runtime();
  if (engine::Object* help = rt.find("Canvas/HowToPlay")) help->set_active(false);
  // A pour in progress: lift the first bottle, pour it into the last empty one.
  game.script("tap Board/Grid0/Slot0/Bottle\nframes 2\ntap Board/Grid1/Slot6/Bottle\nwait 0.6\n");
  render::ConfettiBursts confetti;
  render::SoftwareCanvas canvas(1080, 1920, kGameData / "art");
  canvas.draw(rt.draw_list(), confetti, rt.time().time);  // art loaded outside the timing
  const bool with_step = state.range(0) != 0;
  for (auto _ : state) {
    if (with_step) {
      rt.step();
      confetti.observe(rt.draw_list(), rt.time().time);
    }
    canvas.draw(rt.draw_list(), confetti, rt.time().time);
    benchmark::DoNotOptimize(canvas.pixel(540, 960));
  }
  state.counters["bottles"] = game.bottles();
  state.counters["target_ms"] = 8;
  state.counters["resident_MB"] = static_cast<double>(resident_kib()) / 1024.0;
}
// 0: drawing only; 1: the game's frame and the drawing.
BENCHMARK(BM_RealGameplayFrame14Bottles)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// From nothing to the first drawn frame of the real game: start-up (settings, store,
// embedded backend, components), the main menu, the canvas with its art and fonts.
void BM_RealStartupToFirstFrame(benchmark::State& state) {
  for (auto _ : state) {
    RealGame game(false);
    if (!game.ok) {
      state.SkipWithError("the game did not start");
      return;
    }
    engine::Runtime& rt = game.host.runtime();
    (void)rt.load_screen_now(0);
    rt.step();
    render::SoftwareCanvas canvas(1080, 1920, kGameData / "art");
    canvas.draw(rt.draw_list());
    benchmark::DoNotOptimize(canvas.pixel(540, 960));
  }
  state.counters["target_ms"] = 300;
}
BENCHMARK(BM_RealStartupToFirstFrame)->Unit(benchmark::kMillisecond)->Iterations(5);
#endif

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::printf("resident memory after drawing: %.1f MB (target 80 MB)\n", resident_kib() / 1024.0);
  std::error_code ec;
  fs::remove_all(art_dir(), ec);
  return 0;
}
