/*
 * Carries tasks from any thread to the one that calls drain(). post() appends under the mutex,
 * then calls the wake hook if one is set. drain() takes the whole queue and runs it in order of
 * arrival.
 */
#include "engine/main_thread.h"

#include <atomic>
#include <mutex>
#include <vector>

namespace engine::main_thread {
namespace {

std::mutex queue_mutex;
std::vector<std::function<void()>> queue;
std::atomic<void (*)()> wake_hook{nullptr};

}  // namespace

void post(std::function<void()> task) {
  {
    std::lock_guard lock(queue_mutex);
    queue.push_back(std::move(task));
  }
  if (auto hook = wake_hook.load(std::memory_order_acquire)) hook();
}

int drain() {
  std::vector<std::function<void()>> batch;
  {
    std::lock_guard lock(queue_mutex);
    // Swapping empties the queue, so tasks run without the lock: one that calls post() does not
    // deadlock, and its new task waits for the next drain().
    batch.swap(queue);
  }
  for (auto& task : batch) task();
  return static_cast<int>(batch.size());
}

int pending() {
  std::lock_guard lock(queue_mutex);
  return static_cast<int>(queue.size());
}

void set_wake_hook(void (*hook)()) {
  wake_hook.store(hook, std::memory_order_release);
}

}  // namespace engine::main_thread
