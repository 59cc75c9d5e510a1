// prefmanager: the preference store seen through the player's counters and switches.
#include "shared/prefmanager.h"

#include "engine/object.h"
#include "engine/platform/platform.h"
#include "shared/pref_keys.h"
#include "shared/tools_and_purposes.h"

namespace decant {
namespace {

// Looked up on each call, so no reference to the platform's store is held here.
engine::PreferenceStore& store() {
  return engine::platform().prefs;
}

std::int32_t read(const char* key, std::int32_t fallback) {
  return store().get_int(key, fallback);
}
void write(const char* key, std::int32_t value) {
  store().set_int(key, value);
}

// The store's integers are 32-bit and nothing here refuses an overflow: it wraps, as
// the 32-bit arithmetic of the stored counters always has.
std::int32_t wrapping_add(std::int32_t a, std::int32_t b) {
  // Adding as unsigned avoids the undefined behaviour of signed overflow: 2147483647 + 1 becomes
  // -2147483648.
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) + static_cast<std::uint32_t>(b));
}

}  // namespace

prefmanager* prefmanager::instance = nullptr;

void prefmanager::awake() {
  // The first instance stays. A later one, such as from a screen that brings its own, destroys its
  // object and leaves the pointer alone.
  if (instance && instance != this) {
    object().destroy();
    return;
  }
  instance = this;
}

void prefmanager::on_destroy() {
  // The check matters for a duplicate: its destruction must not clear the pointer to the instance
  // that stays.
  if (instance == this) instance = nullptr;
}

std::int32_t prefmanager::Gethintvalue() {
  return read(keys::hintpref, pref_defaults::hintpref);
}
void prefmanager::SetHintValue(std::int32_t value) {
  write(keys::hintpref, value);
}
// A read followed by a write, with no lower or upper limit: a negative amount takes hints away and
// can leave the count below zero.
void prefmanager::IncreaseHintBy(std::int32_t hintAmountToAdd) {
  SetHintValue(wrapping_add(Gethintvalue(), hintAmountToAdd));
}

// Reading is also what restocks. When the stored level differs from the one asked for, the undos
// left over are replaced by the free stock, so they do not carry over from level to level. Asking
// again for the same level leaves the count as it is.
std::int32_t prefmanager::GetUndoValue(std::int32_t level) {
  if (read(keys::undosLevel, 0) != level) {
    write(keys::undosLevel, level);
    write(keys::undosLeft, tool_free_stock(Tool::undo));
  }
  return read(keys::undosLeft, 0);
}
void prefmanager::SetUndoValue(std::int32_t value) {
  write(keys::undosLeft, value);
}
void prefmanager::IncreaseUndoBy(std::int32_t amount) {
  // Adds to whatever stock is stored, without looking at the level. Call GetUndoValue() for the
  // level first: its restock overwrites undos added before it.
  write(keys::undosLeft, wrapping_add(read(keys::undosLeft, 0), amount));
}

std::int32_t prefmanager::Gettubevalue() {
  return read(keys::tubepref, pref_defaults::tubepref);
}
void prefmanager::SettubeValue(std::int32_t value) {
  write(keys::tubepref, value);
}
void prefmanager::IncreaseTubeBy(std::int32_t tubeAmountToAdd) {
  SettubeValue(wrapping_add(Gettubevalue(), tubeAmountToAdd));
}

// Shares its key with GetCurrentCoinsValue(); the two name different defaults, which matter only
// while no coin value has been stored.
std::int32_t prefmanager::Getcoinsvalue() {
  return read(keys::coinsvalue, pref_defaults::coinsvalue_prefmanager);
}
void prefmanager::SetcoinsValue(std::int32_t value) {
  write(keys::coinsvalue, value);
}
std::int32_t prefmanager::GetCurrentCoinsValue() {
  return read(keys::coinsvalue, pref_defaults::coinsvalue_display);
}

std::int32_t prefmanager::GetWonCoinsValue() {
  return read(keys::wonCoins, pref_defaults::wonCoins);
}
void prefmanager::SetWonCoinsValue(std::int32_t coinValue) {
  write(keys::wonCoins, coinValue);
}

// Falls back to this class's own default for the key until a level has been written.
std::int32_t prefmanager::Getlevelsvalue() {
  return read(keys::unlock, pref_defaults::unlock_prefmanager);
}
void prefmanager::Setlevelsvalue(std::int32_t value) {
  write(keys::unlock, value);
}

std::int32_t prefmanager::Getmusicsvalue() {
  return read(keys::musicvalue, pref_defaults::musicvalue);
}
void prefmanager::Setmusicsvalue(std::int32_t value) {
  write(keys::musicvalue, value);
}

std::int32_t prefmanager::Getsoundsvalue() {
  return read(keys::soundvalue, pref_defaults::soundvalue);
}
void prefmanager::Setsoundsvalue(std::int32_t value) {
  write(keys::soundvalue, value);
}

std::int32_t prefmanager::Getvibrationsvalue() {
  return read(keys::vibrationvalue, pref_defaults::vibrationvalue);
}
void prefmanager::Setvibrationvalue(std::int32_t value) {
  write(keys::vibrationvalue, value);
}
std::int32_t prefmanager::Getmarksvalue() {
  return read(keys::marksvalue, pref_defaults::marksvalue);
}
void prefmanager::Setmarksvalue(std::int32_t value) {
  write(keys::marksvalue, value);
}

}  // namespace decant
