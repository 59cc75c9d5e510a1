// The decant program: the game in a window, or headless under a script.
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <iterator>
#include <sstream>
#include <string>
#include <string_view>

#include "driver/autoplay.h"
#include "driver/driver.h"
#include "driver/explore.h"
#include "engine/platform/atomic_file.h"
#include "host/game_host.h"
#include "shared/attribution/attribution_client.h"

#ifdef DECANT_HAS_DESKTOP
#include "desktop/desktop.h"
#endif

namespace {

// Printed as it stands by --help. The defaults and limits quoted here are set elsewhere, such as
// 60 frames in Options and seed 1 in run_explore(), so change both places together.
constexpr const char* kUsage = R"(Usage: decant [OPTIONS]
       decant --headless [OPTIONS] --script FILE
       decant --headless [OPTIONS] --screenshot FILE.png [--screen NAME]
       decant --headless [OPTIONS] --autoplay N
       decant --headless --explore FRAMES [--seed S] [--data-dir DIR]

Plays Decant in a window on this desktop, or runs it without a window.

Options:
  --data-dir DIR       the player's files (default $XDG_DATA_HOME/decant,
                       that is ~/.local/share/decant)
  --game-data DIR      the game's authored data (default: the installed data beside
                       the program, else the data folder of the build)
  --config FILE        the settings file (default DIR/settings.json when present,
                       otherwise the defaults shipped in the game's data)
  --backend URL        play against a decant-backend server instead of the
                       embedded backend
  --proxy              (headless, with --backend) talk to the server through a proxy
                       of the driver's own, which the script's proxy commands make
                       lose, hold back or repeat requests
  --seed N             seed the game's chance (titles, offers, wheel)
  --size WxH           (headless) the screen in pixels (default 1080x1920), for
                       phones, tablets and landscape screens
  --verbose            also write the diagnostics log to standard error
  --headless           run without a window
  --script FILE        (headless) run the commands of FILE; '-' reads standard input
  --screenshot FILE    (headless) draw one frame of the first screen to a PNG
  --screen NAME        (headless, with --screenshot) the screen to draw
  --frames N           (headless, with --screenshot) frames to run first (default 60)
  --autoplay N         (headless) play N levels from the player's level on through
                       the real screens; status 0 only when every one completed
  --explore FRAMES     (headless) play FRAMES frames as a restless player, checking
                       the game's invariants after every frame; a broken one is
                       written as a shrunk script that reproduces it. --seed picks
                       the run (default 1); --data-dir is the explorer's own folder
                       (default: a new temporary one), never a player's
  --help               show this help
  --version            show the version

Script commands (one a line, '#' starts a comment):
  screen NAME|INDEX   frames N   wait SECONDS   tap PATH   tap-at X Y
  pref KEY INT   pref-str KEY TEXT   pref-del KEY   clock ISO-8601|+S
  ads fill|nofill|early-close   net up|down   dump [PATH]
  expect PATH FIELD VALUE   log   expect-log TEXT   screenshot FILE.png
  background   foreground
  invariants   proxy drop-reply|delay|duplicate|pass PATH [BODY-TEXT]   kill
Exit status: 0 done, 1 an expectation, command or invariant failed, 2 a bad
script line. With --explore: 0 nothing broke, 1 an invariant broke.
)";

// The command line after parsing. For autoplay and explore, -1 means not given; the parser refuses
// values below 1, so a test for > 0 tells whether the option was used. headless here picks the
// mode, while host.headless is set later by run_headless().
struct Options {
  host::HostOptions host;
  bool headless = false;
  std::string script;
  std::string screenshot;
  std::string screen;
  long long frames = 60;
  long long autoplay = -1;
  long long explore = -1;
  bool size_given = false;
  bool proxy = false;
};

// Moves the caller's index onto the value, so the loop in parse_options() steps past it. The next
// argument is taken whatever it looks like, which lets '-' through as a script name. On failure i
// stays on the option, and the message names it.
bool need_value(int argc, char** argv, int& i, std::string& out) {
  if (i + 1 >= argc) {
    std::fprintf(stderr, "decant: %s needs a value (see --help)\n", argv[i]);
    return false;
  }
  out = argv[++i];
  return true;
}

// Accepts the text when the whole of it is a decimal number: "12" passes, while "12px", "+5", " 7"
// and the empty string fail. A minus sign is accepted, so callers check the range themselves.
// After a failure out may still have changed, as "12px" stores 12, so use it just when this
// returns true.
bool parse_number(const std::string& text, long long& out) {
  auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
  return ec == std::errc() && ptr == text.data() + text.size();
}

