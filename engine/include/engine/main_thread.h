// The bridge from worker threads to the game thread. I/O runs on workers; its
// replies are posted here and run on the main thread when the runtime drains the
// queue at the start of each frame, so game code never needs a lock.
#pragma once

#include <functional>

namespace engine::main_thread {

// Safe from any thread. The task runs on the main thread during a later drain.
void post(std::function<void()> task);

// Runs every task posted before the call, in posting order. Tasks posted while
// draining wait for the next drain, so a reply that posts again cannot starve a frame.
// Returns the number of tasks run. Main thread only.
int drain();

// Tasks waiting; tests and the headless driver use it to wait for I/O.
int pending();

// Called after every post, on the posting thread, so that a front end sleeping while
// nothing moves wakes for the reply. Safe from any thread; nullptr for none.
void set_wake_hook(void (*hook)());

}  // namespace engine::main_thread
