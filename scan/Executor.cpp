/*
 * Gives each task its own thread and joins the finished ones before starting another.
 */
#include "scan/Executor.h"

namespace vantrel {

ThreadPerTask::~ThreadPerTask() {
  for (Running& running : running_) running.thread.join();
}

void ThreadPerTask::Run(std::function<void()> task) {
  JoinReturned();
  Running& running = running_.emplace_back();
  // The thread keeps a reference to its own flag, which stays valid because std::list never
  // relocates its elements.
  running.thread = std::thread([&returned = running.returned, task = std::move(task)] {
    task();
    returned.store(true, std::memory_order_release);
  });
}

void ThreadPerTask::JoinReturned() {
  for (auto it = running_.begin(); it != running_.end();) {
    if (it->returned.load(std::memory_order_acquire)) {
      it->thread.join();
      it = running_.erase(it);
    } else {
      ++it;
    }
  }
}

}  // namespace vantrel