// 0: go on; otherwise the exit status.
int parse_options(int argc, char** argv, Options& o) {
  // Arguments are handled from left to right and the first bad one ends the parse. Rules about
  // combinations wait until after the loop, so the order of the options does not matter.
  for (int i = 1; i < argc; ++i) {
    std::string_view arg = argv[i];
    std::string value;
    if (arg == "--help" || arg == "-h") {
      std::fputs(kUsage, stdout);
      // Negative means finished with success; main() turns it into exit status 0. Arguments after
      // --help or --version are not looked at.
      return -1;
    } else if (arg == "--version") {
      std::puts("decant 0.1.0");
      return -1;
    } else if (arg == "--headless") {
      o.headless = true;
    } else if (arg == "--verbose") {
      o.host.verbose = true;
    } else if (arg == "--data-dir") {
      if (!need_value(argc, argv, i, value)) return 2;
      o.host.data_dir = value;
    } else if (arg == "--game-data") {
      if (!need_value(argc, argv, i, value)) return 2;
      o.host.game_data_dir = value;
    } else if (arg == "--config") {
      if (!need_value(argc, argv, i, value)) return 2;
      o.host.config = value;
    } else if (arg == "--backend") {
      if (!need_value(argc, argv, i, value)) return 2;
      o.host.backend_url = value;
    } else if (arg == "--proxy") {
      o.proxy = true;
    } else if (arg == "--seed") {
      long long seed = 0;
      if (!need_value(argc, argv, i, value)) return 2;
      // The number is read as signed, so a negative seed is caught here rather than wrapping to a
      // huge unsigned one in the cast below.
      if (!parse_number(value, seed) || seed < 0) {
        std::fprintf(stderr, "decant: --seed needs a whole number, got '%s'\n", value.c_str());
        return 2;
      }
      o.host.seed = static_cast<std::uint64_t>(seed);
    } else if (arg == "--size") {
      if (!need_value(argc, argv, i, value)) return 2;
      long long w = 0, h = 0;
      const auto x = value.find_first_of("xX");
      // "1080x1920" splits at index 4 into 1080 and 1920. "1080x1920x2" is refused, because the
      // second part "1920x2" does not parse as a whole. The missing separator is tested first, as
      // x + 1 would otherwise wrap to 0. The upper bound also keeps the casts to int below exact.
      if (x == std::string::npos || !parse_number(value.substr(0, x), w) ||
          !parse_number(value.substr(x + 1), h) || w < 16 || h < 16 || w > 8192 || h > 8192) {
        std::fprintf(stderr,
                     "decant: --size needs WIDTHxHEIGHT in pixels, 16 to 8192 each, got '%s'\n",
                     value.c_str());
        return 2;
      }
      o.host.screen_width = static_cast<int>(w);
      o.host.screen_height = static_cast<int>(h);
      // Remembered apart from the numbers so that the check after the loop can refuse --size in a
      // windowed run.
      o.size_given = true;
    } else if (arg == "--script") {
      if (!need_value(argc, argv, i, o.script)) return 2;
    } else if (arg == "--screenshot") {
      if (!need_value(argc, argv, i, o.screenshot)) return 2;
    } else if (arg == "--screen") {
      if (!need_value(argc, argv, i, o.screen)) return 2;
    } else if (arg == "--frames") {
      if (!need_value(argc, argv, i, value)) return 2;
      // Zero is allowed: the screenshot script then asks for "frames 0" before it draws.
      if (!parse_number(value, o.frames) || o.frames < 0) {
        std::fprintf(stderr, "decant: --frames needs a whole number, got '%s'\n", value.c_str());
        return 2;
      }
    } else if (arg == "--autoplay") {
      if (!need_value(argc, argv, i, value)) return 2;
      // The limit of 1000 also lets run_headless() narrow the count to int without loss.
      if (!parse_number(value, o.autoplay) || o.autoplay < 1 || o.autoplay > 1000) {
        std::fprintf(stderr,
                     "decant: --autoplay needs a number of levels from 1 to 1000, got '%s'\n",
                     value.c_str());
        return 2;
      }
    } else if (arg == "--explore") {
      if (!need_value(argc, argv, i, value)) return 2;
      if (!parse_number(value, o.explore) || o.explore < 1 || o.explore > 1'000'000'000) {
        std::fprintf(stderr, "decant: --explore needs a number of frames, got '%s'\n",
                     value.c_str());
        return 2;
      }
    } else {
      std::fprintf(stderr, "decant: unknown option '%s' (see --help)\n", argv[i]);
      return 2;
    }
  }
  // From here on the options are checked against each other. The mode checks run first, so the
  // later ones can take for granted that autoplay and explore come with --headless.
  const bool autoplay = o.autoplay > 0;
  const bool explore = o.explore > 0;
  if (!o.headless &&
      (!o.script.empty() || !o.screenshot.empty() || autoplay || explore || o.size_given)) {
    std::fputs("decant: --script, --screenshot, --autoplay, --explore and --size need --headless\n",
               stderr);
    return 2;
  }
  // The proxy stands in front of a server, so it needs the address of one; the embedded backend
  // gives it nothing to forward to.
  if (o.proxy && (!o.headless || o.host.backend_url.empty() || explore)) {
    std::fputs("decant: --proxy needs --headless and --backend URL (the explorer makes its own)\n",
               stderr);
    return 2;
  }
  // A headless run has no window to play in, so it must be told what to do; one of the four jobs
  // is required.
  if (o.headless && o.script.empty() && o.screenshot.empty() && !autoplay && !explore) {
    std::fputs(
        "decant: --headless needs --script FILE, --screenshot FILE, --autoplay N or --explore "
        "FRAMES (see --help)\n",
        stderr);
    return 2;
  }
  if (explore && (autoplay || !o.script.empty() || !o.screenshot.empty())) {
    std::fputs(
        "decant: --explore plays on its own; leave out --script, --screenshot and --autoplay\n",
        stderr);
    return 2;
  }
  if (autoplay && (!o.script.empty() || !o.screenshot.empty())) {
    std::fputs("decant: --autoplay plays on its own; leave out --script and --screenshot\n",
               stderr);
    return 2;
  }
  return 0;
}

