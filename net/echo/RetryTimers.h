// The timers of one sweep's retries and early decisions:
// - the echoes that may be followed by a retry, in send order: every one waits the same retry
//   interval, so the earliest to run out is at the front;
// - the addresses due for a retry, lowest index first: the one whose time-out ends first;
// - the addresses due for a retry beyond what the link has shown to need so far, held until the
//   loss seen calls for it or their time-out is over;
// - the addresses an error came back for, with the time each is decided silent, soonest first.
// It keeps indices and times only. The schedule owns the addresses and says, through the
// callables it passes, which entries still stand; entries that no longer do are dropped as they
// come up.
#pragma once

#include <concepts>
#include <cstddef>
#include <deque>
#include <functional>
#include <optional>
#include <queue>
#include <type_traits>
#include <utility>
#include <vector>

#include "net/echo/EchoClock.h"

namespace vantrel {

class RetryTimers {
 public:
  // What becomes of a held retry when the retries allowed rose.
  enum class HeldRetry { Drop, Release, Keep };

  // The callables below are templates, not std::function: the schedule calls them for every
  // echo it sends, and they cost no more than the loops they stand for.
  //
  // IsLatestEcho(index, attempt): whether echo `attempt` is still the latest of the address at
  // `index` and the address is still being asked; if not, the timer started with that echo is
  // stale.

  // ---- Timers of echoes that may be followed by a retry ----
  // Echo `attempt` of the address at `index` left at `sentAt`.
  void Start(std::size_t index, int attempt, EchoTimePoint sentAt) { timers_.push_back({sentAt, index, attempt}); }
  // Calls `expired(index)` for every timer, in send order, that has run `retryInterval` by
  // `now`; stale timers are dropped unseen.
  template <std::predicate<std::size_t, int> IsLatestEcho, std::invocable<std::size_t> Expired>
  void Expire(EchoTimePoint now, EchoDuration retryInterval, const IsLatestEcho& isLatest, Expired&& expired) {
    while (!timers_.empty()) {
      const Timer timer = timers_.front();
      if (isLatest(timer.index, timer.attempt)) {
        if (timer.sentAt + retryInterval > now) break;
        expired(timer.index);
      }
      timers_.pop_front();
    }
  }
  // When the earliest timer that is not stale runs out; nullopt when none is left.
  template <std::predicate<std::size_t, int> IsLatestEcho>
  std::optional<EchoTimePoint> NextExpiry(EchoDuration retryInterval, const IsLatestEcho& isLatest) const {
    for (const Timer& timer : timers_) {
      if (isLatest(timer.index, timer.attempt)) return timer.sentAt + retryInterval;
    }
    return std::nullopt;
  }

  // ---- Retries due ----
  void MakeDue(std::size_t index) { due_.push(index); }
  // The lowest index due whose retry `mayGo(index)` allows. Those below it that it refuses are
  // dropped, each after a call to `dropped(index)`.
  template <std::predicate<std::size_t> MayGo, std::invocable<std::size_t> Dropped>
  std::optional<std::size_t> FirstDue(const MayGo& mayGo, Dropped&& dropped) {
    while (!due_.empty()) {
      const std::size_t index = due_.top();
      if (mayGo(index)) return index;
      dropped(index);
      due_.pop();
    }
    return std::nullopt;
  }
  // The retry of the address at `index` is under way: no longer due, when it is the first due.
  void TakeDue(std::size_t index);
  bool AnyDue() const { return !due_.empty(); }

  // ---- Retries held until the loss seen calls for them ----
  void Hold(std::size_t index) { held_.push_back(index); }
  // Goes over the held retries in the order they were held: `review(index)` gives each a
  // HeldRetry; `released(index)` is called for each released one, in that order.
  template <typename Review, std::invocable<std::size_t> Released>
  requires std::is_invocable_r_v<HeldRetry, const Review&, std::size_t>
  void ReleaseHeld(const Review& review, Released&& released) {
    std::deque<std::size_t> held;
    held.swap(held_);
    for (const std::size_t index : held) {
      switch (review(index)) {
        case HeldRetry::Drop:
          break;
        case HeldRetry::Release:
          released(index);
          break;
        case HeldRetry::Keep:
          held_.push_back(index);
          break;
      }
    }
  }
  // Drops held retries from the oldest on while `stillWanted(index)` refuses them, each after a
  // call to `dropped(index)`; stops at the first it wants.
  template <std::predicate<std::size_t> StillWanted, std::invocable<std::size_t> Dropped>
  void DropUnwantedHeld(const StillWanted& stillWanted, Dropped&& dropped) {
    while (!held_.empty() && !stillWanted(held_.front())) {
      dropped(held_.front());
      held_.pop_front();
    }
  }
  std::size_t HeldCount() const { return held_.size(); }

  // ---- Decisions after an error ----
  // The address at `index` is decided silent at `at`, or later: decisions stay in order, so none
  // comes before one set earlier (the retry interval rarely shrinks, and then by little).
  void DecideAt(std::size_t index, EchoTimePoint at);
  // Calls `decide(index)` for every decision due by `now`, soonest first.
  template <std::invocable<std::size_t> Decide>
  void ExpireDecisions(EchoTimePoint now, Decide&& decide) {
    while (!decisions_.empty() && decisions_.front().first <= now) {
      decide(decisions_.front().second);
      decisions_.pop_front();
    }
  }
  // When the next decision is due; nullopt when none is left.
  std::optional<EchoTimePoint> NextDecision() const;

 private:
  struct Timer {
    EchoTimePoint sentAt;
    std::size_t index;
    int attempt;
  };
  std::deque<Timer> timers_;
  std::priority_queue<std::size_t, std::vector<std::size_t>, std::greater<>> due_;
  std::deque<std::size_t> held_;
  std::deque<std::pair<EchoTimePoint, std::size_t>> decisions_;
};

}  // namespace vantrel
