#include "driver/explore.h"

#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <ostream>
#include <random>
#include <sstream>

#include <nlohmann/json.hpp>

#include "backend/service.h"
#include "backend/storage.h"
#include "driver/board_view.h"
#include "driver/driver.h"
#include "driver/lossy_proxy.h"
#include "driver/script.h"
#include "driver/ui_query.h"
#include "engine/button.h"
#include "engine/camera.h"
#include "engine/object.h"
#include "engine/physics2d.h"
#include "puzzle/Bottlecontroller.h"
#include "puzzle/LevelContainer.h"

namespace driver {
namespace {

namespace fs = std::filesystem;

// --- Choosing steps -----------------------------------------------------------------

// The explorer's own chance, apart from the game's: plain 64-bit draws reduced by
// modulo, so a seed picks the same steps with any standard library.
class Chance {
 public:
  explicit Chance(std::uint64_t seed) : engine_(seed ^ 0x9E3779B97F4A7C15ULL) {}
  std::uint64_t below(std::uint64_t n) { return n == 0 ? 0 : engine_() % n; }
  long long between(long long lo, long long hi) {
    return lo + static_cast<long long>(below(static_cast<std::uint64_t>(hi - lo + 1)));
  }
  bool one_in(std::uint64_t n) { return below(n) == 0; }

 private:
  std::mt19937_64 engine_;
};

std::string quoted(const std::string& word) {
  if (word.find_first_of(" \t#") == std::string::npos) return word;
  return "\"" + word + "\"";
}

std::string pixel_text(engine::Vec2 p) {
  char text[64];
  std::snprintf(text, sizeof text, "tap-at %d %d", static_cast<int>(std::lround(p.x)),
                static_cast<int>(std::lround(p.y)));
  return text;
}

class Explorer {
 public:
  Explorer(host::GameHost& host, std::uint64_t seed, bool kills)
      : host_(host), chance_(seed), kills_(kills) {}
  std::vector<std::string> next_step();

 private:
  struct Bottle {
    decant::Bottlecontroller* bottle;
    engine::Vec2 pixel;
  };
  std::string tap_object(const engine::Object& object, engine::Vec2 pixel) const;
  std::vector<std::string> tap_bottle(const std::vector<Bottle>& bottles);
  std::optional<std::size_t> planned_bottle(const std::vector<Bottle>& bottles);
  std::vector<std::string> wait_step();
  std::vector<std::string> clock_step();