// Reads the whole script into text. Standard input is read to its end and counts as success even
// when empty; a file that cannot be read returns false and leaves text as it was.
bool read_script(const std::string& name, std::string& text) {
  if (name == "-") {
    text.assign(std::istreambuf_iterator<char>(std::cin), {});
    return true;
  }
  auto whole = engine::read_whole_file(name);
  if (!whole) return false;
  text = std::move(*whole);
  return true;
}

// The explorer's folder: the one given, or a new one in the temporary folder, so a
// run never touches the player's own files.
int run_explore(Options& o) {
  driver::ExploreOptions explore;
  explore.frames = o.explore;
  // With no --seed the explorer uses 1, so two plain runs start from the same seed, unlike a
  // normal game, which draws one from the device.
  explore.seed = o.host.seed.value_or(1);
  // A copy, so the folder chosen below does not leak back into the caller's options.
  explore.host = o.host;
  if (explore.host.data_dir.empty()) {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "decant-explore-XXXXXX").string();
    // mkdtemp creates the folder and replaces the six X's in place, which is why it gets the
    // string's own buffer. Afterwards pattern holds the real path.
    if (!::mkdtemp(pattern.data())) {
      std::fprintf(stderr, "decant: cannot make a folder for the explorer in %s\n",
                   std::filesystem::temp_directory_path().string().c_str());
      return 1;
    }
    explore.host.data_dir = pattern;
    // A folder of its own goes when nothing broke; otherwise it holds the reproducing script.
    const int verdict = driver::run_explore(explore, std::cout, std::cerr);
    // A failed clean-up is ignored so that it cannot change the verdict.
    std::error_code ignored;
    if (verdict == 0) std::filesystem::remove_all(explore.host.data_dir, ignored);
    return verdict;
  }
  return driver::run_explore(explore, std::cout, std::cerr);
}

