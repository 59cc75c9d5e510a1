// The desktop frame loop. Input is converted from window points to the game's screen
// pixels through the same letterbox the renderer draws with, so a click lands on what
// is drawn under it at any window size or pixel density.
#include "desktop/desktop.h"

#include <cstring>

#include <SDL.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>

#include "desktop/device_feel.h"
#include "desktop/mixer_audio.h"
#include "engine/log.h"
#include "engine/main_thread.h"
#include "engine/platform/platform.h"
#include "engine/runtime.h"
#include "render/renderer.h"
#include "render/screenshot.h"

namespace desktop {

namespace {

constexpr int kScreenWidth = 1080;
constexpr int kScreenHeight = 1920;
// A frame longer than this (a stall, a dragged window) counts as this long, so the game
// never jumps ahead by seconds at once.
constexpr double kLongestFrame = 0.1;
// The frame that ends a sleep is an ordinary one; the rest of the span is slept time.
constexpr double kSleepStep = 1.0 / 60.0;

// Wakes the loop's wait for events when a worker posts a reply to the game, for as
// long as the window runs.
Uint32 g_wake_event = static_cast<Uint32>(-1);
void push_wake_event() {
  SDL_Event e{};
  e.type = g_wake_event;
  SDL_PushEvent(&e);
}
struct SleepWake {
  SleepWake() {
    if (g_wake_event == static_cast<Uint32>(-1)) g_wake_event = SDL_RegisterEvents(1);
    if (g_wake_event != static_cast<Uint32>(-1))
      engine::main_thread::set_wake_hook(push_wake_event);
  }
  ~SleepWake() { engine::main_thread::set_wake_hook(nullptr); }
  SleepWake(const SleepWake&) = delete;
  SleepWake& operator=(const SleepWake&) = delete;
};

// SDL counts subsystem starts, so each session undoes just its own start, and a failed start is
// not undone. In run_desktop it is declared before the window and the devices, which makes it the
// last of them to be destroyed.
struct SdlSession {
  bool ok = false;
  SdlSession() { ok = SDL_InitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS) == 0; }
  ~SdlSession() {
    if (ok) SDL_QuitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS);
  }
};

void say_no_display(const char* why) {
  std::fprintf(stderr,
               "decant: no display to open a window on (%s); run `decant --headless --script FILE` "
               "instead\n",
               why && *why ? why : "unknown reason");
}

// A portrait window of 9:16 that fits the display with room to spare.
void default_size(int& w, int& h) {
  // The preset 1280 x 800 is what remains when neither bounds query fills the rectangle.
  SDL_Rect usable{0, 0, 1280, 800};
  if (SDL_GetDisplayUsableBounds(0, &usable) != 0) SDL_GetDisplayBounds(0, &usable);
  // With 1000 usable rows the height is 850 and the width 478. The 480 to 1920 limit applies
  // before the width check, so a narrow display can still end below 480 points high.
  h = std::clamp(static_cast<int>(usable.h * 0.85), 480, 1920);
  w = h * 9 / 16;
  // On a 400 x 800 display the height 680 gives a width of 382, over the limit of 360, so the
  // window becomes 360 x 640.
  if (w > usable.w * 0.9) {
    w = static_cast<int>(usable.w * 0.9);
    h = w * 16 / 9;
  }
}

class InputMapper {
 public:
  InputMapper(SDL_Window* window, SDL_Renderer* renderer) : window_(window), renderer_(renderer) {}

  void refresh() {
    int out_w = 0, out_h = 0, win_w = 0, win_h = 0;
    SDL_GetRendererOutputSize(renderer_, &out_w, &out_h);
    SDL_GetWindowSize(window_, &win_w, &win_h);
    viewport_ = render::fit_viewport(out_w, out_h, kScreenWidth, kScreenHeight);
    points_to_pixels_x_ = win_w > 0 ? static_cast<float>(out_w) / win_w : 1.0f;
    points_to_pixels_y_ = win_h > 0 ? static_cast<float>(out_h) / win_h : 1.0f;
    win_w_ = win_w;
    win_h_ = win_h;
  }
  const render::Viewport& viewport() const { return viewport_; }
  // Output pixels to the window point.
  float pixels_per_point() const { return points_to_pixels_y_; }

