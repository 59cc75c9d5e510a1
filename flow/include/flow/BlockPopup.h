// The pop-up that tells the player how many coins a tier-gated level still needs.
#pragma once

#include "engine/component.h"

namespace engine {
class CanvasGroup;
class Text;
}  // namespace engine

namespace decant {

class BlockPopup : public engine::Component {
 public:
  BlockPopup();
  engine::Text* infoText = nullptr;
  engine::CanvasGroup* canvasGroup = nullptr;
  engine::Object* popup = nullptr;

  void fields(engine::Fields& f) override;
  void awake() override;
  void on_enable() override;

  void SetBlockerParam(int requiredCoins);
  void Close();
};

}  // namespace decant
