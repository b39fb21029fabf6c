// Where the scan's walks run. The driver hands each walk over as a task; production gives every
// task a thread of its own, tests run them on their own thread when they choose.
#pragma once

#include <atomic>
#include <functional>
#include <list>
#include <thread>

namespace vantrel {

class Executor {
 public:
  virtual ~Executor() = default;
  // Runs `task` now or later, on any thread; does not wait for it.
  virtual void Run(std::function<void()> task) = 0;
};

// A thread for each task. Threads whose task has returned are joined at the next Run(); the
// destructor waits for the others.
class ThreadPerTask final : public Executor {
 public:
  ThreadPerTask() = default;
  ~ThreadPerTask() override;
  ThreadPerTask(const ThreadPerTask&) = delete;
  ThreadPerTask& operator=(const ThreadPerTask&) = delete;

  void Run(std::function<void()> task) override;

 private:
  struct Running {
    std::atomic<bool> returned{false};
    std::thread thread;
  };

  void JoinReturned();

  std::list<Running> running_;
};

}  // namespace vantrel
