// The second attribution service's event names.
#include "services/SingularManager.h"

#include <string>

#include "engine/object.h"
#include "shared/attribution/attribution_client.h"

namespace decant {

SingularManager* SingularManager::Instance = nullptr;

void SingularManager::awake() {
  // Every screen brings one, and each is kept across loads: the newest takes over and the
  // one it replaces goes, or every load would leave one more object on every later frame.
  if (Instance && Instance != this) Instance->object().destroy();
  Instance = this;
  AttributionEvents::current = this;
  object().keep_across_loads();
}

void SingularManager::on_destroy() {
  if (Instance == this) Instance = nullptr;
  if (AttributionEvents::current == this) AttributionEvents::current = nullptr;
}

void SingularManager::CustomEvent(const std::string& eventName) {
  attribution::second_service().send_event("CustomEvent_" + eventName + "_tintlab");
}

void SingularManager::LevelCompleteEvent(int32_t level) {
  attribution::AttributionClient& second = attribution::second_service();
  second.send_event("level_" + std::to_string(level) + "_completed_tintlab");
  if (level > 10) second.send_event("level_" + std::to_string(level - 10) + "_tintlab");
}

void SingularManager::SpinWheel() {
  attribution::second_service().send_event("SpinWheel");
}

}  // namespace decant
