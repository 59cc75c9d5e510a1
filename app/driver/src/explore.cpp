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
#include <map>
#include <ostream>
#include <random>
#include <sstream>

#include <nlohmann/json.hpp>

#include "driver/board_view.h"
#include "driver/driver.h"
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
  Explorer(host::GameHost& host, std::uint64_t seed) : host_(host), chance_(seed) {}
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
  enum Action { button, bottle, space, wait, background, net, ads, clock, count };
  std::uint64_t weight[count] = {};
  weight[button] = buttons.empty() ? 0 : 30;
  weight[bottle] = bottles.empty() ? 0 : 40;
  weight[space] = 4;
  weight[wait] = 16;
  weight[background] = 2;
  weight[net] = 2;
  weight[ads] = 3;
  weight[clock] = 2;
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
  return o;
}

// Runs the game in `dir` (emptied first): explores for `frames` when `steps` is
// null, otherwise replays them.
RunOutcome run_game(const ExploreOptions& options, const fs::path& dir,
                    const std::vector<std::string>* steps) {
  RunOutcome out;
  std::error_code ec;
  fs::remove_all(dir, ec);
  fs::create_directories(dir, ec);
  host::HostOptions host_options = options.host;
  host_options.data_dir = dir;
  host_options.seed = options.seed;
  host_options.headless = true;
  host_options.load_first_screen = true;
  host::GameHost game;
  if (!game.start(host_options)) {
    out.error = game.error();
    return out;
  }
  if (options.on_start) options.on_start(game);
  std::ostringstream sink_out, sink_err;
  Driver driver(game, sink_out, sink_err);
  const auto began = std::chrono::steady_clock::now();
  auto run_step = [&](const std::string& step) {
    Script parsed;
    ParseError bad;
    if (!parse_script(step, parsed, bad)) {
      out.error = "a step does not parse: " + step + " (" + bad.message + ")";
      return false;
    }
    for (const Command& c : parsed.commands)
      if (!driver.run(c)) {
        if (!driver.broken()) out.error = "step '" + step + "' did not run: " + sink_err.str();
        return false;
      }
    return true;
  };
  run_step("invariants");
  if (steps) {
    for (std::size_t i = 0; i < steps->size(); ++i) {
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
    Explorer explorer(game, options.seed);
    // The first frame is drawn before the player can touch anything.
    out.steps.push_back("frames 1");
    run_step(out.steps.back());
    while (driver.frames_run() < options.frames) {
      out.steps.push_back("");
      std::vector<std::string> lines = explorer.next_step();
      std::string text;
      for (const std::string& line : lines) text += (text.empty() ? "" : "\n") + line;
      out.steps.back() = text;
      if (!run_step(text)) {
        if (driver.broken()) out.broken_step = static_cast<long long>(out.steps.size()) - 1;
        break;
      }
    }
  }
  out.broken = driver.broken();
  out.frames = driver.frames_run();
  out.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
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
// that is a crash, itself a broken invariant.
struct Child {
  pid_t pid = -1;
  int fd = -1;
  std::vector<std::string> steps;
  RunOutcome failed;  // when it could not start
};

Child start_child(const ExploreOptions& options, const fs::path& dir,
                  const std::vector<std::string>* steps) {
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
    const RunOutcome outcome = run_game(options, dir, steps);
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

// Replays several candidates side by side, each in its own folder.
std::vector<RunOutcome> replay_all(const ExploreOptions& options,
                                   const std::vector<std::vector<std::string>>& candidates) {
  std::vector<Child> children;
  for (std::size_t i = 0; i < candidates.size(); ++i)
    children.push_back(start_child(options, options.host.data_dir / ("replay-" + std::to_string(i)),
                                   &candidates[i]));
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
  Child child = start_child(options, options.host.data_dir / "replay-0", &steps);
  return finish_child(child);
}

ExploreResult explore(const ExploreOptions& options, std::ostream& out) {
  ExploreResult result;
  std::error_code ec;
  fs::create_directories(options.host.data_dir, ec);
  Child child = start_child(options, options.host.data_dir / "run", nullptr);
  result.run = finish_child(child);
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
  out << "explore: seed " << options.seed << ": " << run.frames << " frames in " << run.steps.size()
      << " steps, " << frames_per_second(run) << " frames/s\n";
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
       << "# replay on an empty data folder: decant --headless --seed " << options.seed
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