  host::GameHost& host_;
  Chance chance_;
  bool kills_;
  // The solver's answer for the last board it saw, so a run of good moves costs one solve.
  std::vector<puzzle::Pour> plan_;
  puzzle::Board planned_for_;
  // What the taps on each control did: whether the screen, or the controls the
  // player could reach and where, were different at the next step.
  struct Effect {
    int changed = 0;
    int unchanged = 0;
  };
  std::map<std::string, Effect> effects_;
  std::string last_tap_;
  std::string last_view_;
};

std::string Explorer::tap_object(const engine::Object& object, engine::Vec2 pixel) const {
  const std::string path = object.path();
  // A path names the first object of that name; a twin, or a name a script cannot
  // hold, is tapped where it is.
  if (host_.runtime().find(path) == &object && path.find('"') == std::string::npos)
    return "tap " + quoted(path) + "  # on " + host_.runtime().screen_name();
  return pixel_text(pixel) + "  # " + path + " on " + host_.runtime().screen_name();
}

std::optional<std::size_t> Explorer::planned_bottle(const std::vector<Bottle>& bottles) {
  const decant::LevelContainer* board = decant::LevelContainer::instance;
  if (!board) return std::nullopt;
  const std::vector<decant::Bottlecontroller*> all = board->bottles_in_board_order();
  decant::Bottlecontroller* lifted = nullptr;
  for (decant::Bottlecontroller* b : all) {
    if (b->is_pouring() || b->incoming_layers() > 0) return std::nullopt;
    if (b->Selected) lifted = b;
  }
  const puzzle::Board now = board_on_screen(all);
  if (!(now == planned_for_) || plan_.empty()) {
    puzzle::SolveOptions options;
    options.shortest_budget = 20'000;
    options.max_states = 100'000;
    const puzzle::SolveResult solved = puzzle::solve(now, options);
    planned_for_ = now;
    plan_ =
        solved.status == puzzle::SolveStatus::kSolved ? solved.moves : std::vector<puzzle::Pour>{};
  }
  if (plan_.empty()) return std::nullopt;
  const puzzle::Pour& move = plan_.front();
  const std::size_t wanted = static_cast<std::size_t>(lifted ? move.target : move.source);
  if (lifted && all[static_cast<std::size_t>(move.source)] != lifted) return std::nullopt;
  if (wanted >= all.size()) return std::nullopt;
  for (std::size_t i = 0; i < bottles.size(); ++i)
    if (bottles[i].bottle == all[wanted]) return i;
  return std::nullopt;
}

std::vector<std::string> Explorer::tap_bottle(const std::vector<Bottle>& bottles) {
  std::optional<std::size_t> pick;
  // Half the taps follow the solver, so levels get finished and what follows a
  // level gets played too.
  if (!chance_.one_in(2)) pick = planned_bottle(bottles);
  if (!pick) pick = chance_.below(bottles.size());
  const Bottle& b = bottles[*pick];
  // The frame after the tap belongs to the step: a lift shows within two frames.
  return {pixel_text(b.pixel) + "  # " + b.bottle->object().path(), "frames 1"};
}

std::vector<std::string> Explorer::wait_step() {
  // Mostly short: a long wait costs thousands of frames that could be steps.
  const std::uint64_t kind = chance_.below(100);
  if (kind < 70) return {"frames " + std::to_string(chance_.between(1, 20))};
  if (kind < 97) return {"wait " + std::to_string(chance_.between(1, 5))};
  return {"wait " + std::to_string(chance_.between(20, 120))};
}

std::vector<std::string> Explorer::clock_step() {
  const std::uint64_t kind = chance_.below(3);
  long long seconds = 0;
  if (kind == 0) seconds = chance_.between(1, 600);
  if (kind == 1) seconds = chance_.between(1, 30) * 3600;
  if (kind == 2) seconds = chance_.between(1, 8) * 86400;
  return {"clock +" + std::to_string(seconds)};
}

std::vector<std::string> Explorer::next_step() {
  engine::Runtime& runtime = host_.runtime();
  const InterfaceHits hits(runtime);
  const std::vector<ReachableButton> buttons = reachable_buttons(runtime, hits);
  std::vector<Bottle> bottles;
  if (const decant::LevelContainer* board = decant::LevelContainer::instance) {
    const engine::Camera* camera = engine::Camera::main();
    for (decant::Bottlecontroller* b : board->bottles_in_board_order()) {
      const std::optional<engine::Vec2> pixel = screen_centre(b->object());
      if (!camera || !pixel || pixel->x < 0 || pixel->y < 0 ||
          pixel->x >= static_cast<float>(runtime.screen_width()) ||
          pixel->y >= static_cast<float>(runtime.screen_height()) || hits.at(*pixel))
        continue;
      engine::Collider2D* area =
          engine::physics2d::overlap_point(runtime, camera->screen_to_world(*pixel).xy());
      if (area && &area->object() == &b->object()) bottles.push_back({b, *pixel});
    }
  }

  // What the player sees, coarsely: the screen and its reachable controls.
  std::string view = runtime.screen_name();
  for (const ReachableButton& b : buttons) {
    char at[48];
    std::snprintf(at, sizeof at, "@%d,%d;", static_cast<int>(b.pixel.x) / 40,
                  static_cast<int>(b.pixel.y) / 40);
    view += b.button->object().path() + at;
  }
  if (!last_tap_.empty()) {
    Effect& e = effects_[last_tap_];
    (view != last_view_ ? e.changed : e.unchanged)++;
    last_tap_.clear();
  }

  // Weights of what a player may do now.
  enum Action { button, bottle, space, wait, background, net, ads, clock, kill, count };
  std::uint64_t weight[count] = {};
  weight[button] = buttons.empty() ? 0 : 60;
  weight[bottle] = bottles.empty() ? 0 : 80;
  weight[space] = 8;
  weight[wait] = 32;
  weight[background] = 4;
  weight[net] = 4;
  weight[ads] = 6;
  weight[clock] = 4;
  // Rare: each one costs a start of the game, and a run should see a few.
  weight[kill] = kills_ ? 1 : 0;
  std::uint64_t total = 0;
  for (std::uint64_t w : weight) total += w;
  std::uint64_t roll = chance_.below(total);
  int action = 0;
  while (roll >= weight[action]) roll -= weight[action++];

  switch (action) {
    case button: {
      // Controls not tried yet come first, then those whose taps changed what the
      // player sees; one that never did (a locked level) is left for the rare tap,
      // so a run gets round the whole game instead of circling on one screen.
      std::vector<std::uint64_t> weights;
      std::uint64_t sum = 0;
      for (const ReachableButton& b : buttons) {
        const Effect& e = effects_[b.button->object().path()];
        const int tries = e.changed + e.unchanged;
        weights.push_back(tries == 0 ? 12 : 1 + static_cast<std::uint64_t>(10 * e.changed / tries));
        sum += weights.back();
      }
      std::uint64_t pick = chance_.below(sum);
      std::size_t i = 0;
      while (pick >= weights[i]) pick -= weights[i++];
      last_tap_ = buttons[i].button->object().path();
      last_view_ = view;
      return {tap_object(buttons[i].button->object(), buttons[i].pixel)};
    }
    case bottle:
      return tap_bottle(bottles);
    case space: {
      const engine::Vec2 p{static_cast<float>(chance_.below(runtime.screen_width())),
                           static_cast<float>(chance_.below(runtime.screen_height()))};
      return {pixel_text(p)};
    }
    case wait:
      return wait_step();
    case background: {
      std::vector<std::string> step = {"background"};
      if (!chance_.one_in(3)) step.push_back("wait " + std::to_string(chance_.between(1, 5)));
      if (!chance_.one_in(3)) step.push_back(clock_step().front());
      step.push_back("foreground");
      return step;
    }
    case net:
      return {chance_.one_in(2) ? "net down" : "net up"};
    case ads: {
      static const char* const words[] = {"ads fill", "ads nofill", "ads early-close"};
      return {words[chance_.below(3)]};
    }
    case kill:
      // A third of the kills leave the preference file damaged, as a broken disk or a
      // half-restored backup does: the next start must lose nothing the backend keeps.
      return {chance_.one_in(3) ? "kill damaged" : "kill"};
    default:
      return clock_step();
  }
}

// --- One run of the game, in a child process ---------------------------------------------

nlohmann::json outcome_json(const RunOutcome& o, bool with_steps) {
  nlohmann::json j;
  j["frames"] = o.frames;
  j["seconds"] = o.seconds;
  if (with_steps) j["steps"] = o.steps;
  if (o.broken) j["broken"] = {{"invariant", o.broken->invariant}, {"detail", o.broken->detail}};
  j["broken_step"] = o.broken_step;
  j["skipped"] = o.skipped;
  j["error"] = o.error;
  j["killed"] = o.killed;
  j["kill_step"] = o.kill_step;
  j["kills"] = o.kills;
  j["proxy"] = {o.lost_replies, o.delayed_replies, o.duplicated_requests};
  return j;
}

RunOutcome outcome_from(const nlohmann::json& j, std::vector<std::string> steps) {
  RunOutcome o;
  o.frames = j.value("frames", 0LL);
  o.seconds = j.value("seconds", 0.0);
  o.steps = j.contains("steps") ? j["steps"].get<std::vector<std::string>>() : std::move(steps);
  if (j.contains("broken")) o.broken = Broken{j["broken"]["invariant"], j["broken"]["detail"]};
  o.broken_step = j.value("broken_step", -1LL);
  if (j.contains("skipped")) o.skipped = j["skipped"].get<std::vector<long long>>();
  o.error = j.value("error", "");
  o.killed = j.value("killed", false);
  o.kill_step = j.value("kill_step", -1LL);
  o.kills = j.value("kills", 0);
  if (j.contains("proxy") && j["proxy"].size() == 3) {
    o.lost_replies = j["proxy"][0];
    o.delayed_replies = j["proxy"][1];
    o.duplicated_requests = j["proxy"][2];
  }
  return o;
}

// --- Where a run starts, and its backend --------------------------------------------

// What the seed picks for a run's start. The backend's part is granted before the game
// starts, as an operator would; the rest are the run's first steps.
struct StartState {
  int backend_level = 1;
  int coins = 0;
  std::vector<std::string> steps;
  // A kill forced once this many frames have run with a board on screen (the next
  // start resumes it); -1: none.
  long long kill_on_board_after = -1;
};

StartState start_state(std::uint64_t seed) {
  Chance chance(seed * 0xD1B54A32D192ED03ULL + 17);
  StartState start;
  // Every tool's unlock and the special level get their share of starts; half the runs
  // start where the explorer still wins levels, so their grants and collects get played.
  const std::uint64_t band = chance.below(6);
  if (band <= 1) start.backend_level = static_cast<int>(chance.between(1, 10));
  if (band == 2) start.backend_level = static_cast<int>(chance.between(11, 40));
  if (band == 3) start.backend_level = static_cast<int>(chance.between(495, 505));
  if (band >= 4) start.backend_level = static_cast<int>(chance.between(41, 3000));
  start.coins = static_cast<int>(chance.below(4) == 0 ? 0 : chance.between(1, 5000));
  if (!chance.one_in(4)) start.steps.push_back("pref GDPR 1");
  start.steps.push_back("pref hintpref " + std::to_string(chance.between(0, 9)));
  start.steps.push_back("pref tubepref " + std::to_string(chance.between(0, 9)));
  auto owned = [&](int count, const char* lock_key, const char* chosen_key) {
    std::string locks = "1";
    std::vector<int> open = {0};
    for (int i = 1; i < count; ++i) {
      const bool mine = chance.one_in(3);
      locks += mine ? '1' : '0';
      if (mine) open.push_back(i);
    }
    start.steps.push_back(std::string("pref-str ") + lock_key + " " + locks);
    start.steps.push_back(std::string("pref ") + chosen_key + " " +
                          std::to_string(open[chance.below(open.size())]));
  };
  owned(11, "bottlelockfile", "bottlevalue");
  owned(8, "bglockfile", "backgroundvalue");
  // A third of the runs start on a board, and a kill leaves it for the next start.
  if (chance.one_in(3)) {
    start.steps.push_back("pref levelvalue1 " + std::to_string(start.backend_level));
    start.steps.push_back("screen GamePlay\nwait 1");
    start.kill_on_board_after = chance.between(120, 900);
  }
  return start;
}

bool uses_server(const ExploreOptions& options) {
  return options.server.value_or(options.seed % 2 == 0);
}

fs::path backend_program(const ExploreOptions& options) {
  if (!options.backend_program.empty()) return options.backend_program;
  std::error_code ec;
  return fs::read_symlink("/proc/self/exe", ec).parent_path() / "decant-backend";
}

// 32 hex digits from the seed: the run's device identifier, so the backend's account
// can be made before the game starts.
std::string device_id_for(std::uint64_t seed) {
  Chance chance(seed * 0x94D049BB133111EBULL + 5);
  static const char* hex = "0123456789abcdef";
  std::string id;
  for (int i = 0; i < 32; ++i) id += hex[chance.below(16)];
  return id;
}

// A decant-backend of the run's own on a free loopback port; stopped with the object.
class ServerProcess {
 public:
  ServerProcess() = default;
  ServerProcess(const ServerProcess&) = delete;
  ServerProcess& operator=(const ServerProcess&) = delete;
  ~ServerProcess() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGTERM);
    int status = 0;
    while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
  }

