/*
 * Worker threads share one mutex-guarded queue and take jobs in the order submitted.
 */
#include "scan/LookupPool.h"

namespace vantrel {

LookupPool::LookupPool(int threads) {
  threads_.reserve(static_cast<std::size_t>(std::max(threads, 1)));
  for (int i = 0; i < std::max(threads, 1); ++i)
    threads_.emplace_back([this](std::stop_token stop) { Run(stop); });
}

LookupPool::~LookupPool() {
  {
    std::lock_guard lock(mutex_);
    // The wait in Run returns true while jobs remain, even after a stop request, so this must come
    // before the join or the queue would be worked through first.
    jobs_.clear();
  }
  for (auto& thread : threads_) thread.request_stop();
  ready_.notify_all();
  threads_.clear();  // joins
}

void LookupPool::Submit(std::function<void()> job) {
  {
    std::lock_guard lock(mutex_);
    jobs_.push_back(std::move(job));
  }
  ready_.notify_one();
}

void LookupPool::Run(std::stop_token stop) {
  while (true) {
    std::function<void()> job;
    {
      std::unique_lock lock(mutex_);
      if (!ready_.wait(lock, stop, [this] { return !jobs_.empty(); })) return;
      job = std::move(jobs_.front());
      jobs_.pop_front();
    }
    // Runs unlocked, so a job may itself call Submit.
    job();
  }
}

}  // namespace vantrel
