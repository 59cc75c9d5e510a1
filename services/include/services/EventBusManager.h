// The event bus: event types mapped to lists of parameterless listeners, published by
// a static call. The bus lives on a screen object that it keeps across screen loads.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <vector>

#include "engine/component.h"

namespace decant {

enum class EvtType : std::int32_t {
  VideoAdLoaded = 0,
};

class EventBusManager : public engine::Component {
 public:
  // The bus: the one found earlier, or the first active one in the loaded screens
  // (then set up); null, with an error line in the log, when there is none.
  static EventBusManager* instance();
  // Runs the listeners of the type once, in the order they were added; a type with no
  // entry does nothing.
  static void publishEvent(EvtType eventType);

  // Listeners by type. The bus offers no operation to add or remove them.
  std::map<EvtType, std::vector<std::function<void()>>> eventDictionary;

  void on_destroy() override;

 private:
  void init();
  static EventBusManager* _instance;
};

}  // namespace decant
