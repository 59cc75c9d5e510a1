// The sound manager: every effect is a one-shot on the sound source except the
// pour sound, which is that source's current clip, shared by overlapping pours.
#include "shared/SoundManager.h"

#include "engine/object.h"
#include "engine/platform/platform.h"
#include "shared/prefmanager.h"

namespace decant {

SoundManager* SoundManager::instance = nullptr;

void SoundManager::fields(engine::Fields& f) {
  f("Music", Music);
  f("errormessage", errormessage);
  f("RewardMessage", RewardMessage);
  f("ButtonClickSound", ButtonClickSound);
  f("ButtonSound", ButtonSound);
  f("waterdropsound", waterdropsound);
  f("levelcompeletesound", levelcompeletesound);
  f("bottlefillsound", bottlefillsound);
  f("confettiparticle", confettiparticle);
  f("music_loops", music_loops);
}

// Operations are found by these exact strings, odd capitals included, so a caller by name has to
// match the spelling.
SoundManager::SoundManager() {
  register_operation("SetSoundSource", [this] { SetSoundSource(); });
  register_operation("SetMusicSource", [this] { SetMusicSource(); });
  register_operation("PlayButtonClickSound", [this] { PlayButtonClickSound(); });
  register_operation("PlayButtonSOund", [this] { PlayButtonSOund(); });
  register_operation("PlaybottlfillSOund", [this] { PlaybottlfillSOund(); });
}

// The first manager stays. A later one destroys its own object and returns before it creates
// sources, so the music is not started twice.
void SoundManager::awake() {
  if (instance && instance != this) {
    object().destroy();
    return;
  }
  instance = this;
  MusicSource = engine::platform().audio.create_source("MusicSource");
  SoundSource = engine::platform().audio.create_source("SoundSource");
  MusicSource->set_loop(music_loops);
  playmusic();
  // The stored switches are applied only now because both setters do nothing while their source is
  // null.
  SetSoundSource();
  SetMusicSource();
}

// A duplicate that awake() turned away also ends here. The check keeps it from clearing the
// pointer to the manager that stays.
void SoundManager::on_destroy() {
  if (instance == this) instance = nullptr;
}

void SoundManager::playmusic() {
  if (!MusicSource) return;
  MusicSource->set_clip(Music);
  MusicSource->play();
}

// Only a stored 1 is heard; any other number mutes. The source keeps the state it was given, so
// call this again after the preference changes.
void SoundManager::SetSoundSource() {
  if (SoundSource) SoundSource->set_mute(prefmanager::Getsoundsvalue() != 1);
}

void SoundManager::SetMusicSource() {
  if (MusicSource) MusicSource->set_mute(prefmanager::Getmusicsvalue() != 1);
}

// The preference is read at each call, so unlike the two mute switches a change needs no further
// call to take effect.
void SoundManager::MakeVibaration() {
  if (prefmanager::Getvibrationsvalue() == 1) engine::platform().vibration.vibrate();
}

void SoundManager::one_shot(const std::string& clip) {
  if (SoundSource) SoundSource->play_one_shot(clip);
}

void SoundManager::errorSOund() {
  one_shot(errormessage);
}
void SoundManager::PlayButtonReward() {
  one_shot(RewardMessage);
}
void SoundManager::PlayButtonClickSound() {
  one_shot(ButtonClickSound);
}
void SoundManager::PlayButtonSOund() {
  one_shot(ButtonSound);
}
void SoundManager::PlayconfettiSOund() {
  one_shot(confettiparticle);
}
void SoundManager::PlaybottlfillSOund() {
  one_shot(bottlefillsound);
}
void SoundManager::PlaylevelcompeleteSOund() {
  one_shot(levelcompeletesound);
}

// The source has one current clip, so all pours share it: a stop asked for by one ends the sound
// for the others too.
void SoundManager::PlaywaterdropSoundplay() {
  if (!SoundSource) return;
  SoundSource->set_clip(waterdropsound);
  SoundSource->play();
}

// Takes the clip away instead of stopping the source, on which the one-shot effects play as well.
void SoundManager::PlaywaterdropSOundstop() {
  if (SoundSource) SoundSource->set_clip("");
}

}  // namespace decant
