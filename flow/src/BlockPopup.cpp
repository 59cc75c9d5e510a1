// The blocker pop-up: the missing coins in one sentence, with the pop-up entrance.
#include "flow/BlockPopup.h"

#include <string>

#include "engine/canvas.h"
#include "engine/object.h"
#include "engine/text.h"
#include "shared/panel_motion.h"

namespace decant {

void BlockPopup::fields(engine::Fields& f) {
  f("infoText", infoText);
  f("canvasGroup", canvasGroup);
  f("popup", popup);
}

BlockPopup::BlockPopup() {
  register_operation("Close", [this] { Close(); });
}

void BlockPopup::awake() {}

void BlockPopup::on_enable() {
  motion::pop_in(canvasGroup, popup);
}

void BlockPopup::SetBlockerParam(int requiredCoins) {
  if (infoText) infoText->set_key("blocker.need_coins", {{"n", engine::arg(requiredCoins)}});
}

void BlockPopup::Close() {
  object().set_active(false);
}

}  // namespace decant
