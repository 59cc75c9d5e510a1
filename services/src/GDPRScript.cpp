// Consent: the panel shows until answered; the privacy button defers to the main
// menu's own address, so the address lives in one place.
#include "services/GDPRScript.h"

#include "engine/object.h"
#include "engine/platform/platform.h"
#include "engine/runtime.h"
#include "shared/pref_keys.h"

namespace decant {

void GDPRScript::fields(engine::Fields& f) {
  f("GDPR", GDPR);
}

GDPRScript::GDPRScript() {
  register_operation("OnAcceptclick", [this] { OnAcceptclick(); });
  register_operation("OnRejectclick", [this] { OnRejectclick(); });
  register_operation("OnPrivacyClick", [this] { OnPrivacyClick(); });
}

void GDPRScript::awake() {}

void GDPRScript::start() {
  const bool answered = engine::platform().prefs.get_int(keys::GDPR, pref_defaults::GDPR) != 0;
  if (GDPR) GDPR->set_active(!answered);
}

void GDPRScript::answer(int npa) {
  engine::PreferenceStore& prefs = engine::platform().prefs;
  prefs.set_int(keys::GDPR, 1);
  prefs.set_int(keys::NPAValue, npa);
  prefs.flush();  // an answer must not be asked for again after a crash
  if (GDPR) GDPR->set_active(false);
}

void GDPRScript::OnAcceptclick() {
  answer(1);
}

void GDPRScript::OnRejectclick() {
  answer(0);
}

void GDPRScript::OnPrivacyClick() {
  engine::Component* menu = nullptr;
  runtime().for_each_object([&menu](engine::Object& o) {
    if (!menu && !o.destroyed()) menu = o.get_component("MainMenuManager");
  });
  if (menu && menu->has_operation("OnPrivacyclick")) menu->call_operation("OnPrivacyclick");
}

}  // namespace decant
