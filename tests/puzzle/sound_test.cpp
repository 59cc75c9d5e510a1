// Sound and vibration: settings applied as mutes, effects as one-shots, the shared
// pour sound, vibration only when switched on, and the level-complete reaction.
#include "board_fixture.h"
#include "engine/object.h"
#include "puzzle/GameManager.h"
#include "shared/SoundManager.h"
#include "shared/ads/reward_hooks.h"
#include "shared/board_events.h"

namespace decant::testing {
namespace {

// Preferences are set before the board loads, so each test sees them applied at start-up as well
// as later.
class SoundTest : public BoardTest {
 protected:
  // Needs load_board() first: the tap on bottle 0 lifts it, and the tap on bottle 2 is the refused
  // pour, because B and C differ.
  void refuse_a_move() {
    tap_bottle(0);
    tap_bottle(2);  // [A B] onto [C]: refused
  }
  // Strings read bottom to top. Bottle 1 is empty, so a pour from bottle 0 is allowed there and
  // moves a single B, which fills nothing.
  void load_board() { load({{{"AB", "", "C", "BBB"}, 1}}); }
};

TEST_F(SoundTest, MusicStartsOnceWhateverTheSettingAndMutesFollowThePreferences) {
  doubles.prefs.set_int("musicvalue", 0);
  load_board();
  EXPECT_EQ(music_source().clip(), "Music");
  EXPECT_TRUE(music_source().is_playing());
  EXPECT_TRUE(music_source().mute());
  EXPECT_FALSE(sound_source().mute());
  doubles.prefs.set_int("musicvalue", 1);
  // Changing the preference after loading is followed by this call, which applies it to the source
  // that is already playing.
  SoundManager::instance->SetMusicSource();
  EXPECT_FALSE(music_source().mute());
  EXPECT_TRUE(music_source().is_playing());
}

TEST_F(SoundTest, SoundOffSilencesEveryEffectButNotTheMusic) {
  doubles.prefs.set_int("soundvalue", 0);
  load_board();
  refuse_a_move();
  // The refusal dropped bottle 0, so it must be tapped again before bottle 1 can be its target.
  tap_bottle(0);
  tap_bottle(1);
  ASSERT_TRUE(settle());
  EXPECT_TRUE(sound_source().mute());
  EXPECT_FALSE(music_source().mute());
  // Muted effects are still recorded as one-shots; only the audible list stays empty. Checking
  // both proves that effects were requested at all.
  EXPECT_FALSE(sound_source().one_shots().empty());
  EXPECT_TRUE(sound_source().audible_one_shots().empty());
  // The pour sound is played as a clip, not a one-shot, so it is looked for in the event log. The
  // flag keeps the loop from passing when no such event exists.
  bool pour_sound_played = false;
  for (const auto& e : sound_source().events)
    if (e.kind == engine::AudioEvent::Kind::play && e.clip == "waterdropsound") {
      pour_sound_played = true;
      EXPECT_FALSE(e.audible);
    }
  EXPECT_TRUE(pour_sound_played);
}

TEST_F(SoundTest, VibratesOnlyWhenTheSettingIsExactlyOne) {
  // The value 2 tells "equal to one" apart from "not zero".
  for (int setting : {1, 0, 2}) {
    SCOPED_TRACE(setting);
    doubles.prefs.set_int("vibrationvalue", setting);
    doubles.vibration.count = 0;
    load_board();
    refuse_a_move();
    EXPECT_EQ(doubles.vibration.count, setting == 1 ? 1 : 0);
    EXPECT_EQ(sound_source().one_shots(), std::vector<std::string>{"errormessage"});
  }
}

TEST_F(SoundTest, OverlappingPoursShareThePourSound) {
  load({{{"AB", "", "CD", ""}, 1}});
  tap_bottle(0);
  tap_bottle(1);
  // The ten-frame gap starts the second pour while the first is still running.
  frames(10);
  tap_bottle(2);
  tap_bottle(3);
  // The first tilt back clears the clip for both pours, the second tilt restarted it.
  int plays = 0, clears = 0;
  // Each call advances the board a little and returns true once it is at rest, so the body stays
  // empty.
  while (!settle(0.02)) {
  }
  for (const auto& e : sound_source().events) {
    plays += e.kind == engine::AudioEvent::Kind::play && e.clip == "waterdropsound";
    clears += e.kind == engine::AudioEvent::Kind::clip && e.clip.empty();
  }
  EXPECT_EQ(plays, 2);
  EXPECT_EQ(clears, 2);
  EXPECT_TRUE(sound_source().clip().empty());
}

TEST_F(SoundTest, FillingTheTargetCountPlaysConfettiCompletionAndHandsOffOnce) {
  int handoffs = 0;
  engine::ScopedConnection heard = board_events().levelCompleted.connect([&](int) { ++handoffs; });
  load({{{"B", "BBB", "CC", "CC", ""}, 2}});
  // B onto BBB makes four layers and fills one bottle of the two required, so nothing is handed
  // off yet.
  tap_bottle(0);
  tap_bottle(1);
  ASSERT_TRUE(settle());
  EXPECT_EQ(board().CurrentfilledBottles(), 1);
  EXPECT_EQ(handoffs, 0);
  tap_bottle(2);
  tap_bottle(3);
  ASSERT_TRUE(settle());
  EXPECT_EQ(board().CurrentfilledBottles(), 2);
  EXPECT_EQ(handoffs, 1);
  const auto shots = sound_source().one_shots();
  // Confetti sounds once per filled bottle, the completion sound once per level.
  EXPECT_EQ(std::count(shots.begin(), shots.end(), "confettiparticle"), 2);
  EXPECT_EQ(std::count(shots.begin(), shots.end(), "levelcompeletesound"), 1);
  // Two bottles filled but one vibration is expected, so it does not come with every fill.
  EXPECT_EQ(doubles.vibration.count, 1);
}

TEST_F(SoundTest, ASecondSoundManagerRemovesItsOwnObject) {
  load_board();
  SoundManager* first = SoundManager::instance;
  engine::Object* extra = runtime->create_object("ExtraSound");
  extra->add_component<SoundManager>();
  frames(1);
  EXPECT_EQ(SoundManager::instance, first);
  EXPECT_EQ(runtime->find("ExtraSound"), nullptr);
}

// What the board says, in the order it happens; the level's completion carries the
// board's count, so a rewarded skip after the last fill arrives as a second one.
TEST_F(SoundTest, TheBoardSaysWhatHappenedThroughItsSignals) {
  std::vector<std::string> heard;
  BoardEvents& events = board_events();
  // Declared after the vector the handlers write to, so the connections are destroyed first.
  std::vector<engine::ScopedConnection> listening;
  listening.emplace_back(events.pourStarted.connect([&] { heard.push_back("started"); }));
  listening.emplace_back(events.pourSettled.connect([&] { heard.push_back("settled"); }));
  listening.emplace_back(events.bottleFilled.connect([&] { heard.push_back("filled"); }));
  listening.emplace_back(events.levelCompleted.connect(
      [&](int completions) { heard.push_back("completed " + std::to_string(completions)); }));
  load({{{"B", "BBB", "CC", "CC", ""}, 2}});
  tap_bottle(0);
  tap_bottle(1);
  ASSERT_TRUE(settle());
  EXPECT_EQ(heard, (std::vector<std::string>{"started", "filled", "settled"}));
  heard.clear();
  tap_bottle(2);
  tap_bottle(3);
  ASSERT_TRUE(settle());
  // The number is the count of completions, not of filled bottles, which is 2 here.
  EXPECT_EQ(heard, (std::vector<std::string>{"started", "filled", "completed 1", "settled"}));
  heard.clear();
  ads::reward_hooks().skip_level();  // the board put itself in the skip slot
  EXPECT_EQ(heard, (std::vector<std::string>{"completed 2"}));
}

}  // namespace
}  // namespace decant::testing