  // The server's address, or "" with `error` set.
  std::string start(const fs::path& program, const fs::path& database, const fs::path& out,
                    std::string& error) {
    std::fflush(nullptr);
    pid_ = ::fork();
    if (pid_ < 0) {
      error = std::string("cannot fork: ") + std::strerror(errno);
      return {};
    }
    if (pid_ == 0) {
      std::FILE* log = std::freopen(out.c_str(), "w", stderr);
      if (log) ::dup2(::fileno(log), 1);
      const std::string db = "sqlite:" + database.string();
      ::execl(program.c_str(), program.c_str(), "--db", db.c_str(), "--listen", "127.0.0.1:0",
              "--metrics-listen", "off", static_cast<char*>(nullptr));
      std::fprintf(stderr, "cannot run %s: %s\n", program.c_str(), std::strerror(errno));
      ::_exit(127);
    }
    for (int i = 0; i < 200; ++i) {
      std::ifstream in(out);
      const std::string text((std::istreambuf_iterator<char>(in)),
                             std::istreambuf_iterator<char>());
      const std::size_t at = text.find("serving on 127.0.0.1:");
      if (at != std::string::npos) {
        const std::string port =
            text.substr(at + 21, text.find_first_not_of("0123456789", at + 21) - at - 21);
        if (!port.empty()) return "http://127.0.0.1:" + port;
      }
      int status = 0;
      if (::waitpid(pid_, &status, WNOHANG) == pid_) {
        pid_ = -1;
        error = "the backend server did not start: " + text;
        return {};
      }
      ::usleep(50'000);
    }
    error = "the backend server did not say where it serves within 10 seconds";
    return {};
  }

 private:
  pid_t pid_ = -1;
};

// A run's folder, emptied and prepared: the device identifier, the account at its
// starting level and coins on the backend's database, and that backend's server.
struct RunPlace {
  StartState start;
  fs::path database;  // the ledger the invariants read
  // With a server: the player's second device, linked to the same account, whose
  // data folder the odd sessions play on; empty without one.
  fs::path second_device;
  std::string server_url;
  std::unique_ptr<ServerProcess> server;
  std::string error;
};

RunPlace prepare_run(const ExploreOptions& options, const fs::path& dir) {
  RunPlace place;
  if (options.varied_start) place.start = start_state(options.seed);
  std::error_code ec;
  fs::remove_all(dir, ec);
  fs::create_directories(dir, ec);
  const std::string id = device_id_for(options.seed);
  std::ofstream(dir / "device-id", std::ios::binary | std::ios::trunc) << id << "\n";
  const bool server = uses_server(options);
  place.database = dir / (server ? "server.sqlite" : "backend.sqlite");
  {
    auto storage = backend::open_sqlite_storage(place.database.string());
    if (!storage) {
      place.error = storage.error().message;
      return place;
    }
    backend::Service service(std::move(storage.value()), server
                                                             ? backend::ServiceConfig{}
                                                             : backend::ServiceConfig::embedded());
    auto login = service.login(id, true);
    if (!login) {
      place.error = login.error().message;
      return place;
    }
    if (place.start.backend_level > 1)
      service.grant(id, "LV", place.start.backend_level - 1, "explorer start");
    if (place.start.coins > 0) service.grant(id, "CN", place.start.coins, "explorer start");
    if (server) {
      // The second device joins with a code the first one made, as a player does.
      place.second_device = dir / "second-device";
      fs::create_directories(place.second_device, ec);
      const std::string second = device_id_for(~options.seed);
      std::ofstream(place.second_device / "device-id", std::ios::binary | std::ios::trunc)
          << second << "\n";
      auto joining = service.login(second, true);
      auto code = service.make_code(login.value().ticket, backend::code_kind::link);
      auto joined = joining && code ? service.redeem_link(joining.value().ticket, second, code.value())
                                    : backend::Result<backend::Login>(backend::make_error("", ""));
      if (!joined) {
        place.error = "the second device did not join: " + joined.error().message;
        return place;
      }
    }
  }
  if (server) {
    place.server = std::make_unique<ServerProcess>();
    place.server_url = place.server->start(backend_program(options), place.database,
                                           dir / "server.log", place.error);
  }
  return place;
}

bool is_kill(const std::string& step) {
  return step == "kill" || step == "kill damaged";
}

// What one game process of a run is given.
struct Session {
  int index = 0;
  fs::path dir;  // the device's data folder
  // The game starts on a preference file the last kill of this device damaged.
  bool damaged_preferences = false;
  long long frames_left = 0;
  const RunPlace* place = nullptr;
  // Sends the outcome so far to the parent, for a session about to be killed.
  std::function<void(const RunOutcome&)> report;
};

// Runs the game in `dir`: explores for the session's frames when `steps` is null,
// otherwise replays them. A `kill` step reports the outcome so far and kills the process.
RunOutcome run_game(const ExploreOptions& options, const fs::path& dir,
                    const std::vector<std::string>* steps, const Session& session) {
  RunOutcome out;
  host::HostOptions host_options = options.host;
  host_options.data_dir = dir;
  host_options.seed = options.seed + static_cast<std::uint64_t>(session.index);
  host_options.headless = true;
  host_options.load_first_screen = true;
  std::unique_ptr<LossyProxy> proxy;
  if (!session.place->server_url.empty()) {
    std::string error;
    proxy = LossyProxy::start(session.place->server_url, error,
                              options.seed * 1000 + static_cast<std::uint64_t>(session.index));
    if (!proxy) {
      out.error = error;
      return out;
    }
    // Mishaps of a poor mobile network, rare enough that levels still get played.
    proxy->set_chances({0.04, 0.05, 0.04, 300});
    host_options.backend_url = proxy->url();
  }
  host::GameHost game;
  if (!game.start(host_options)) {
    out.error = game.error();
    return out;
  }
  if (options.on_start) options.on_start(game);
  std::ostringstream sink_out, sink_err;
  Driver driver(game, sink_out, sink_err);
  driver.use_proxy(proxy.get());
  if (session.damaged_preferences) driver.expect_damaged_preferences();
  driver.use_ledger(session.place->database);
  const auto began = std::chrono::steady_clock::now();
  auto finish = [&] {
    out.broken = driver.broken();
    out.frames = driver.frames_run();
    out.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
    if (proxy) {
      const LossyProxy::Counts counts = proxy->counts();
      out.lost_replies = counts.dropped;
      out.delayed_replies = counts.delayed;
      out.duplicated_requests = counts.duplicated;
    }
  };
  auto run_step = [&](const std::string& step) {
    Script parsed;
    ParseError bad;
    if (!parse_script(step, parsed, bad)) {
      out.error = "a step does not parse: " + step + " (" + bad.message + ")";
      return false;
    }
    for (const Command& c : parsed.commands) {
      if (c.kind == CommandKind::kill) {
        out.killed = true;
        finish();
        if (session.report) session.report(out);
      }
      if (!driver.run(c)) {
        if (!driver.broken()) out.error = "step '" + step + "' did not run: " + sink_err.str();
        return false;
      }
    }
    return true;
  };
  run_step("invariants");
  if (steps) {
    for (std::size_t i = 0; i < steps->size(); ++i) {
      if (is_kill((*steps)[i])) out.kill_step = static_cast<long long>(i);
      if (run_step((*steps)[i])) continue;
      if (driver.broken()) {
        out.broken_step = static_cast<long long>(i);
        break;
      }
      // A command that fails does so before it touches the game: pass over it.
      out.skipped.push_back(static_cast<long long>(i));
      out.error.clear();
    }
  } else {
    Explorer explorer(game, options.seed + 7919ULL * static_cast<std::uint64_t>(session.index),
                      options.kills);
    auto play = [&](std::string text) {
      out.steps.push_back(text);
      if (is_kill(text)) out.kill_step = static_cast<long long>(out.steps.size()) - 1;
      if (run_step(text)) return true;
      if (driver.broken()) out.broken_step = static_cast<long long>(out.steps.size()) - 1;
      return false;
    };
    // The first frame is drawn before the player can touch anything.
    bool going = play("frames 1");
    if (session.index == 0)
      for (const std::string& step : session.place->start.steps)
        if (going) going = play(step);
    const long long kill_after = session.index == 0 ? session.place->start.kill_on_board_after : -1;
    long long on_board = 0;
    while (going && driver.frames_run() < session.frames_left) {
      if (kill_after >= 0 && decant::LevelContainer::instance) {
        on_board = on_board == 0 ? driver.frames_run() : on_board;
        if (driver.frames_run() - on_board >= kill_after) {
          play("kill");
          break;
        }
      }
      std::string text;
      for (const std::string& line : explorer.next_step())
        text += (text.empty() ? "" : "\n") + line;
      going = play(text);
    }
  }
  finish();
  return out;
}

bool write_all(int fd, const std::string& text) {
  std::size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

// A game run in a child process forked from this one, which has not started a game.
// The child sends its outcome back through a pipe; a child that dies sends nothing:
// that is a crash, itself a broken invariant (a killed session has sent it first).
struct Child {
  pid_t pid = -1;
  int fd = -1;
  std::vector<std::string> steps;
  RunOutcome failed;  // when it could not start
};

// Runs `work` in a child; what it returns goes back through the pipe.
Child start_child(const std::vector<std::string>* steps,
                  const std::function<RunOutcome(int fd)>& work) {
  Child child;
  if (steps) child.steps = *steps;
  int pipe_fds[2];
  if (::pipe(pipe_fds) != 0) {
    child.failed.error = std::string("cannot make a pipe: ") + std::strerror(errno);
    return child;
  }
  std::fflush(nullptr);
  const pid_t pid = ::fork();
  if (pid < 0) {
    child.failed.error = std::string("cannot fork: ") + std::strerror(errno);
    ::close(pipe_fds[0]);
    ::close(pipe_fds[1]);
    return child;
  }
  if (pid == 0) {
    ::close(pipe_fds[0]);
    const RunOutcome outcome = work(pipe_fds[1]);
    write_all(pipe_fds[1], outcome_json(outcome, steps == nullptr).dump());
    ::close(pipe_fds[1]);
    // Nothing of the game needs tidying: the process ends here.
    std::fflush(nullptr);
    ::_exit(0);
  }
  ::close(pipe_fds[1]);
  child.pid = pid;
  child.fd = pipe_fds[0];
  return child;
}

RunOutcome finish_child(Child& child) {
  if (child.pid < 0) return child.failed;
  std::string text;
  char buffer[65536];
  for (;;) {
    const ssize_t n = ::read(child.fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    text.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(child.fd);
  int status = 0;
  while (::waitpid(child.pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (!text.empty()) {
    try {
      return outcome_from(nlohmann::json::parse(text), child.steps);
    } catch (const nlohmann::json::exception&) {
    }
  }
  RunOutcome crashed;
  crashed.steps = child.steps;
  std::string how = WIFSIGNALED(status)
                        ? std::string("signal ") + std::to_string(WTERMSIG(status)) + " (" +
                              strsignal(WTERMSIG(status)) + ")"
                        : "exit status " + std::to_string(WEXITSTATUS(status));
  crashed.broken = Broken{"crash", "the game process ended with " + how};
  // The step is unknown: every step counts.
  crashed.broken_step = static_cast<long long>(child.steps.size()) - 1;
  return crashed;
}

// A whole run in `dir`: its start prepared, then one game process after another, each
// starting where the kill of the one before left the files.
RunOutcome run_sessions(const ExploreOptions& options, const fs::path& dir,
                        const std::vector<std::string>* steps) {
  RunOutcome total;
  RunPlace place = prepare_run(options, dir);
  if (!place.error.empty()) {
    total.error = place.error;
    return total;
  }
  std::size_t offset = 0;  // replays: where this session's steps begin
  // Per device (the first, the second): its last kill damaged its preference file.
  bool damaged[2] = {false, false};
  for (int index = 0;; ++index) {
    std::vector<std::string> slice;
    if (steps) slice.assign(steps->begin() + static_cast<long>(offset), steps->end());
    const int device = place.second_device.empty() ? 0 : index % 2;
    Session session{index, device == 0 ? dir : place.second_device, damaged[device],
                    options.frames - total.frames, &place, {}};
    damaged[device] = false;
    Child child = start_child(steps ? &slice : nullptr, [&](int fd) {
      session.report = [fd, with_steps = steps == nullptr](const RunOutcome& so_far) {
        write_all(fd, outcome_json(so_far, with_steps).dump());
        ::close(fd);
      };
      return run_game(options, session.dir, steps ? &slice : nullptr, session);
    });
    const RunOutcome o = finish_child(child);
    const std::size_t first = steps ? offset : total.steps.size();
    if (!steps) total.steps.insert(total.steps.end(), o.steps.begin(), o.steps.end());
    total.frames += o.frames;
    total.seconds += o.seconds;
    total.lost_replies += o.lost_replies;
    total.delayed_replies += o.delayed_replies;
    total.duplicated_requests += o.duplicated_requests;
    for (long long k : o.skipped) total.skipped.push_back(static_cast<long long>(first) + k);
    if (o.broken) {
      total.broken = o.broken;
      total.broken_step = static_cast<long long>(first) + std::max(0LL, o.broken_step);
      if (!steps && o.steps.empty()) total.broken_step = static_cast<long long>(first) - 1;
      break;
    }
    if (!o.error.empty()) {
      total.error = o.error;
      break;
    }
    if (!o.killed) break;
    ++total.kills;
    const std::vector<std::string>& played = steps ? slice : o.steps;
    if (o.kill_step >= 0 && static_cast<std::size_t>(o.kill_step) < played.size() &&
        played[static_cast<std::size_t>(o.kill_step)] == "kill damaged")
      damaged[device] = true;
    if (steps) {
      offset += static_cast<std::size_t>(o.kill_step) + 1;
      if (offset >= steps->size()) break;
    } else if (total.frames >= options.frames) {
      break;
    }
  }
  if (steps) total.steps = *steps;
  return total;
}

// Replays several candidates side by side, each in its own folder (and its own
// process, which runs the candidate's sessions).
std::vector<RunOutcome> replay_all(const ExploreOptions& options,
                                   const std::vector<std::vector<std::string>>& candidates) {
  std::vector<Child> children;
  for (std::size_t i = 0; i < candidates.size(); ++i) {
    const fs::path dir = options.host.data_dir / ("replay-" + std::to_string(i));
    const std::vector<std::string>* candidate = &candidates[i];
    children.push_back(start_child(candidate, [&options, dir, candidate](int) {
      return run_sessions(options, dir, candidate);
    }));
  }
  std::vector<RunOutcome> outcomes;
  for (Child& child : children) outcomes.push_back(finish_child(child));
  return outcomes;
}

// An error line is its own fault: shrinking must not trade the line that was
// found for another one that a shorter script happens to write.
bool same_fault(const RunOutcome& run, const Broken& wanted) {
  if (!run.broken || run.broken->invariant != wanted.invariant) return false;
  return wanted.invariant != "error-logged" || run.broken->detail == wanted.detail;
}

// Delta debugging over whole steps: drop ever smaller chunks while the same
// invariant still breaks, and cut each failing candidate at the step it broke in.
// Candidates are tried a batch at a time, side by side; the first of a batch that
// still fails wins, so the result does not depend on how fast each one ran.
std::vector<std::string> shrink(const ExploreOptions& options, std::vector<std::string> steps,
                                const Broken& wanted, int& replays, bool& reproduced) {
  auto accept = [&](const RunOutcome& r, std::vector<std::string>& candidate) {
    if (!same_fault(r, wanted)) return false;
    if (r.broken_step >= 0 && static_cast<std::size_t>(r.broken_step) + 1 < candidate.size())
      candidate.resize(static_cast<std::size_t>(r.broken_step) + 1);
    // Steps that could not run did nothing; without them the run is the same.
    for (auto it = r.skipped.rbegin(); it != r.skipped.rend(); ++it)
      if (static_cast<std::size_t>(*it) < candidate.size())
        candidate.erase(candidate.begin() + static_cast<long>(*it));
    return true;
  };
  auto fails = [&](std::vector<std::string>& candidate) {
    ++replays;
    return accept(replay(options, candidate), candidate);
  };
  reproduced = fails(steps);
  if (!reproduced) return steps;
  const std::size_t batch = static_cast<std::size_t>(std::max(1, options.parallel_replays));
  std::size_t n = 2;
  while (steps.size() >= 2 && replays < options.max_replays) {
    const std::size_t chunk = (steps.size() + n - 1) / n;
    std::vector<std::vector<std::string>> candidates;
    for (std::size_t start = 0; start < steps.size(); start += chunk) {
      std::vector<std::string> candidate(steps.begin(), steps.begin() + static_cast<long>(start));
      candidate.insert(candidate.end(),
                       steps.begin() + static_cast<long>(std::min(steps.size(), start + chunk)),
                       steps.end());
      if (!candidate.empty()) candidates.push_back(std::move(candidate));
    }
    bool reduced = false;
    for (std::size_t first = 0;
         first < candidates.size() && !reduced && replays < options.max_replays; first += batch) {
      const std::size_t end = std::min(candidates.size(), first + batch);
      std::vector<std::vector<std::string>> tried(candidates.begin() + static_cast<long>(first),
                                                  candidates.begin() + static_cast<long>(end));
      replays += static_cast<int>(tried.size());
      const std::vector<RunOutcome> outcomes = replay_all(options, tried);
      for (std::size_t k = 0; k < tried.size(); ++k)
        if (accept(outcomes[k], tried[k])) {
          steps = std::move(tried[k]);
          n = std::max<std::size_t>(n - 1, 2);
          reduced = true;
          break;
        }
    }
    if (!reduced) {
      if (n >= steps.size()) break;
      n = std::min(n * 2, steps.size());
    }
  }
  // Frame counts side by side run the same frames as their sum: one line reads shorter,
  // and a walk that happened to wait in small steps shrinks as far as one that did not.
  auto frames_of = [](const std::string& step, long long& count) {
    if (step.rfind("frames ", 0) != 0 || step.find('\n') != std::string::npos) return false;
    try {
      std::size_t used = 0;
      count = std::stoll(step.substr(7), &used);
      return used == step.size() - 7 && count > 0;
    } catch (...) {
      return false;
    }
  };
  for (std::size_t i = 0; i + 1 < steps.size() && replays < options.max_replays;) {
    long long first = 0, second = 0;
    if (frames_of(steps[i], first) && frames_of(steps[i + 1], second)) {
      std::vector<std::string> candidate = steps;
      candidate[i] = "frames " + std::to_string(first + second);
      candidate.erase(candidate.begin() + static_cast<long>(i) + 1);
      if (fails(candidate)) {
        steps = std::move(candidate);
        continue;
      }
    }
    ++i;
  }
  // A step of several lines may need only some of them.
  for (std::size_t i = 0; i < steps.size() && replays < options.max_replays; ++i) {
    for (std::size_t drop = 0; replays < options.max_replays;) {
      std::vector<std::string> lines;
      std::istringstream in(steps[i]);
      for (std::string line; std::getline(in, line);) lines.push_back(line);
      if (lines.size() < 2 || drop >= lines.size()) break;
      std::vector<std::string> candidate = steps;
      std::string text;
      for (std::size_t k = 0; k < lines.size(); ++k)
        if (k != drop) text += (text.empty() ? "" : "\n") + lines[k];
      candidate[i] = text;
      if (fails(candidate)) {
        steps = std::move(candidate);
        if (i >= steps.size()) break;
      } else {
        ++drop;
      }
    }
  }
  // The script as written must break it again, every step running.
  ++replays;
  const RunOutcome last = replay(options, steps);
  reproduced = same_fault(last, wanted) && last.skipped.empty();
  return steps;
}

std::string frames_per_second(const RunOutcome& run) {
  char text[32];
  std::snprintf(text, sizeof text, "%.0f", run.seconds > 0 ? run.frames / run.seconds : 0.0);
  return text;
}

}  // namespace

std::string script_text(const std::vector<std::string>& steps) {
  std::string text = "invariants\n";
  for (const std::string& step : steps) text += step + "\n";
  return text;
}

RunOutcome replay(const ExploreOptions& options, const std::vector<std::string>& steps) {
  return replay_all(options, {steps}).front();
}

ExploreResult explore(const ExploreOptions& options, std::ostream& out) {
  ExploreResult result;
  std::error_code ec;
  fs::create_directories(options.host.data_dir, ec);
  result.run = run_sessions(options, options.host.data_dir / "run", nullptr);
  const RunOutcome& run = result.run;
  if (!run.error.empty() && !run.broken) {
    out << "explore: seed " << options.seed << ": " << run.error << "\n";
    return result;
  }
  // The whole run as a script too: what was played, for whoever wants to look.
  {
    std::ofstream trace(
        options.host.data_dir / ("explore-seed-" + std::to_string(options.seed) + "-run.script"),
        std::ios::binary | std::ios::trunc);
    trace << "# Every step of: decant --headless --explore " << options.frames << " --seed "
          << options.seed << "\n"
          << script_text(run.steps);
  }
  const StartState start = options.varied_start ? start_state(options.seed) : StartState{};
  out << "explore: seed " << options.seed << ": " << run.frames << " frames in " << run.steps.size()
      << " steps, " << frames_per_second(run) << " frames/s; from backend level "
      << start.backend_level << " with " << start.coins << " coins, "
      << (uses_server(options)
              ? "a server through the lossy proxy (" + std::to_string(run.lost_replies) +
                    " replies lost, " + std::to_string(run.delayed_replies) + " held back, " +
                    std::to_string(run.duplicated_requests) + " requests repeated)"
              : std::string("the embedded backend"))
      << ", " << run.kills << " kills\n";
  if (!run.broken) {
    out << "explore: seed " << options.seed << ": no invariant broken\n";
    return result;
  }
  out << "explore: seed " << options.seed << ", step " << run.broken_step + 1 << ": invariant "
      << run.broken->invariant << " broken: " << run.broken->detail << "\n";
  std::vector<std::string> steps = run.steps;
  if (run.broken_step >= 0 && static_cast<std::size_t>(run.broken_step) + 1 < steps.size())
    steps.resize(static_cast<std::size_t>(run.broken_step) + 1);
  result.shrunk = shrink(options, steps, *run.broken, result.replays, result.reproduced);

  result.script = options.host.data_dir / ("explore-seed-" + std::to_string(options.seed) + "-" +
                                           run.broken->invariant + ".script");
  std::ofstream file(result.script, std::ios::binary | std::ios::trunc);
  file << "# The exploring player broke the invariant " << run.broken->invariant << ":\n#   "
       << run.broken->detail << "\n"
       << "# found with: decant --headless --explore " << options.frames << " --seed "
       << options.seed << "\n"
       << "# It starts from backend level " << start.backend_level << " with " << start.coins
       << " coins (granted as an operator would), on "
       << (uses_server(options) ? "a server through the lossy proxy" : "the embedded backend")
       << ".\n# replay it as the explorer does: decant --headless --explore " << options.frames
       << " --seed " << options.seed << "; or, without kills or a server, on an empty data\n"
       << "# folder: decant --headless --seed " << options.seed
       << " --data-dir DIR --script THIS-FILE\n";
  if (!result.reproduced) file << "# WARNING: a replay of these steps did not break it again.\n";
  file << script_text(result.shrunk);
  file.close();
  if (result.reproduced)
    out << "explore: shrunk from " << steps.size() << " to " << result.shrunk.size() << " steps in "
        << result.replays << " replays\n";
  else
    out << "explore: the steps did not break it again when replayed; kept all " << steps.size()
        << "\n";
  out << "explore: wrote " << result.script.string() << "\n"
      << "explore: replay: decant --headless --seed " << options.seed
      << " --data-dir \"$(mktemp -d)\" --script " << result.script.string() << "\n";
  return result;
}

int run_explore(const ExploreOptions& options, std::ostream& out, std::ostream& err) {
  const ExploreResult result = explore(options, out);
  if (!result.run.error.empty() && !result.run.broken) {
    err << "decant: " << result.run.error << "\n";
    return 1;
  }
  return result.run.broken ? 1 : 0;
}

}  // namespace driver