  // Window points (mouse) to screen pixels; nullopt on the letterbox bars.
  std::optional<engine::Vec2> from_points(float x, float y) const {
    return render::output_to_screen(viewport_, {x * points_to_pixels_x_, y * points_to_pixels_y_},
                                    kScreenWidth, kScreenHeight);
  }
  // Touch positions are fractions of the window.
  std::optional<engine::Vec2> from_touch(float fx, float fy) const {
    return from_points(fx * win_w_, fy * win_h_);
  }
  engine::Vec2 clamped_from_touch(float fx, float fy) const {
    return clamped_from_points(fx * win_w_, fy * win_h_);
  }
  // Clamped into the screen, for the end of a drag that left it.
  engine::Vec2 clamped_from_points(float x, float y) const {
    // Undoes the letterbox: take off the bar, then divide by the scale. With an offset of 100 and
    // a scale of 0.5, pixel 700 gives 1200, which is clamped to 1080. The far edge is inclusive,
    // so a result can equal the screen width or height.
    const float px =
        (x * points_to_pixels_x_ - viewport_.offset_x) / std::max(1e-4f, viewport_.scale);
    const float py =
        (y * points_to_pixels_y_ - viewport_.offset_y) / std::max(1e-4f, viewport_.scale);
    return {std::clamp(px, 0.0f, static_cast<float>(kScreenWidth)),
            std::clamp(py, 0.0f, static_cast<float>(kScreenHeight))};
  }

 private:
  SDL_Window* window_;
  SDL_Renderer* renderer_;
  render::Viewport viewport_;
  float points_to_pixels_x_ = 1, points_to_pixels_y_ = 1;
  // Window size in points, kept because touches arrive as fractions: 0.5 of a 540-point window is
  // point 270.
  int win_w_ = 0, win_h_ = 0;
};

}  // namespace

bool display_available() {
  SdlSession sdl;
  if (!sdl.ok || SDL_GetNumVideoDisplays() <= 0) return false;
  // Without a display SDL falls back to drivers that draw nowhere; a window there
  // would run unseen instead of telling the player to use the headless driver.
  const char* driver = SDL_GetCurrentVideoDriver();
  return driver && std::strcmp(driver, "offscreen") != 0 && std::strcmp(driver, "dummy") != 0 &&
         std::strcmp(driver, "evdev") != 0;
}

