/*
 * Runs a parsed script against the game host, one command at a time, and stops at the first that
 * fails. Commands that let frames pass go through step_frames, which steps the runtime, moves the
 * fake clock, settles the backend and then runs the invariant checks if they are on. A broken
 * invariant is kept in broken_, which stops further frames and refuses later commands. Failures
 * print the script line to err_ and leave the exit status in status_.
 */
#include "driver/driver.h"

#include <cmath>
#include <csignal>
#include <cstdio>
#include <fstream>
#include <ostream>

#include "driver/game_sections.h"
#include "driver/ui_query.h"
#include "engine/button.h"
#include "engine/camera.h"
#include "engine/canvas.h"
#include "engine/image.h"
#include "engine/log.h"
#include "engine/object.h"
#include "engine/physics2d.h"
#include "engine/sprite_renderer.h"
#include "engine/text.h"
#include "render/screenshot.h"
#include "shared/attribution/attribution_client.h"

namespace driver {

Driver::Driver(host::GameHost& host, std::ostream& out, std::ostream& err)
    : host_(host), out_(out), err_(err) {}

Driver::~Driver() = default;

// Gives back false so a command can report and stop the script in one return statement.
bool Driver::fail(const Command& command, const std::string& message, int status) {
  err_ << "line " << command.line << ": " << message << "\n";
  status_ = status;
  return false;
}

int Driver::run_script(const std::string& text) {
  Script script;
  ParseError error;
  if (!parse_script(text, script, error)) {
    err_ << "line " << error.line << ": " << error.message << "\n";
    return status_ = kScriptInvalid;
  }
  for (const Command& command : script.commands)
    if (!run(command)) return status_;
  out_.flush();
  return status_;
}

// Once the checks are on they read the engine's log themselves, so the lines must be fetched from
// them. New lines go behind those an earlier expect-log left unread.
void Driver::take_log() {
  for (engine::log::Line& line : invariants_ ? invariants_->take_log() : engine::log::take_recent())
    unread_log_.push_back(std::move(line));
}

// May run fewer frames than asked: the loop ends after the frame that breaks an invariant, and
// runs none if one was already broken.
void Driver::step_frames(long long count) {
  engine::Runtime& runtime = host_.runtime();
  for (long long i = 0; i < count && !broken_; ++i) {
    runtime.step();
    ++frames_run_;
    // Fed on every frame, since a later screenshot is drawn with what has been gathered here.
    confetti_.observe(runtime.draw_list(), runtime.time().time);
    // The device clock follows the frames exactly: accumulated, not rounded per frame.
    if (auto* clock = host_.fake_clock()) {
      clock_elapsed_ += runtime.time().unscaled_delta_time;
      // Only whole milliseconds reach the clock and the rest is carried. With frames of 1/60 s the
      // first moves it 16 ms and keeps about 0.67; the second makes 17.33, so it moves 17 and
      // keeps 0.33.
      const double whole_ms = std::floor(clock_elapsed_ * 1000.0);
      clock->advance_seconds(whole_ms / 1000.0);
      clock_elapsed_ -= whole_ms / 1000.0;
    }
    host_.settle_backend();
    // Last in the frame, so the checks judge the state after the backend has been settled.
    if (invariants_) broken_ = invariants_->after_frame();
  }
}

void Driver::wait_seconds(double seconds) {
  engine::Runtime& runtime = host_.runtime();
  const double step = runtime.config().fixed_step;
  // The 1e-9 taken off before rounding up keeps a quotient a hair above 60 from costing a 61st
  // frame.
  if (runtime.time().time_scale <= 0) {
    // Game time stands still: wait the same span of real time instead, so a script
    // cannot hang on a paused game.
    step_frames(static_cast<long long>(std::ceil(seconds / step - 1e-9)));
    return;
  }
  const double until = runtime.time().time + seconds;
  // An upper bound on frames, in case game time runs slower than it does now. Waiting 2 s with a
  // step of 0.02 at scale 0.5 needs 200 frames, so the guard is 202.
  long long guard =
      static_cast<long long>(std::ceil(seconds / step / runtime.time().time_scale)) + 2;
  // At least one frame runs, even for a wait of 0. If the game pauses part-way the wait ends
  // there, and the remaining seconds are not made up.
  do {
    step_frames(1);
  } while (!broken_ && runtime.time().time + 1e-9 < until && --guard > 0 &&
           runtime.time().time_scale > 0);
}

nlohmann::json Driver::dump(const std::string& path) const {
  return dump_state(host_.runtime(), host_.prefs(), path);
}

bool Driver::run(const Command& c) {
  if (broken_) return fail(c, "invariant " + broken_->invariant + " broken: " + broken_->detail);
  // A player sees the first frame before touching it; the screen as loaded, with
  // panels not yet put in their places, is nothing a tap can meet.
  if (invariants_ && frames_run_ == 0 &&
      (c.kind == CommandKind::tap || c.kind == CommandKind::tap_at))
    return fail(c, "tap: nothing has been drawn yet (run a frame first)");
  // Has to come before the command, because a tap changes the board it is to be judged against.
  if (invariants_) invariants_->before(c);
  const bool ok = run_command(c);
  // A command can succeed while one of its frames breaks an invariant, which still fails the line.
  // If the command failed by itself, its own message stands.
  if (ok && broken_)
    return fail(c, "invariant " + broken_->invariant + " broken: " + broken_->detail);
  return ok;
}

bool Driver::run_command(const Command& c) {
  engine::Runtime& runtime = host_.runtime();
  switch (c.kind) {
    case CommandKind::screen: {
      long long index = 0;
      const std::string& target = c.args[0];
      // Digits alone mean a screen index; anything else, "-1" included, is looked up as a name.
      const bool numeric =
          !target.empty() && target.find_first_not_of("0123456789") == std::string::npos;
      if (numeric) index = std::stoll(target);
      engine::Status loaded = numeric ? runtime.load_screen_now(static_cast<int>(index))
                                      : runtime.load_screen_now(target);
      if (!loaded) return fail(c, "screen " + target + ": " + loaded.error());
      return true;
    }
    case CommandKind::frames:
      step_frames(c.integer);
      return true;
    case CommandKind::wait:
      wait_seconds(c.number);
      return true;
    case CommandKind::tap: {
      engine::Object* object = runtime.find(c.args[0]);
      if (!object) return fail(c, "tap: no object at " + c.args[0]);
      std::optional<engine::Vec2> pixel = screen_centre(*object);
      if (!pixel) return fail(c, "tap: " + c.args[0] + " is not on screen (no camera)");
      // Under the checks a tap means what a player's would: on a control the player
      // can see and reach. (A shrunk script must not keep a tap that now lands
      // on something else.)
      if (invariants_) {
        // Null for an object without a button, such as a bottle; then only being active and on
        // screen is asked of it.
        const engine::Button* button = object->get_component<engine::Button>();
        const bool on_screen = pixel->x >= 0 && pixel->y >= 0 &&
                               pixel->x < static_cast<float>(runtime.screen_width()) &&
                               pixel->y < static_cast<float>(runtime.screen_height());
        // The topmost hit must be this very button: a panel over it, or a button that cannot be
        // used, gives another result or null.
        if (!object->active_in_hierarchy() || !on_screen ||
            (button && InterfaceHits(runtime).button_at(*pixel) != button))
          return fail(c,
                      "tap: " + c.args[0] + " cannot be tapped now (hidden, covered or unusable)");
      }
      runtime.input().feed_tap(*pixel);
      step_frames(1);
      return true;
    }
    // Raw pixels, with no test for what lies there, even when the checks are on.
    case CommandKind::tap_at:
      runtime.input().feed_tap({std::stof(c.args[0]), std::stof(c.args[1])});
      step_frames(1);
      return true;
    case CommandKind::pref:
      host_.prefs().set_int(c.args[0], static_cast<std::int32_t>(c.integer));
      return true;
    case CommandKind::pref_str:
      host_.prefs().set_string(c.args[0], c.args[1]);
      return true;
    case CommandKind::pref_del:
      host_.prefs().delete_key(c.args[0]);
      return true;
    case CommandKind::clock_set:
      if (!host_.fake_clock()) return fail(c, "clock: this run has a real clock");
      // Reported as an invalid script rather than a failed run, although it is only found once
      // earlier commands have run.
      if (!host_.fake_clock()->set_text(c.args[0]))
        return fail(c, "clock: '" + c.args[0] + "' is not an ISO-8601 date and time",
                    kScriptInvalid);
      return true;
    case CommandKind::clock_move:
      if (!host_.fake_clock()) return fail(c, "clock: this run has a real clock");
      // The direction is taken from the first character as written, and c.number serves as the
      // distance.
      host_.fake_clock()->advance_seconds(c.args[0][0] == '-' ? -c.number : c.number);
      return true;
    case CommandKind::ads:
      if (!set_ads_behaviour(c.args[0]))
        return fail(c, "ads: the advertising network refused " + c.args[0]);
      return true;
    case CommandKind::net:
      if (!host_.fake_http()) return fail(c, "net: this run uses the real network");
      host_.fake_http()->set_network_up(c.args[0] == "up");
      return true;
    case CommandKind::dump:
      // Flushed: a watching process may read it while the script runs on.
      out_ << dump(c.args.empty() ? std::string() : c.args[0]).dump() << "\n" << std::flush;
      return true;
    case CommandKind::expect: {
      engine::Object* object = runtime.find(c.args[0]);
      std::optional<std::string> actual;
      // Answered before a missing object counts as a failure, so a script can expect "false".
      if (c.args[1] == "exists") {
        actual = object ? "true" : "false";
      } else {
        if (!object) return fail(c, "expect: no object at " + c.args[0]);
        // Engine fields are tried first, so a game field of the same name would never be reached.
        actual = field_text(*object, c.args[1]);
        if (!actual) actual = game_field_text(*object, c.args[1]);
        if (!actual) return fail(c, "expect: unknown field '" + c.args[1] + "'", kScriptInvalid);
      }
      // Compared as text, so "4" and "4.0" differ.
      if (*actual != c.args[2])
        return fail(c, "expect " + c.args[0] + " " + c.args[1] + ": wanted '" + c.args[2] +
                           "', found '" + *actual + "'");
      return true;
    }
    case CommandKind::log:
      take_log();
      for (const engine::log::Line& line : unread_log_)
        out_ << "[" << engine::log::level_name(line.level) << "] " << line.message << "\n";
      // Printing uses the lines up: a later expect-log sees only what is logged after this.
      unread_log_.clear();
      return true;
    case CommandKind::expect_log: {
      // The lines up to the one found are read; the ones after it wait for the next.
      take_log();
      std::string seen;
      for (auto it = unread_log_.begin(); it != unread_log_.end(); ++it) {
        if (it->message.find(c.args[0]) != std::string::npos) {
          // With lines A, B and C, finding B removes A and B and leaves C. When nothing matches,
          // no line is removed.
          unread_log_.erase(unread_log_.begin(), it + 1);
          return true;
        }
        seen += "\n  " + it->message;
      }
      return fail(c, "expect-log: no line holds '" + c.args[0] + "'; the lines were:" + seen);
    }
    case CommandKind::screenshot: {
      engine::Status saved =
          render::render_to_png(runtime.draw_list(), c.args[0], confetti_, runtime.time().time, 0,
                                0, host_.options().game_data_dir / "art");
      if (!saved) return fail(c, "screenshot: " + saved.error());
      return true;
    }
    case CommandKind::background:
      // What the window does when it is minimised: nothing unsaved stays behind, and
      // the game hears that it is paused.
      if (!background_) {
        host_.flush();
        decant::attribution::notify_app_paused(true);
        // Makes a repeated background command do nothing, so the pause is announced once until
        // foreground.
        background_ = true;
      }
      return true;
    case CommandKind::foreground:
      if (background_) {
        decant::attribution::notify_app_paused(false);
        background_ = false;
      }
      return true;
    case CommandKind::invariants:
      if (!invariants_) {
        invariants_ = std::make_unique<Invariants>(runtime);
        // The allowances are handed over as the checks are created, before they see a frame, so
        // expected error lines are not taken for faults.
        if (proxy_) invariants_->expect_lost_replies();
        if (damaged_preferences_) invariants_->expect_damaged_preferences();
        // A ledger path that was set wins; otherwise the embedded backend's file is used. With a
        // backend URL and no path, no ledger is watched.
        if (!ledger_.empty())
          invariants_->watch_ledger(ledger_);
        else if (host_.options().backend_url.empty())
          invariants_->watch_ledger(host_.options().data_dir / "backend.sqlite");
      }
      return true;
    case CommandKind::proxy: {
      if (!proxy_) return fail(c, "proxy: this run has no proxy (start it with --proxy)");
      LossyProxy::Rule rule;
      LossyProxy::parse_action(c.args[0], rule.action);
      rule.path = c.args[1];
      if (c.args.size() > 2) rule.body_has = c.args[2];
      // Set on each rule whatever its action. The count stays at its default of 1, so the rule
      // covers a single request.
      rule.delay_ms = 2000;
      proxy_->add_rule(rule);
      return true;
    }
    case CommandKind::kill:
      // As a phone's system or a power cut ends the game: no destructor, no flush;
      // `kill damaged` leaves the preference file as a broken disk would.
      if (!c.args.empty()) {
        // The zero bytes are added as a std::string because a plain literal would be written only
        // up to the first of them. The temporary stream closes at the end of the statement, so the
        // file is written before the process dies.
        std::ofstream(host_.options().data_dir / "preferences.json",
                      std::ios::binary | std::ios::trunc)
            << "{\"format\": \"decant-prefer" << std::string(2, '\0') << "garbage";
      }
      // SIGKILL cannot be caught and drops whatever is still buffered, so the script's output is
      // pushed out first.
      out_.flush();
      err_.flush();
      std::fflush(nullptr);
      std::raise(SIGKILL);
      return false;
  }
  // Each command kind returns from its own case, so this is reached only if a kind is added
  // without one.
  return fail(c, "unhandled command", kScriptInvalid);
}

}  // namespace driver
