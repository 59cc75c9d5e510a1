#include "driver/driver.h"

#include <cmath>
#include <cstdio>
#include <ostream>

#include "driver/game_sections.h"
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

namespace driver {
namespace {

std::string number_text(double v) {
  // Short and locale-free, so expectations can be written by hand.
  if (std::abs(v) < 5e-7) v = 0;
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%.6g", v);
  return buffer;
}

nlohmann::json vec_json(engine::Vec3 v) {
  return nlohmann::json::array({std::round(v.x * 1e4) / 1e4, std::round(v.y * 1e4) / 1e4,
                                std::round(v.z * 1e4) / 1e4});
}

const engine::Text* text_of(const engine::Object& o) { return o.get_component<engine::Text>(); }

std::optional<std::string> sprite_of(const engine::Object& o) {
  if (auto* image = o.get_component<engine::Image>()) return image->sprite.name;
  if (auto* sprite = o.get_component<engine::SpriteRenderer>()) return sprite->sprite.name;
  return std::nullopt;
}

}  // namespace

Driver::Driver(host::GameHost& host, std::ostream& out, std::ostream& err)
    : host_(host), out_(out), err_(err) {}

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

void Driver::step_frames(long long count) {
  engine::Runtime& runtime = host_.runtime();
  for (long long i = 0; i < count; ++i) {
    runtime.step();
    if (auto* clock = host_.fake_clock()) clock->advance_seconds(runtime.time().unscaled_delta_time);
  }
}

void Driver::wait_seconds(double seconds) {
  engine::Runtime& runtime = host_.runtime();
  const double step = runtime.config().fixed_step;
  if (runtime.time().time_scale <= 0) {
    // Game time stands still: wait the same span of real time instead, so a script
    // cannot hang on a paused game.
    step_frames(static_cast<long long>(std::ceil(seconds / step - 1e-9)));
    return;
  }
  const double until = runtime.time().time + seconds;
  long long guard = static_cast<long long>(std::ceil(seconds / step / runtime.time().time_scale)) + 2;
  do {
    step_frames(1);
  } while (runtime.time().time + 1e-9 < until && --guard > 0 && runtime.time().time_scale > 0);
}

std::optional<engine::Vec2> Driver::screen_centre(const engine::Object& object) {
  const engine::Camera* camera = engine::Camera::main();
  if (object.rect().enabled) {
    const engine::Canvas* canvas = object.get_component_in_parent<engine::Canvas>();
    const engine::Rect r = object.local_rect();
    const engine::Vec2 world =
        object.world_matrix().apply({r.x + r.width / 2, r.y + r.height / 2});
    if (canvas && canvas->mode == engine::CanvasMode::screen_overlay) return world;
    if (!camera) return std::nullopt;
    return camera->world_to_screen({world.x, world.y, 0});
  }
  if (!camera) return std::nullopt;
  engine::Vec3 point = object.position();
  if (auto* box = object.get_component<engine::BoxCollider2D>()) {
    const engine::Vec2 centre = object.world_matrix().apply(box->offset);
    point = {centre.x, centre.y, point.z};
  }
  return camera->world_to_screen(point);
}

std::optional<std::string> Driver::field_text(const engine::Object& object, const std::string& field) {
  if (field == "active") return object.active_in_hierarchy() ? "true" : "false";
  if (field == "active_self") return object.active_self() ? "true" : "false";
  if (field == "name") return object.name();
  if (field == "text") {
    const engine::Text* text = text_of(object);
    return text ? text->text : "";
  }
  if (field == "usable") {
    const engine::Button* button = object.get_component<engine::Button>();
    return button && button->usable() ? "true" : "false";
  }
  if (field == "sprite") return sprite_of(object).value_or("");
  const engine::Vec3 p = object.position();
  if (field == "x") return number_text(p.x);
  if (field == "y") return number_text(p.y);
  if (field == "z") return number_text(p.z);
  if (field == "position") return number_text(p.x) + "," + number_text(p.y) + "," + number_text(p.z);
  if (field == "rotation") return number_text(object.rotation());
  if (field == "children") return std::to_string(object.child_count());
  return std::nullopt;
}

nlohmann::json Driver::describe(const engine::Object& object, bool recursive) {
  nlohmann::json node;
  node["name"] = object.name();
  node["active"] = object.active_in_hierarchy();
  node["position"] = vec_json(object.position());
  if (const engine::Text* text = text_of(object)) node["text"] = text->text;
  if (const engine::Button* button = object.get_component<engine::Button>())
    node["usable"] = button->usable();
  if (auto sprite = sprite_of(object)) node["sprite"] = *sprite;
  if (recursive && object.child_count() > 0) {
    nlohmann::json children = nlohmann::json::array();
    for (const auto& child : object.children())
      if (!child->destroyed()) children.push_back(describe(*child, true));
    node["children"] = std::move(children);
  }
  return node;
}

nlohmann::json Driver::dump(const std::string& path) const {
  engine::Runtime& runtime = host_.runtime();
  nlohmann::json out;
  out["screen"] = runtime.screen_name();
  out["build_index"] = runtime.screen_build_index();
  out["time"] = runtime.time().time;
  out["frame"] = runtime.time().frame_count;
  nlohmann::json prefs = nlohmann::json::object();
  for (const auto& [key, value] : host_.prefs().snapshot())
    std::visit([&, &k = key](const auto& v) { prefs[k] = v; }, value);
  out["preferences"] = std::move(prefs);
  add_game_sections(out);
  if (path.empty()) {
    nlohmann::json tree = nlohmann::json::array();
    for (engine::Object* top : runtime.top_level_objects()) tree.push_back(describe(*top, true));
    out["objects"] = std::move(tree);
  } else if (engine::Object* object = runtime.find(path)) {
    out["objects"] = nlohmann::json::array({describe(*object, true)});
  } else {
    out["objects"] = nlohmann::json::array();
    out["missing"] = path;
  }
  return out;
}

bool Driver::run(const Command& c) {
  engine::Runtime& runtime = host_.runtime();
  switch (c.kind) {
    case CommandKind::screen: {
      long long index = 0;
      const std::string& target = c.args[0];
      const bool numeric = !target.empty() && target.find_first_not_of("0123456789") == std::string::npos;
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
      runtime.input().feed_tap(*pixel);
      step_frames(1);
      return true;
    }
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
      if (!host_.fake_clock()->set_text(c.args[0]))
        return fail(c, "clock: '" + c.args[0] + "' is not an ISO-8601 date and time", kScriptInvalid);
      return true;
    case CommandKind::clock_move:
      if (!host_.fake_clock()) return fail(c, "clock: this run has a real clock");
      host_.fake_clock()->advance_seconds(c.args[0][0] == '-' ? -c.number : c.number);
      return true;
    case CommandKind::ads:
      if (!set_ads_behaviour(c.args[0])) return fail(c, "ads: the advertising network refused " + c.args[0]);
      return true;
    case CommandKind::net:
      if (!host_.fake_http()) return fail(c, "net: this run uses the real network");
      host_.fake_http()->set_network_up(c.args[0] == "up");
      return true;
    case CommandKind::dump:
      out_ << dump(c.args.empty() ? std::string() : c.args[0]).dump() << "\n";
      return true;
    case CommandKind::expect: {
      engine::Object* object = runtime.find(c.args[0]);
      std::optional<std::string> actual;
      if (c.args[1] == "exists") {
        actual = object ? "true" : "false";
      } else {
        if (!object) return fail(c, "expect: no object at " + c.args[0]);
        actual = field_text(*object, c.args[1]);
        if (!actual) actual = game_field_text(*object, c.args[1]);
        if (!actual) return fail(c, "expect: unknown field '" + c.args[1] + "'", kScriptInvalid);
      }
      if (*actual != c.args[2])
        return fail(c, "expect " + c.args[0] + " " + c.args[1] + ": wanted '" + c.args[2] +
                           "', found '" + *actual + "'");
      return true;
    }
    case CommandKind::log:
      for (const engine::log::Line& line : engine::log::take_recent())
        out_ << "[" << engine::log::level_name(line.level) << "] " << line.message << "\n";
      return true;
    case CommandKind::screenshot: {
      engine::Status saved = render::render_to_png(runtime.draw_list(), c.args[0], 0, 0,
                                                   host_.options().game_data_dir / "art");
      if (!saved) return fail(c, "screenshot: " + saved.error());
      return true;
    }
  }
  return fail(c, "unhandled command", kScriptInvalid);
}

}  // namespace driver
