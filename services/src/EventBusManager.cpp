// The event bus: found in the loaded screens on first use, then kept for the run.
#include "services/EventBusManager.h"

#include "engine/log.h"
#include "engine/object.h"
#include "engine/runtime.h"

namespace decant {

EventBusManager* EventBusManager::_instance = nullptr;

EventBusManager* EventBusManager::instance() {
  if (_instance) return _instance;
  if (auto* runtime = engine::Runtime::current()) {
    EventBusManager* found = nullptr;
    runtime->for_each_object([&](engine::Object& object) {
      if (found || object.destroyed() || !object.active_in_hierarchy()) return;
      if (auto* bus = object.get_component<EventBusManager>(); bus && bus->enabled()) found = bus;
    });
    if (found) {
      _instance = found;
      found->init();
      return found;
    }
  }
  engine::log::error("There needs to be one active EventBusManager in the screen.");
  return nullptr;
}

void EventBusManager::init() {
  // The dictionary is a member, created with the component and never replaced.
  object().keep_across_loads();
}

void EventBusManager::publishEvent(EvtType eventType) {
  EventBusManager* bus = instance();
  if (!bus) return;
  auto entry = bus->eventDictionary.find(eventType);
  if (entry == bus->eventDictionary.end()) return;
  // A copy: a listener that changes the table must not pull the list from under us.
  auto listeners = entry->second;
  for (auto& listener : listeners)
    if (listener) listener();
}

void EventBusManager::on_destroy() {
  if (_instance == this) _instance = nullptr;
}

}  // namespace decant
