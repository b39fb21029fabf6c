/*
 * Keeps due retries and silent decisions in order for the schedule.
 */
#include "net/echo/RetryTimers.h"

#include <algorithm>

namespace vantrel {

void RetryTimers::TakeDue(std::size_t index) {
  if (!due_.empty() && due_.top() == index) due_.pop();
}

void RetryTimers::DecideAt(std::size_t index, EchoTimePoint at) {
  // Never earlier than the last entry, so the front stays soonest: after 120 ms, a request for 118
  // ms is stored as 120 ms.
  const EchoTimePoint soonest = decisions_.empty() ? at : std::max(at, decisions_.back().first);
  decisions_.emplace_back(soonest, index);
}

std::optional<EchoTimePoint> RetryTimers::NextDecision() const {
  if (decisions_.empty()) return std::nullopt;
  return decisions_.front().first;
}

}  // namespace vantrel
