// The scheduler's set-up and its once-a-second pass over the shared action list.
#include "services/SchedulerManager.h"

#include <algorithm>

#include "engine/log.h"
#include "engine/object.h"
#include "engine/platform/platform.h"
#include "engine/type_name.h"
#include "services/EventBusManager.h"

namespace decant {
namespace {

engine::TimePoint local_now() {
  return engine::platform().clock.local_now();
}

std::string readable_type(const std::function<void()>& action) {
  return action ? engine::readable_type_name(action.target_type()) : "none";
}

}  // namespace

SchedulerEvents::SchedulerEvents(std::function<void()> action1, double inter, bool repeatit)
    : S_action(std::move(action1)),
      S_intervalInSec(inter),
      S_secCount(local_now()),
      S_repeat(repeatit) {}

SchedulerManager* SchedulerManager::instance = nullptr;
std::unique_ptr<std::vector<SchedulerEvents>> SchedulerManager::S_schedulerEventsList;

void SchedulerManager::awake() {
  if (instance) {
    object().destroy();
    return;
  }
  instance = this;
  object().set_name("SchedulerManager");
  object().keep_across_loads();
  if (!S_schedulerEventsList)
    S_schedulerEventsList = std::make_unique<std::vector<SchedulerEvents>>();
  start_routine(RunScheduler());
}

void SchedulerManager::on_destroy() {
  if (instance == this) instance = nullptr;
}

void SchedulerManager::addNewEvent(std::function<void()> action, double interval, bool repeatIt) {
  engine::log::info("Scheduler: new event " + readable_type(action) + " every " +
                    std::to_string(interval) + " s" + (repeatIt ? " (repeating)" : ""));
  if (!S_schedulerEventsList)
    S_schedulerEventsList = std::make_unique<std::vector<SchedulerEvents>>();
  S_schedulerEventsList->emplace_back(std::move(action), interval, repeatIt);
}

void SchedulerManager::run_pass() {
  auto& list = *S_schedulerEventsList;
  // The count is read again at every step, so an action that adds an entry has it
  // visited in this same pass. Entries are addressed by index because an action may
  // grow the list and move them.
  for (size_t index = 0; index < list.size(); ++index) {
    double due_ms = static_cast<double>(list[index].S_secCount.time_since_epoch().count()) +
                    list[index].S_intervalInSec * 1000.0;
    if (due_ms > static_cast<double>(local_now().time_since_epoch().count())) continue;
    auto action = list[index].S_action;
    if (action) action();
    // Measured from this pass, not from the due time: lateness accumulates, and
    // missed intervals are never made up.
    list[index].S_secCount = local_now();
    if (!list[index].S_repeat) list[index].S_removeIt = true;
  }
  if (!list.empty()) std::erase_if(list, [](const SchedulerEvents& e) { return e.S_removeIt; });
}

engine::Routine SchedulerManager::RunScheduler() {
  for (;;) {
    run_pass();
    // Game time: a time scale of 0 holds the scheduler.
    co_await engine::wait_seconds(1.0);
  }
}

}  // namespace decant
