// The prize wheel's draw, its spin animation and the faces it builds for its pieces.
#include "rewards/picker_wheel.h"

#include <cmath>
#include <nlohmann/json.hpp>
#include <utility>

#include "engine/fields.h"
#include "engine/image.h"
#include "engine/log.h"
#include "engine/object.h"
#include "engine/platform/atomic_file.h"
#include "engine/random.h"
#include "engine/runtime.h"
#include "engine/text.h"
#include "engine/tween.h"

namespace decant {

void WheelPiece::fields(engine::Fields& f) {
  f("icon", icon);
  f("label", label);
  f("amount", amount);
  f("chance", chance);
  f("index", index);
}

int choose_piece(const std::vector<float>& chances, double draw, double fallback_draw) {
  if (chances.empty()) return -1;
  double total = 0;
  for (float c : chances) total += std::max(0.0f, c);
  const double target = draw * total;
  int chosen = 0;
  double running = 0;
  for (std::size_t i = 0; i < chances.size(); ++i) {
    running += std::max(0.0f, chances[i]);
    if (running >= target) {
      chosen = static_cast<int>(i);
      break;
    }
  }
  if (chances[static_cast<std::size_t>(chosen)] > 0 || total <= 0) return chosen;
  // The draw landed on a zero-weight piece (a draw of exactly 0 does): pick
  // evenly among the pieces that can win instead.
  std::vector<int> live;
  for (std::size_t i = 0; i < chances.size(); ++i)
    if (chances[i] > 0) live.push_back(static_cast<int>(i));
  auto k = static_cast<std::size_t>(fallback_draw * static_cast<double>(live.size()));
  return live[std::min(k, live.size() - 1)];
}

void PickerWheel::fields(engine::Fields& f) {
  f("pieces", pieces);
  f("pieces_file", pieces_file);
  f("disc", disc);
  f("spin_duration", spin_duration);
  f("spin_turns", spin_turns);
  f("face_radius", face_radius);
  f("build_faces", build_faces);
}

void PickerWheel::awake() {
  if (pieces.empty() && !pieces_file.empty()) load_pieces_file();
  assign_indices();
  if (build_faces) add_faces();
}

void PickerWheel::assign_indices() {
  for (std::size_t i = 0; i < pieces.size(); ++i) pieces[i].index = static_cast<int>(i);
}

void PickerWheel::load_pieces_file() {
  const std::string path = runtime().config().data_dir + "/" + pieces_file;
  const auto text = engine::read_whole_file(path);
  nlohmann::json doc = nlohmann::json::parse(text ? *text : std::string(), nullptr, false);
  if (doc.is_discarded() || !doc.contains("pieces") || !doc["pieces"].is_array()) {
    engine::log::error("wheel pieces: " + pieces_file + " is missing or not a list of pieces");
    return;
  }
  for (const auto& p : doc["pieces"]) {
    WheelPiece piece;
    piece.icon.name = p.value("icon", "");
    piece.label = p.value("label", "");
    piece.amount = p.value("amount", 0);
    piece.chance = p.value("chance", 0.0f);
    if (piece.chance < 0) {
      engine::log::warning("wheel pieces: a negative chance counts as 0");
      piece.chance = 0;
    }
    pieces.push_back(piece);
  }
}

void PickerWheel::add_faces() {
  if (!disc || pieces.empty()) return;
  // Radii as shares of the disc's: the icon inside the rim's bulbs, the label from
  // the edge of the hub to just short of the icon.
  const float disc_radius = std::as_const(*disc).rect().size_delta.x / 2;
  const float icon_radius = 0.85f * disc_radius;
  const float label_inner = 0.167f * disc_radius, label_outer = 0.78f * disc_radius;
  const float step = 360.0f / static_cast<float>(pieces.size());
  // Each piece lies along its slice: the icon at the rim, the label running from
  // the hub out towards it, turned with the slice, so neither crosses a divider
  // or the other however the wheel stands.
  for (const auto& piece : pieces) {
    engine::Object* face = runtime().create_object("Piece" + std::to_string(piece.index), disc);
    face->rect().enabled = true;
    face->set_size({110, 150});
    // Clockwise from the top, in a y-up rectangle space.
    const float radians = piece.index * step * 3.14159265f / 180.0f;
    face->set_anchored_position({face_radius * std::sin(radians), face_radius * std::cos(radians)});
    face->set_local_rotation(-piece.index * step);
    engine::Object* icon = runtime().create_object("Icon", face);
    icon->rect().enabled = true;
    icon->set_size({44, 44});
    icon->set_anchored_position({0, icon_radius - face_radius});
    auto* image = icon->add_component<engine::Image>();
    image->sprite = piece.icon;
    image->raycast_target = false;
    engine::Object* label = runtime().create_object("Label", face);
    label->rect().enabled = true;
    label->set_size({label_outer - label_inner, 56});
    label->set_anchored_position({0, (label_inner + label_outer) / 2 - face_radius});
    label->set_local_rotation(90);
    auto* text = label->add_component<engine::Text>();
    // A label naming a text of the table is counted by the piece's amount.
    if (engine::strings().has(piece.label))
      text->set_key(piece.label, {{"n", engine::arg(piece.amount)}});
    else
      text->text = piece.label;
    text->font_size = 40;
    text->color = engine::Color::white();
  }
}

float PickerWheel::rest_angle_of(int index) const {
  if (pieces.empty()) return 0;
  return static_cast<float>(index) * 360.0f / static_cast<float>(pieces.size());
}

void PickerWheel::Spin() {
  if (spinning_) return;
  if (pieces.empty()) {
    engine::log::error("the picker wheel has no pieces to spin");
    return;
  }
  spinning_ = true;
  if (on_start_) on_start_();
  std::vector<float> chances;
  chances.reserve(pieces.size());
  for (const auto& p : pieces) chances.push_back(p.chance);
  const double draw = engine::random::value();
  const double fallback = engine::random::value();
  last_index_ = choose_piece(chances, draw, fallback);

  if (!disc) {
    finish_spin();
    return;
  }
  // Turn clockwise (negative degrees) through whole turns, then on to the
  // chosen piece's rest angle.
  const float from = disc->local_rotation();
  const float rest = rest_angle_of(last_index_);
  float extra = std::fmod(from - rest, 360.0f);
  if (extra < 0) extra += 360.0f;
  const float to = from - 360.0f * static_cast<float>(std::max(0, spin_turns)) - extra;
  engine::tween::rotate(disc, to, std::max(0.01f, spin_duration))
      .ease(engine::Ease::out_cubic)
      .on_complete([this] { finish_spin(); });
}

void PickerWheel::finish_spin() {
  if (disc) disc->set_local_rotation(std::fmod(disc->local_rotation(), 360.0f));
  spinning_ = false;
  const WheelPiece piece = pieces[static_cast<std::size_t>(last_index_)];
  if (on_end_) on_end_(piece);
  on_start_ = nullptr;
  on_end_ = nullptr;
}

}  // namespace decant
