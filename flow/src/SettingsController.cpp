// The settings panel's buttons: switches, links, languages and sub-screens.
#include "flow/SettingsController.h"

#include <utility>

#include "engine/image.h"
#include "engine/log.h"
#include "engine/object.h"
#include "engine/platform/platform.h"
#include "flow/Localization.h"
#include "shared/SoundManager.h"
#include "shared/panel_motion.h"
#include "shared/prefmanager.h"

namespace decant {

// Turns button names into actions for the settings panel: stored switches, links, language choice
// and sub-screens. Links are completed in awake and the switch images drawn in start; after that
// each switch handler updates its own image as it changes the stored value. Language taps are
// passed on to the Localization component through its shared instance, which may be absent. The
// store holds the state of the switches, and the images only mirror it.
void SettingsController::fields(engine::Fields& f) {
  f("PrivacyPolicyLink", PrivacyPolicyLink);
  f("termsLink", termsLink);
  f("RateusLink", RateusLink);
  f("Sound", Sound);
  f("Music", Music);
  f("Vibration", Vibration);
  f("Marks", Marks);
  f("On", On);
  f("Off", Off);
  f("HowToPlayScreen", HowToPlayScreen);
  f("EnglishLanguage", EnglishLanguage);
  f("japanLanguage", japanLanguage);
  f("GermanLanguage", GermanLanguage);
  f("ProfileScreen", ProfileScreen);
}

SettingsController::SettingsController() {
  register_operation("OnBtnClick", [this](const std::string& name) { OnBtnClick(name); });
}

void SettingsController::awake() {
  const engine::Settings& s = engine::platform().settings;
  // Authored links take precedence; the platform settings fill only those left empty.
  if (PrivacyPolicyLink.empty()) PrivacyPolicyLink = s.privacy_policy_url;
  if (termsLink.empty()) termsLink = s.terms_url;
  if (RateusLink.empty()) RateusLink = s.rate_us_url;
}

void SettingsController::start() {
  show_switches();
}

void SettingsController::show_switches() {
  // Pairs each image with its stored value so that one loop draws them all. Only a stored 1 shows
  // as on, the same test the click handlers use.
  const std::pair<engine::Image*, std::int32_t> switches[] = {
      {Music, prefmanager::Getmusicsvalue()},
      {Sound, prefmanager::Getsoundsvalue()},
      {Vibration, prefmanager::Getvibrationsvalue()},
      {Marks, prefmanager::Getmarksvalue()},
  };
  for (auto [image, stored] : switches)
    if (image) image->sprite = stored == 1 ? On : Off;
}

// Names are compared exactly, spaces included: "Privacy Policy" has one and "HowToPlay" has none.
// A name that matches nothing only makes the click sound, so a renamed button has to be changed
// here too.
void SettingsController::OnBtnClick(const std::string& Name) {
  motion::click_sound();
  const motion::Elastic elastic{overShoot, period};
  engine::UrlOpener& urls = engine::platform().urls;
  Localization* language = Localization::instance;
  if (Name == "Music") {
    OnMusicBtnClick();
  } else if (Name == "Sound") {
    OnSoundBtnClick();
  } else if (Name == "Vibration") {
    OnVibrationBtnClick();
  } else if (Name == "Marks") {
    OnMarksBtnClick();
  } else if (Name == "English" || Name == "Japan" || Name == "Germany") {
    // A screen may have this panel without a language component; the tap is then logged instead of
    // going through a null pointer.
    if (!language) {
      engine::log::warning("settings: no language component on this screen");
    } else if (Name == "English") {
      language->OnSelectEnglish();
    } else if (Name == "Japan") {
      language->OnSelectJapan();
    } else {
      language->OnSelectGermany();
    }
  } else if (Name == "Languages" || Name == "CloseLanguages") {
    if (!language)
      engine::log::warning("settings: no language component on this screen");
    else if (Name == "Languages")
      language->OpenLanguages();
    else
      language->CloseLanguages();
  } else if (Name == "Privacy Policy") {
    urls.open_url(PrivacyPolicyLink);
  } else if (Name == "Terms") {
    urls.open_url(termsLink);
  } else if (Name == "RateUs") {
    // With neither an authored link nor a platform setting, the tap opens nothing.
    if (!RateusLink.empty()) urls.open_url(RateusLink);
  } else if (Name == "HowToPlay") {
    motion::slide_in(HowToPlayScreen, elastic);
  } else if (Name == "Profile") {
    // The profile screen is switched on before it moves, so that the slide is visible.
    if (ProfileScreen) ProfileScreen->set_active(true);
    motion::slide_in(ProfileScreen, elastic);
  } else if (Name == "Back") {
    // The panel moves away but is not switched off here, so its switch images must stay correct
    // without a fresh start.
    motion::slide_x(&object(), kBackSlideTo, engine::Ease::in_out_elastic, elastic, enteryTime);
  }
}

void SettingsController::OnMusicBtnClick() {
  // The old state is read once and decides both the stored value and the picture, so the two
  // agree. A stored 1 becomes 0 with the Off sprite; any other value becomes 1 with the On sprite.
  const bool was_on = prefmanager::Getmusicsvalue() == 1;
  prefmanager::Setmusicsvalue(was_on ? 0 : 1);
  if (Music) Music->sprite = was_on ? Off : On;
  // The manager is passed no value, so the store has to be written before this call. A screen
  // without a manager still saves the choice.
  if (SoundManager::instance) SoundManager::instance->SetMusicSource();
}

void SettingsController::OnSoundBtnClick() {
  const bool was_on = prefmanager::Getsoundsvalue() == 1;
  // Written before the sound manager is called, in the same order as for the music.
  prefmanager::Setsoundsvalue(was_on ? 0 : 1);
  if (Sound) Sound->sprite = was_on ? Off : On;
  if (SoundManager::instance) SoundManager::instance->SetSoundSource();
}

// Nothing to apply: the sound manager reads the switch at each vibration.
void SettingsController::OnVibrationBtnClick() {
  const bool was_on = prefmanager::Getvibrationsvalue() == 1;
  prefmanager::Setvibrationvalue(was_on ? 0 : 1);
  // Only the picture is optional; without an image the new value is still stored.
  if (Vibration) Vibration->sprite = was_on ? Off : On;
}

// Nothing to apply: the switch lives on the menu, and each board reads it when it is built.
void SettingsController::OnMarksBtnClick() {
  // Tests for 1 as show_switches does, so the first tap reverses what the panel displayed.
  const bool was_on = prefmanager::Getmarksvalue() == 1;
  prefmanager::Setmarksvalue(was_on ? 0 : 1);
  if (Marks) Marks->sprite = was_on ? Off : On;
}

}  // namespace decant
