// Every key of the preference store, and the defaults its readers use, in one place:
// code names a key through these constants and never spells it twice.
#pragma once

#include <cstdint>
#include <string>

namespace decant::keys {

// Progression and gameplay
inline constexpr const char* levelvalue1 = "levelvalue1";    // level chosen to play
inline constexpr const char* LevelCounter = "LevelCounter";  // backend level - 1 at last win
inline constexpr const char* HintsUsed = "HintsUsed";
inline constexpr const char* hintpref = "hintpref";      // hints in stock
inline constexpr const char* tubepref = "tubepref";      // tubes in stock
inline constexpr const char* unlock = "unlock";          // highest stage of the stage list
inline constexpr const char* level = "level";            // stage shown by the stage list
inline constexpr const char* undosLeft = "undosLeft";    // undos left on the level below
inline constexpr const char* undosLevel = "undosLevel";  // the level those undos belong to
// The board of a level left mid-way: {"level": N, "board": the session's save}
inline constexpr const char* resumeBoard = "resumeBoard";
// The last level the backend confirmed, for play while it cannot be reached.
inline constexpr const char* confirmedLevel = "confirmedLevel";

// Coins
inline constexpr const char* coinsvalue = "coinsvalue";  // the local coin counter
inline constexpr const char* wonCoins = "wonCoins";

// Audio and haptics: 1 on, 0 off
inline constexpr const char* musicvalue = "musicvalue";
inline constexpr const char* soundvalue = "soundvalue";
inline constexpr const char* vibrationvalue = "vibrationvalue";
// A symbol on every liquid layer, for players who tell colours apart poorly: 1 on, 0 off
inline constexpr const char* marksvalue = "marksvalue";

// The player's language, a code of data/strings/languages.json ("en", "ja", "de", "pt-BR", …);
// absent: the device's language
inline constexpr const char* languagevalue = "languagevalue";

// Skins and backgrounds
inline constexpr const char* bottlevalue = "bottlevalue";
inline constexpr const char* bottlelockfile = "bottlelockfile";
inline constexpr const char* totalUnlockFunnels = "totalUnlockFunnels";
inline constexpr const char* backgroundvalue = "backgroundvalue";
inline constexpr const char* bglockfile = "bglockfile";
inline constexpr const char* gameplaybgvalue = "gameplaybgvalue";

// Quests, achievements and daily rewards
inline constexpr int quest_count = 6;
// "Quest0Completed" ... "Quest5Completed": 0 open, 1 claimable, 2 claimed.
std::string QuestCompleted(int index);
// "Achievement" + the tier's achievement index: 1 once reported.
std::string Achievement(int index);
inline constexpr const char* LastReward = "LastReward";
inline constexpr const char* ClaimedRewards = "ClaimedRewards";
inline constexpr const char* LastRewardTime = "LastRewardTime";
inline constexpr const char* DebugTime = "DebugTime";

// The progress mirror (progress_mirror.h): what this device counted and chose,
// and what it saw at its last look, so changes made anywhere in the game are found.
inline constexpr const char* progressReplica = "progressReplica";
inline constexpr const char* progressHintsEarned = "progressHintsEarned";
inline constexpr const char* progressHintsSpent = "progressHintsSpent";
inline constexpr const char* progressHintsSeen = "progressHintsSeen";
inline constexpr const char* progressTubesEarned = "progressTubesEarned";
inline constexpr const char* progressTubesSpent = "progressTubesSpent";
inline constexpr const char* progressTubesSeen = "progressTubesSeen";
inline constexpr const char* progressDailySeen = "progressDailySeen";
inline constexpr const char* progressDailyAt = "progressDailyAt";
inline constexpr const char* progressSkinSeen = "progressSkinSeen";
inline constexpr const char* progressSkinAt = "progressSkinAt";
inline constexpr const char* progressBackgroundSeen = "progressBackgroundSeen";
inline constexpr const char* progressBackgroundAt = "progressBackgroundAt";

// A link code the web game's address brought (another device's QR code), until the
// link panel has taken it
inline constexpr const char* linkCodeFromAddress = "linkCodeFromAddress";

// Consent
inline constexpr const char* GDPR = "GDPR";
inline constexpr const char* NPAValue = "NPAValue";  // absent until answered

}  // namespace decant::keys

// What a reader gets when its key is absent. Where readers disagree, each has its own.
namespace decant::pref_defaults {

inline constexpr std::int32_t levelvalue1_board = 0;   // the board and its caption
inline constexpr std::int32_t levelvalue1_verify = 1;  // Helpers::VerifyCurrentLocalLevel
inline constexpr std::int32_t LevelCounter = 0;
inline constexpr std::int32_t HintsUsed = 0;
inline constexpr std::int32_t hintpref = 3;
inline constexpr std::int32_t tubepref = 3;
inline constexpr std::int32_t unlock_prefmanager = 1;
inline constexpr std::int32_t unlock_stage_list = 0;         // GamePlayManager
inline constexpr std::int32_t coinsvalue_display = 0;        // coin labels, background shop
inline constexpr std::int32_t coinsvalue_prefmanager = 100;  // prefmanager::Getcoinsvalue
inline constexpr std::int32_t wonCoins = 0;
inline constexpr std::int32_t musicvalue = 1;
inline constexpr std::int32_t soundvalue = 1;
inline constexpr std::int32_t vibrationvalue = 1;
inline constexpr std::int32_t marksvalue = 0;
inline constexpr std::int32_t bottlevalue = 0;
inline constexpr const char* bottlelockfile = "10000000000";  // 11 skins, the first open
inline constexpr std::int32_t totalUnlockFunnels = 0;
inline constexpr std::int32_t backgroundvalue = 0;
inline constexpr const char* bglockfile = "10000000";  // 8 backgrounds, the first open
inline constexpr std::int32_t gameplaybgvalue = 2;
inline constexpr std::int32_t QuestCompleted = 0;
inline constexpr std::int32_t Achievement = 0;
inline constexpr std::int32_t LastReward = 0;
inline constexpr std::int32_t ClaimedRewards = 0;
inline constexpr const char* LastRewardTime = "";
inline constexpr std::int32_t DebugTime = 0;
inline constexpr std::int32_t GDPR = 0;

}  // namespace decant::pref_defaults
