// Background music and sound effects on two audio sources, the sound and music
// settings applied as mutes, and the vibration of refused moves and completed levels.
#pragma once

#include <memory>
#include <string>

#include "engine/component.h"

namespace engine {
class AudioSource;
}

namespace decant {

class SoundManager : public engine::Component {
 public:
  SoundManager();
  static SoundManager* instance;

  std::shared_ptr<engine::AudioSource> MusicSource;
  std::shared_ptr<engine::AudioSource> SoundSource;
  // Clip names; the front end maps them to sounds.
  std::string Music = "Music";
  std::string errormessage = "errormessage";
  std::string RewardMessage = "RewardMessage";
  std::string ButtonClickSound = "ButtonClickSound";
  std::string ButtonSound = "ButtonSound";
  std::string waterdropsound = "waterdropsound";
  std::string levelcompeletesound = "levelcompeletesound";
  std::string bottlefillsound = "bottlefillsound";
  std::string confettiparticle = "confettiparticle";
  // Authored settings of the two sources.
  bool music_loops = true;

  void fields(engine::Fields& f) override;
  void awake() override;
  void on_destroy() override;

  void playmusic();
  void SetSoundSource();
  void SetMusicSource();
  void MakeVibaration();
  void errorSOund();
  void PlayButtonReward();
  void PlayButtonClickSound();
  void PlayButtonSOund();
  void PlaywaterdropSoundplay();
  void PlaywaterdropSOundstop();
  void PlayconfettiSOund();
  void PlaybottlfillSOund();
  void PlaylevelcompeleteSOund();

 private:
  void one_shot(const std::string& clip);
};

}  // namespace decant