int run_desktop(const DesktopOptions& options) {
  if (!options.runtime) {
    std::fprintf(stderr, "decant: internal error: the window was started without a game\n");
    return 1;
  }
  engine::Runtime& runtime = *options.runtime;
  SDL_SetHint(SDL_HINT_VIDEO_HIGHDPI_DISABLED, "0");
  SDL_SetHint(SDL_HINT_MOUSE_TOUCH_EVENTS, "0");  // touches arrive as touches only
  SDL_SetHint(SDL_HINT_TOUCH_MOUSE_EVENTS, "0");
  SdlSession sdl;
  if (!sdl.ok) {
    say_no_display(SDL_GetError());
    return 1;
  }
  if (SDL_GetNumVideoDisplays() <= 0) {
    say_no_display("no video display");
    return 1;
  }

  int w = options.window_width, h = options.window_height;
  if (w <= 0 || h <= 0) default_size(w, h);
  std::unique_ptr<SDL_Window, decltype(&SDL_DestroyWindow)> window(
      SDL_CreateWindow(options.title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, w, h,
                       SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI),
      &SDL_DestroyWindow);
  if (!window) {
    say_no_display(SDL_GetError());
    return 1;
  }
  SDL_SetWindowMinimumSize(window.get(), 180, 320);
  Uint32 flags = SDL_RENDERER_ACCELERATED | (options.vsync ? SDL_RENDERER_PRESENTVSYNC : 0);
  SDL_Renderer* sdl_renderer = SDL_CreateRenderer(window.get(), -1, flags);
  if (!sdl_renderer) sdl_renderer = SDL_CreateRenderer(window.get(), -1, SDL_RENDERER_SOFTWARE);
  if (!sdl_renderer) {
    std::fprintf(stderr, "decant: cannot draw into the window: %s\n", SDL_GetError());
    return 1;
  }
  SDL_RendererInfo info{};
  SDL_GetRendererInfo(sdl_renderer, &info);
  const bool paced_by_vsync = (info.flags & SDL_RENDERER_PRESENTVSYNC) != 0;
  engine::log::info(std::string("desktop: drawing with ") + (info.name ? info.name : "?") +
                    (paced_by_vsync ? " (vsync)" : ""));

  // The desktop's devices replace the doubles for the run.
  MixerAudio audio(load_clip_files(
      options.audio_dir.empty() ? std::filesystem::path(DECANT_AUDIO_DIR) : options.audio_dir));
  DesktopVibration vibration;
  DesktopDisplaySleep display;
  const engine::Platform previous = engine::platform();
  engine::set_platform(engine::Platform{previous.clock, previous.device, previous.urls, display,
                                        vibration, audio, previous.http, previous.prefs,
                                        previous.settings});

  {
    render::SpriteCache sprites(options.art_dir.empty() ? render::default_art_dir()
                                                        : options.art_dir);
    render::TextDrawer text;
    render::Renderer drawer(sprites, text);
    InputMapper input(window.get(), sdl_renderer);
    input.refresh();
    render::ConfettiBursts confetti;

    runtime.set_screen_size(kScreenWidth, kScreenHeight);
    runtime.set_show_load_errors(true);
    if (options.start) {
      options.start(runtime);
    } else if (auto status = runtime.load_screen_now(0); !status) {
      engine::log::error("desktop: the first screen did not load: " + status.error());
      runtime.show_error_screen(status.error());
    }

    bool running = true;
    bool mouse_down = false;
    SDL_FingerID finger = 0;
    bool finger_down = false;
    // Drawn again whatever the game says: the window's picture was lost or moved.
    bool redraw = true;
    const auto handle = [&](const SDL_Event& e) {
      switch (e.type) {
        case SDL_QUIT:
          running = false;
          break;
        case SDL_WINDOWEVENT:
          if (e.window.event == SDL_WINDOWEVENT_CLOSE) running = false;
          if (e.window.event == SDL_WINDOWEVENT_SIZE_CHANGED) input.refresh();
          if (e.window.event == SDL_WINDOWEVENT_SIZE_CHANGED ||
              e.window.event == SDL_WINDOWEVENT_EXPOSED ||
              e.window.event == SDL_WINDOWEVENT_RESTORED)
            redraw = true;
          // A hidden or backgrounded game keeps nothing unsaved.
          if (e.window.event == SDL_WINDOWEVENT_FOCUS_LOST) engine::platform().prefs.flush();
          // Minimised and restored is this front end's going to and coming back
          // from the background.
          if (options.paused && e.window.event == SDL_WINDOWEVENT_MINIMIZED) options.paused(true);
          if (options.paused && e.window.event == SDL_WINDOWEVENT_RESTORED) options.paused(false);
          break;
        case SDL_MOUSEBUTTONDOWN:
          if (e.button.button != SDL_BUTTON_LEFT || e.button.which == SDL_TOUCH_MOUSEID) break;
          if (auto p = input.from_points(static_cast<float>(e.button.x),
                                         static_cast<float>(e.button.y))) {
            runtime.input().feed_tap_down(*p);
            mouse_down = true;
          }
          break;
        case SDL_MOUSEBUTTONUP:
          if (e.button.button != SDL_BUTTON_LEFT || e.button.which == SDL_TOUCH_MOUSEID ||
              !mouse_down)
            break;
          runtime.input().feed_tap_up(input.clamped_from_points(static_cast<float>(e.button.x),
                                                                static_cast<float>(e.button.y)));
          mouse_down = false;
          break;
        case SDL_MOUSEMOTION:
          if (mouse_down && e.motion.which != SDL_TOUCH_MOUSEID) {
            runtime.input().feed_pointer_move(input.clamped_from_points(
                static_cast<float>(e.motion.x), static_cast<float>(e.motion.y)));
          }
          break;
        case SDL_MOUSEWHEEL: {
          int mx = 0, my = 0;
          SDL_GetMouseState(&mx, &my);
          if (auto p = input.from_points(static_cast<float>(mx), static_cast<float>(my))) {
            // Wheel towards the player scrolls the content up, as on a phone's drag.
            runtime.input().feed_scroll(*p, {0, -60.0f * static_cast<float>(e.wheel.y)});
          }
          break;
        }
        case SDL_FINGERDOWN:
          if (finger_down) break;  // one finger plays; others are ignored
          if (auto p = input.from_touch(e.tfinger.x, e.tfinger.y)) {
            runtime.input().feed_tap_down(*p);
            finger = e.tfinger.fingerId;
            finger_down = true;
          }
          break;
        case SDL_FINGERMOTION:
          if (finger_down && e.tfinger.fingerId == finger) {
            if (auto p = input.from_touch(e.tfinger.x, e.tfinger.y))
              runtime.input().feed_pointer_move(*p);
          }
          break;
        case SDL_FINGERUP:
          if (finger_down && e.tfinger.fingerId == finger) {
            if (auto p = input.from_touch(e.tfinger.x, e.tfinger.y)) {
              runtime.input().feed_tap_up(*p);
            } else {
              runtime.input().feed_tap_up(input.clamped_from_touch(e.tfinger.x, e.tfinger.y));
            }
            finger_down = false;
          }
          break;
        default:
          break;  // the wake event of a posted reply among them: its frame follows
      }
    };

    // While nothing moves the loop draws nothing and waits for an event, a reply
    // posted to the game (the wake hook pushes an event) or the game's next timer;
    // the span it waited goes to the game apart from the frame (runtime.h).
    SleepWake wake_events;
    long long frame = 0;
    std::uint64_t drawn_version = 0;
    bool asleep = false;
    Uint64 last = SDL_GetPerformanceCounter();
    const double ticks = static_cast<double>(SDL_GetPerformanceFrequency());
    while (running) {
      SDL_Event e;
      if (asleep) {
        // A window driven frame by frame (after_frame) waits at most a frame.
        const double wait = options.after_frame ? std::min(kSleepStep, runtime.next_frame_in())
                                                : runtime.next_frame_in();
        const bool got = std::isinf(wait) ? SDL_WaitEvent(&e) != 0
                                          : SDL_WaitEventTimeout(
                                                &e, static_cast<int>(std::ceil(wait * 1000))) != 0;
        if (got) handle(e);
      }
      while (running && SDL_PollEvent(&e)) handle(e);
      if (!running) break;

      const Uint64 now = SDL_GetPerformanceCounter();
      const double elapsed = static_cast<double>(now - last) / ticks;
      double dt = std::min(kLongestFrame, elapsed);
      if (asleep) {
        runtime.pass_idle_time(std::max(0.0, elapsed - kSleepStep));
        dt = std::min(elapsed, kSleepStep);
      }
      last = now;
      runtime.step(dt);
      confetti.observe(runtime.draw_list(), runtime.time().time);

      const bool front_moves = !confetti.empty() || vibration.shaking();
      const bool draw = redraw || front_moves || runtime.draw_list_version() != drawn_version;
      if (draw) {
        render::FrameOptions frame_options;
        frame_options.viewport = input.viewport();
        frame_options.css_pixel_ratio = input.pixels_per_point();
        frame_options.confetti = &confetti;
        frame_options.time = runtime.time().time;
        const auto shake = vibration.shake(static_cast<float>(dt));
        frame_options.world_offset = {shake.x, shake.y};
        drawer.draw(sdl_renderer, runtime.draw_list(), frame_options);
        SDL_RenderPresent(sdl_renderer);
        drawn_version = runtime.draw_list_version();
        redraw = false;
      }
      if (options.after_frame && !options.after_frame(runtime, frame)) running = false;
      ++frame;
      asleep = !front_moves && runtime.next_frame_in() > 0;
      if (!asleep && (!paced_by_vsync || !draw)) {
        // About 60 frames a second without a presented frame's vsync to pace us.
        const double spent = static_cast<double>(SDL_GetPerformanceCounter() - now) / ticks;
        if (spent < 1.0 / 60.0) SDL_Delay(static_cast<Uint32>((1.0 / 60.0 - spent) * 1000.0));
      }
    }
    drawer.release(sdl_renderer);
  }

  engine::platform().prefs.flush();
  engine::set_platform(previous);
  SDL_DestroyRenderer(sdl_renderer);
  return 0;
}

}  // namespace desktop
