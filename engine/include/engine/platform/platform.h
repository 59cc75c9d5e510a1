// The device services the game runs on, in one place. Front ends install the real set
// at start-up; until then (and in tests) the game sees a set of doubles, so code that
// reaches for a service always finds one.
#pragma once

#include "engine/platform/audio.h"
#include "engine/platform/clock.h"
#include "engine/platform/device_identity.h"
#include "engine/platform/display.h"
#include "engine/platform/http.h"
#include "engine/platform/preference_store.h"
#include "engine/platform/settings.h"
#include "engine/platform/url_opener.h"
#include "engine/platform/vibration.h"

namespace engine {

struct Platform {
  Clock& clock;
  DeviceIdentity& device;
  UrlOpener& urls;
  DisplaySleep& display;
  Vibration& vibration;
  Audio& audio;
  HttpClient& http;
  PreferenceStore& prefs;
  const Settings& settings;
};

// The current services. Main thread; do not keep the reference across set_platform.
const Platform& platform();
// Installs a set; the objects must outlive their use. Main thread, normally once.
void set_platform(const Platform& services);

// One of each double, ready to be installed.
struct PlatformDoubles {
  FakeClock clock;
  FixedDeviceIdentity device;
  RecordingUrlOpener urls;
  RecordingDisplaySleep display;
  RecordingVibration vibration;
  RecordingAudio audio;
  FakeHttpClient http;
  MemoryPreferenceStore prefs;
  Settings settings;

  Platform view() {
    return Platform{clock, device, urls, display, vibration, audio, http, prefs, settings};
  }
};

// The doubles that platform() gives before any set_platform.
PlatformDoubles& default_platform_doubles();

// Installs a set for a scope (a test) and puts the previous one back afterwards.
class ScopedPlatform {
 public:
  explicit ScopedPlatform(const Platform& services);
  ~ScopedPlatform();
  ScopedPlatform(const ScopedPlatform&) = delete;
  ScopedPlatform& operator=(const ScopedPlatform&) = delete;

 private:
  Platform previous_;
};

}  // namespace engine
