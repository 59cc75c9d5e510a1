// Star sounds: each source honours the sound switch like the sound manager's.
#include "flow/star_sounds.h"

#include "engine/object.h"
#include "engine/platform/platform.h"
#include "shared/prefmanager.h"

namespace decant {

void StarSoundBase::fields(engine::Fields& f) {
  f("clip", clip);
  f("pitch", pitch);
}

void StarSoundBase::schedule(float pitch_override, double delay) {
  source = engine::platform().audio.create_source(object().name());
  source->set_clip(clip);
  if (pitch_override >= 0) pitch = pitch_override;
  source->set_pitch(pitch);
  source->set_mute(prefmanager::Getsoundsvalue() != 1);
  invoke(&StarSoundBase::SoundOn, delay);
}

void StarSoundBase::SoundOn() {
  if (source) source->play();
}

}  // namespace decant
