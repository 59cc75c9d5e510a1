// The data-protection consent panel: asked once, the answer recorded for good.
#pragma once

#include "engine/component.h"

namespace decant {

class GDPRScript : public engine::Component {
 public:
  GDPRScript();
  engine::Object* GDPR = nullptr;  // the consent panel

  void fields(engine::Fields& f) override;
  void awake() override;
  void start() override;

  void OnAcceptclick();
  void OnRejectclick();
  void OnPrivacyClick();

 private:
  void answer(int npa);
};

}  // namespace decant
