// The main menu's logo, background, audio switches, store page and settings pop-up.
#include "flow/MainMenuManager.h"

#include "engine/canvas.h"
#include "engine/image.h"
#include "engine/log.h"
#include "engine/object.h"
#include "engine/platform/platform.h"
#include "engine/runtime.h"
#include "shared/SoundManager.h"
#include "shared/panel_motion.h"
#include "shared/pref_keys.h"
#include "shared/prefmanager.h"

namespace decant {

int toggled_switch(int stored) {
  return stored == 1 ? 0 : 1;
}

void MainMenuManager::fields(engine::Fields& f) {
  f("deleteallpref", deleteallpref);
  f("privacypolicy", privacypolicy);
  f("gameplaybg", gameplaybg);
  f("background", background);
  f("cointext", cointext);
  f("Logo", Logo);
  f("popupSetting", popupSetting);
}

MainMenuManager::MainMenuManager() {
  register_operation("onPLayclick", [this] { onPLayclick(); });
  register_operation("onmusicclick", [this] { onmusicclick(); });
  register_operation("onsoundclick", [this] { onsoundclick(); });
  register_operation("onvibrationclick", [this] { onvibrationclick(); });
  register_operation("onmarksclick", [this] { onmarksclick(); });
  register_operation("OnPrivacyclick", [this] { OnPrivacyclick(); });
  register_operation("RateUS", [this] { RateUS(); });
  register_operation("OpenSetting", [this] { OpenSetting(); });
}

void MainMenuManager::awake() {
  if (privacypolicy.empty()) privacypolicy = engine::platform().settings.privacy_policy_url;
  if (Logo) logo_rest_scale_ = Logo->local_scale();
  last_touch_ = time().unscaled_time;
  start_logo_pulse();
  // The pop-up rests at opacity 0: while unseen it must not take the taps meant
  // for what lies under it.
  if (popupSetting) set_popup_input(popupSetting->alpha > 0);
  if (deleteallpref) {
    engine::log::info("main menu: erasing the preference store as authored");
    engine::platform().prefs.delete_all();
  }
}

void MainMenuManager::start_logo_pulse() {
  if (!Logo) return;
  logo_resting_ = false;
  logo_pulse_ = engine::tween::scale(Logo, {kLogoScale, kLogoScale, kLogoScale}, kLogoPeriod)
                    .ease(engine::Ease::in_bounce)
                    .loops(-1, engine::LoopType::yoyo);
}

void MainMenuManager::rest_logo_when_untouched() {
  if (!Logo) return;
  const double now = time().unscaled_time;
  if (runtime().input().tap_down_this_frame()) {
    last_touch_ = now;
    if (logo_resting_) start_logo_pulse();
  }
  if (logo_resting_ || now < last_touch_ + kLogoRestAfter) return;
  logo_pulse_.kill();
  engine::tween::scale(Logo, logo_rest_scale_, kLogoSettle).ease(engine::Ease::out_quad);
  logo_resting_ = true;
}

void MainMenuManager::update() {
  rest_logo_when_untouched();
  if (!background || gameplaybg.empty()) return;
  const int index =
      engine::platform().prefs.get_int(keys::backgroundvalue, pref_defaults::backgroundvalue);
  if (index < 0 || index >= static_cast<int>(gameplaybg.size())) {
    // A value from another version of the shop: keep the picture we have.
    if (warned_background_ != index)
      engine::log::warning("main menu: no background " + std::to_string(index));
    warned_background_ = index;
    return;
  }
  background->sprite = gameplaybg[static_cast<size_t>(index)];
}

void MainMenuManager::onPLayclick() {
  motion::button_sound();
  runtime().load_screen("levelselection");
}

void MainMenuManager::onmusicclick() {
  prefmanager::Setmusicsvalue(toggled_switch(prefmanager::Getmusicsvalue()));
  if (SoundManager::instance) SoundManager::instance->SetMusicSource();
}

void MainMenuManager::onsoundclick() {
  prefmanager::Setsoundsvalue(toggled_switch(prefmanager::Getsoundsvalue()));
  if (SoundManager::instance) SoundManager::instance->SetSoundSource();
}

// The sound manager reads the switch at each vibration, so there is nothing to apply.
void MainMenuManager::onvibrationclick() {
  prefmanager::Setvibrationvalue(toggled_switch(prefmanager::Getvibrationsvalue()));
}

// Each board reads the switch when it is built.
void MainMenuManager::onmarksclick() {
  prefmanager::Setmarksvalue(toggled_switch(prefmanager::Getmarksvalue()));
}

void MainMenuManager::OnPrivacyclick() {
  engine::platform().urls.open_url(privacypolicy);
}

void MainMenuManager::RateUS() {
  const engine::Platform& p = engine::platform();
  if (p.settings.app_store_url.empty()) return;  // its button is hidden then
  p.urls.open_url(p.settings.app_store_url + "?id=" + p.device.application_id());
}

void MainMenuManager::OpenSetting() {
  if (popupSetting) {
    engine::tween::fade(popupSetting, isOpen ? 0.0f : 1.0f, kPopupFade);
    // Usable from the start of the fade in; closed to taps from the start of the
    // fade out, so a half-faded pop-up cannot be switched by a stray tap.
    set_popup_input(!isOpen);
  }
  isOpen = !isOpen;
}

void MainMenuManager::set_popup_input(bool usable) {
  popupSetting->interactable = usable;
  popupSetting->blocks_raycasts = usable;
}

}  // namespace decant
