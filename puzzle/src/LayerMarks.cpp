// The colour marks of one bottle: created once at the board's first frame while the
// switch is on, then moved, shown and hidden as the liquid changes.
#include "puzzle/LayerMarks.h"

#include <algorithm>
#include <string>

#include "engine/log.h"
#include "engine/object.h"
#include "engine/runtime.h"
#include "engine/sprite_renderer.h"
#include "puzzle/Bottlecontroller.h"
#include "puzzle/layer_marks.h"
#include "shared/prefmanager.h"

namespace decant {

void LayerMarks::start() {
  bottle_ = object().get_component<Bottlecontroller>();
  // Read once a board: the switch lives on the menu, and a board that never shows
  // marks costs nothing a frame.
  const bool on = prefmanager::Getmarksvalue() == 1;
  if (!bottle_ || !bottle_->bottlemaskobject || !on) {
    if (!bottle_ && on) engine::log::warning("LayerMarks: no Bottlecontroller beside it");
    set_enabled(false);
    return;
  }
  // Beside the liquid and after the glass, so that at the glass's draw order the marks
  // come on top of both, and a bottle pouring over this one (raised) covers them.
  engine::Object& liquid = bottlemask_object();
  engine::Object* holder = liquid.parent() ? liquid.parent() : &object();
  for (int i = 0; i < kSlots; ++i) {
    engine::Object* mark = runtime().create_object("Mark" + std::to_string(i), holder);
    mark->set_local_scale({kMarkScale, kMarkScale, 1});
    marks_[static_cast<std::size_t>(i)] = mark->add_component<engine::SpriteRenderer>();
    mark->set_active(false);
  }
  place_marks();
}

engine::Object& LayerMarks::bottlemask_object() const {
  return bottle_->bottlemaskobject->object();
}

void LayerMarks::update() {
  place_marks();
}

void LayerMarks::place_marks() {
  const engine::SpriteRenderer* mask = bottle_->bottlemaskobject;
  const engine::SpriteRenderer* glass = bottle_->bottle_image();
  // Tilted, the layers run level with the world while the bottle turns under them:
  // a mark fixed to the bottle would leave its layer, so the pouring bottle shows none.
  const bool away = bottle_->is_pouring();
  // The liquid drawer's scale: the layer i fills 0.25 i <= L < 0.25 (i + 1), L being the
  // height over the liquid span times the size, and nothing above the fill is drawn.
  const float size = std::max(mask->material.get_float("_Size", 1.0f), 1e-4f);
  const float fill = bottle_->fill_amount();
  const float bottom = bottle_->liquid_bottom;
  const float span = bottle_->liquid_top - bottom;
  const engine::Mat2D to_holder = bottlemask_object().local_matrix();
  for (int i = 0; i < kSlots; ++i) {
    engine::SpriteRenderer* mark = marks_[static_cast<std::size_t>(i)];
    if (!mark) continue;
    const float middle = 0.25f * (static_cast<float>(i) + 0.5f);
    const bool shown = !away && span > 0 && middle < fill;
    if (mark->object().active_self() != shown) mark->object().set_active(shown);
    if (!shown) continue;
    const engine::Color color = bottle_->drawn_color(i);
    engine::Color& was = shown_colors_[static_cast<std::size_t>(i)];
    if (mark->sprite.empty() || !(was == color)) {
      mark->sprite.name = puzzle::layer_mark_sprite({color.r, color.g, color.b, color.a});
      was = color;
    }
    const engine::Vec2 at = to_holder.apply({0, bottom + span * middle / size});
    const engine::Vec3 here = mark->object().local_position();
    if (here.x != at.x || here.y != at.y) mark->object().set_local_position({at.x, at.y, here.z});
    if (glass) mark->sorting_order = glass->sorting_order;
  }
}

}  // namespace decant
