// A gameplay screen for tests: the real screen file and skins, the platform doubles,
// and a level catalogue written for the test, with helpers to tap and step frames.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/platform/platform.h"
#include "engine/runtime.h"
#include "puzzle/Bottlecontroller.h"
#include "puzzle/LevelContainer.h"

namespace decant::testing {

// One level of a test catalogue: bottles as palette keys, bottom first.
struct TestLevel {
  std::vector<std::string> bottles;
  int filling = 1;
};

// Palette keys of the test catalogue. 'a' differs from 'A' only in alpha.
engine::Color test_colour(char key);

class BoardTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // The backend level the next loaded screen's account reports (none: its own, 0).
  void set_backend_level(int level) { backend_level_ = level; }
  // Loads the gameplay screen playing `level` of a catalogue made of `levels`.
  void load(const std::vector<TestLevel>& levels, int level = 1);
  // Loads the gameplay screen playing `level` of the shipped catalogue.
  void load_shipped(int level);

  LevelContainer& board() const { return *LevelContainer::instance; }
  std::vector<Bottlecontroller*> bottles() const { return board().bottles_in_board_order(); }
  Bottlecontroller& bottle(int index) const;
  // The stack of a bottle as palette keys ('.' for a colour outside the palette).
  std::string stack(int index) const;
  // Marks bottles (board order) filled in the session, as a landing that completed them
  // would have; each must hold four equal layers.
  void mark_filled(const std::vector<int>& indices);

  void frames(int count) { runtime->step_frames(count); }
  // Taps through the real input path: screen pixel of the point, one frame.
  void tap_world(engine::Vec2 world);
  void tap_bottle(int index);
  // Steps until no pour runs (at most `seconds` of game time); false when one still runs.
  bool settle(double seconds = 10);

  engine::RecordingAudioSource& sound_source() const;
  engine::RecordingAudioSource& music_source() const;

  engine::PlatformDoubles doubles;
  std::unique_ptr<engine::ScopedPlatform> platform;
  std::unique_ptr<engine::Runtime> runtime;

 private:
  void load_screen(const std::string& catalogue_file, int level);
  std::optional<int> backend_level_;
};

}  // namespace decant::testing
