// The scheduler: a shared list of actions, each with an interval in seconds and a repeat
// flag, checked once per second of game time by a timed routine. Times are read from
// the device's local clock, so a due action runs once however long the game was away.
#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "engine/component.h"
#include "engine/platform/time_text.h"

namespace decant {

class SchedulerEvents {
 public:
  SchedulerEvents(std::function<void()> action1, double inter, bool repeatit);

  std::function<void()> S_action;
  double S_intervalInSec;
  engine::TimePoint S_secCount;  // registration, then the last run (local clock)
  bool S_repeat;
  bool S_removeIt = false;  // a one-shot that ran; removed at the end of the pass
};

class SchedulerManager : public engine::Component {
 public:
  // The first scheduler created; a later one destroys its own object.
  static SchedulerManager* instance;
  // Shared by every scheduler: made the first time one is set up, never replaced.
  static std::unique_ptr<std::vector<SchedulerEvents>> S_schedulerEventsList;

  void awake() override;
  void on_destroy() override;

  // The first run is due `interval` seconds after this call.
  void addNewEvent(std::function<void()> action, double interval, bool repeatIt);

 private:
  engine::Routine RunScheduler();
  static void run_pass();
};

}  // namespace decant
