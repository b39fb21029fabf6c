// A fixed set of threads that run name lookups, which can each block for seconds on a slow
// resolver, so that they run side by side and never on the owner's thread.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace vantrel {

class LookupPool {
 public:
  explicit LookupPool(int threads);
  // Drops the jobs not yet started and waits for the running ones.
  ~LookupPool();
  LookupPool(const LookupPool&) = delete;
  LookupPool& operator=(const LookupPool&) = delete;

  void Submit(std::function<void()> job);

 private:
  void Run(std::stop_token stop);

  std::mutex mutex_;
  std::condition_variable_any ready_;
  std::deque<std::function<void()>> jobs_;
  std::vector<std::jthread> threads_;
};

}  // namespace vantrel