// Runs one of the four headless jobs and returns the exit status. The explorer branches off first
// because it makes its own game; the others share the game started here. A script that cannot be
// read or parsed ends the run before the proxy or the game exists.
int run_headless(Options& o) {
  if (o.explore > 0) return run_explore(o);
  std::string script;
  if (!o.script.empty() && !read_script(o.script, script)) {
    std::fprintf(stderr, "decant: cannot read the script '%s'\n", o.script.c_str());
    return 2;
  }
  // A bad script is refused before the game starts, so nothing of it runs.
  driver::Script parsed;
  driver::ParseError bad;
  // The parsed form is used just for this check, since run_script() below is given the text again.
  // For --screenshot and --autoplay the script is still empty at this point.
  if (!driver::parse_script(script, parsed, bad)) {
    std::fprintf(stderr, "line %d: %s\n", bad.line, bad.message.c_str());
    return driver::kScriptInvalid;
  }
  o.host.headless = true;
  // Declared before the game so that it is destroyed after it: the game's backend client has the
  // proxy's address and may use it until the game is gone.
  std::unique_ptr<driver::LossyProxy> proxy;
  if (o.proxy) {
    std::string error;
    proxy = driver::LossyProxy::start(o.host.backend_url, error);
    if (!proxy) {
      std::fprintf(stderr, "decant: %s\n", error.c_str());
      return 1;
    }
    // Must happen before the game starts, since start() copies the options and builds the backend
    // client from this address.
    o.host.backend_url = proxy->url();
  }
  host::GameHost game;
  if (!game.start(o.host)) {
    std::fprintf(stderr, "decant: %s\n", game.error().c_str());
    return 1;
  }
  // Autoplay drives the game by itself and needs no Driver.
  if (o.autoplay > 0)
    return driver::run_autoplay(game, static_cast<int>(o.autoplay), std::cout, std::cerr);
  driver::Driver driver(game, std::cout, std::cerr);
  // Null without --proxy. The driver gets a plain pointer, and the proxy stays owned by this
  // function.
  driver.use_proxy(proxy.get());
  if (!o.script.empty()) return driver.run_script(script);
  // A screenshot is run as a small script. With --screen Home and --screenshot a.png the text is:
  // screen "Home", then frames 60, then screenshot "a.png", one command a line. The names are
  // quoted so that spaces in them stay part of the name.
  std::string text;
  if (!o.screen.empty()) text += "screen \"" + o.screen + "\"\n";
  text += "frames " + std::to_string(o.frames) + "\nscreenshot \"" + o.screenshot + "\"\n";
  return driver.run_script(text);
}

}  // namespace

// Parses the options, then plays headless or in a window. In the window the game is started
// without its first screen, which the start callback loads once run_desktop() calls it.
int main(int argc, char** argv) {
  Options options;
  // Zero goes on, -1 from --help or --version exits with 0, and a usage error exits with its own
  // status, 2.
  if (int status = parse_options(argc, argv, options); status != 0) return status < 0 ? 0 : status;
  // Set before the two modes part, so headless runs follow the locale of the environment too; a
  // script that expects certain texts depends on it.
  options.host.device_languages = host::locale_languages_from_environment();
  if (options.headless) return run_headless(options);
#ifdef DECANT_HAS_DESKTOP
  // Checked before the GameHost is made, so a refusal here creates no data folder and no log.
  if (!desktop::display_available()) {
    std::fputs("decant: no display to open a window on; run it with --headless (see --help)\n",
               stderr);
    return 1;
  }
  host::GameHost game;
  // Must be set before start(), which copies the options.
  options.host.load_first_screen = false;
  if (!game.start(options.host)) {
    std::fprintf(stderr, "decant: %s\n", game.error().c_str());
    return 1;
  }
  desktop::DesktopOptions window;
  // The window borrows the runtime; game is declared earlier in this function and so outlives the
  // call to run_desktop().
  window.runtime = &game.runtime();
  window.art_dir = game.options().game_data_dir / "art";
  window.audio_dir = game.options().game_data_dir / "audio";
  // The start callback returns nothing, so a load error is kept here for after_frame and for the
  // check after the window closes. The callbacks capture it by reference, so it has to stay alive
  // until run_desktop() returns.
  std::string first_screen_error;
  window.start = [&](engine::Runtime& runtime) {
    if (engine::Status loaded = runtime.load_screen_now(0); !loaded)
      first_screen_error = loaded.error();
  };
  // Reports false after a frame once the first screen has failed to load, and true otherwise.
  window.after_frame = [&](engine::Runtime&, long long) { return first_screen_error.empty(); };
  window.paused = [](bool paused) { decant::attribution::notify_app_paused(paused); };
  const int status = desktop::run_desktop(window);
  // A first screen that failed to load decides the exit status, whatever the window itself
  // returned.
  if (!first_screen_error.empty()) {
    std::fprintf(stderr, "decant: %s\n", first_screen_error.c_str());
    return 1;
  }
  return status;
#else
  // A build without the desktop part still parses every option and runs headless; just the
  // windowed mode ends here.
  std::fputs("decant: this build has no window; run it with --headless (see --help)\n", stderr);
  return 1;
#endif
}
