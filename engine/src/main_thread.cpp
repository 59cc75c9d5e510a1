/*
 * Lets any thread queue tasks that run later, in posting order, on whichever thread calls drain;
 * one mutex guards the queue but is not held while the tasks run.
 */
#include "engine/main_thread.h"

#include <mutex>
#include <vector>

namespace engine::main_thread {
namespace {

std::mutex queue_mutex;
std::vector<std::function<void()>> queue;

}  // namespace

void post(std::function<void()> task) {
  std::lock_guard lock(queue_mutex);
  queue.push_back(std::move(task));
}

int drain() {
  std::vector<std::function<void()>> batch;
  {
    std::lock_guard lock(queue_mutex);
    // A task may itself call post: the swap leaves such new tasks for the next drain, so one drain
    // cannot loop forever.
    batch.swap(queue);
  }
  for (auto& task : batch) task();
  return static_cast<int>(batch.size());
}

int pending() {
  std::lock_guard lock(queue_mutex);
  return static_cast<int>(queue.size());
}

}  // namespace engine::main_thread
