// The level-selection shape: a scroll view holding 1,000 level buttons (an
// image and a text label each) in a grid. Measures the frame that builds the
// screen (from the screen file, or from copies of a template as the game does)
// and the steady frame after it, when nothing moves.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>

#include "engine/engine.h"

namespace {

using nlohmann::json;

json level_button(int number) {
  return {{"name", "Level" + std::to_string(number)},
          {"rect", {{"size", {200, 200}}}},
          {"components",
           {{{"type", "Image"}, {"fields", {{"sprite", "level_open"}}}}, {{"type", "Button"}}}},
          {"children",
           {{{"name", "Label"},
             {"rect", {{"anchor_min", {0, 0}}, {"anchor_max", {1, 1}}, {"size", {0, 0}}}},
             {"components",
              {{{"type", "Text"},
                {"fields", {{"text", std::to_string(number)}, {"font_size", 64}}}}}}}}}};
}

json level_select_screen(int buttons) {
  json cells = json::array();
  for (int i = 0; i < buttons; ++i) cells.push_back(level_button(i + 1));
  json content = {
      {"name", "Content"},
      {"rect",
       {{"anchor_min", {0, 1}}, {"anchor_max", {1, 1}}, {"pivot", {0.5, 1}}, {"size", {0, 0}}}},
      {"components",
       {{{"type", "GridLayoutGroup"},
         {"fields",
          {{"cell_size", {200, 200}},
           {"spacing", {40, 40}},
           {"padding_top", 40},
           {"padding_left", 60},
           {"constraint", 1},
           {"constraint_count", 4},
           {"fit_content", true}}}}}},
      {"children", cells}};
  json scroll = {{"name", "Scroll"},
                 {"rect", {{"size", {1000, 1600}}}},
                 {"components",
                  {{{"type", "Image"}, {"fields", {{"sprite", "panel"}}}},
                   {{"type", "ScrollRect"}, {"fields", {{"content", "Canvas/Scroll/Content"}}}}}},
                 {"children", {content}}};
  json canvas = {
      {"name", "Canvas"}, {"components", {{{"type", "Canvas"}}}}, {"children", {scroll}}};
  json camera = {
      {"name", "Main Camera"}, {"position", {0, 0, -10}}, {"components", {{{"type", "Camera"}}}}};
  return {{"name", "LevelSelectionBench"}, {"objects", {camera, canvas}}};
}

void BM_LevelSelectBuild(benchmark::State& state) {
  engine::Runtime rt;
  const json screen = level_select_screen(1000);
  for (auto _ : state) {
    if (!rt.load_screen_json(screen, "bench")) state.SkipWithError("screen did not load");
    rt.step();
    benchmark::DoNotOptimize(rt.draw_list().ui.size());
  }
}
BENCHMARK(BM_LevelSelectBuild)->Unit(benchmark::kMillisecond);

void BM_LevelSelectFrame(benchmark::State& state) {
  engine::Runtime rt;
  if (!rt.load_screen_json(level_select_screen(1000), "bench")) {
    state.SkipWithError("screen did not load");
    return;
  }
  rt.step_frames(5);
  for (auto _ : state) {
    rt.step();
    benchmark::DoNotOptimize(rt.draw_list().ui.size());
  }
  state.counters["ui_items"] = static_cast<double>(rt.draw_list().ui.size());
}
BENCHMARK(BM_LevelSelectFrame)->Unit(benchmark::kMicrosecond);

// As the game builds it: the screen holds the empty grid and 1,000 copies of
// a button template are made in code, then the screen is left.
void BM_LevelSelectCopies(benchmark::State& state) {
  namespace fs = std::filesystem;
  const fs::path dir = fs::temp_directory_path() / "decant_bench_engine";
  fs::create_directories(dir / "templates");
  std::ofstream(dir / "templates" / "LevelButton.json") << level_button(0).dump();
  engine::RuntimeConfig config;
  config.data_dir = dir.string();
  engine::Runtime rt(config);
  const json screen = level_select_screen(0);
  for (auto _ : state) {
    if (!rt.load_screen_json(screen, "bench")) state.SkipWithError("screen did not load");
    engine::Object* content = rt.find("Canvas/Scroll/Content");
    for (int i = 0; i < 1000; ++i) rt.instantiate(engine::TemplateRef{"LevelButton"}, content);
    rt.step();
    benchmark::DoNotOptimize(rt.draw_list().ui.size());
  }
  fs::remove_all(dir);
}
BENCHMARK(BM_LevelSelectCopies)->Unit(benchmark::kMillisecond);

}  // namespace
