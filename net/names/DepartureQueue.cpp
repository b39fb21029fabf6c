/*
 * Holds, for each source, two lanes of queries waiting to be sent and one queue of departures,
 * from which both timers are worked out. A query goes from Queue through Pop, or back by PutBack,
 * to Departed, and TakeDue later hands out its second try and its deadline. Because a source's
 * delays are fixed, departures must be recorded in time order: only then is the earliest timer at
 * a known position, with no sorting.
 */
#include "net/names/DepartureQueue.h"

#include <algorithm>

namespace vantrel {

DepartureQueue::DepartureQueue(const std::array<QueryTiming, kDatagramSources.size()>& timings) {
  for (std::size_t i = 0; i < sources_.size(); ++i) sources_[i].timing = timings[i];
}

void DepartureQueue::Queue(NameSource source, Lane lane, QueryId id) { Of(source).QueueOf(lane).push_back(id); }

std::optional<QueryId> DepartureQueue::Pop(NameSource source, Lane lane) {
  std::deque<QueryId>& queue = Of(source).QueueOf(lane);
  if (queue.empty()) return std::nullopt;
  const QueryId id = queue.front();
  queue.pop_front();
  return id;
}

void DepartureQueue::PutBack(NameSource source, Lane lane, QueryId id) { Of(source).QueueOf(lane).push_front(id); }

bool DepartureQueue::HasQueued(NameSource source, Lane lane) const {
  const SourceQueue& queue = Of(source);
  return !(lane == Lane::First ? queue.first : queue.again).empty();
}

bool DepartureQueue::HasQueued(NameSource source) const {
  return HasQueued(source, Lane::First) || HasQueued(source, Lane::Again);
}

void DepartureQueue::Departed(NameSource source, QueryId id, Clock::time_point at) {
  Of(source).departures.push_back({at, id});
}

std::optional<DepartureQueue::Clock::time_point> DepartureQueue::NextTimer() const {
  std::optional<Clock::time_point> next;
  const auto consider = [&next](Clock::time_point at) { next = next ? std::min(*next, at) : at; };
  for (const SourceQueue& queue : sources_) {
    if (queue.departures.empty()) continue;
    consider(queue.departures.front().at + queue.timing.timeout);
    if (queue.resendsPassed < queue.departures.size())
      consider(queue.departures[queue.resendsPassed].at + queue.timing.resendAfter);
  }
  return next;
}

// The queue is not told when a query settles, so timers still come due for settled ones.
std::vector<DepartureQueue::Due> DepartureQueue::TakeDue(Clock::time_point now) {
  std::vector<Due> due;
  for (const NameSource source : kDatagramSources) {
    SourceQueue& queue = Of(source);
    // A second try only moves the index on; the entry stays for its deadline. With delays of 500
    // and 1500 ms and departures at 0 and 100, a call at 550 hands out the first resend and sets
    // the index to 1.
    while (queue.resendsPassed < queue.departures.size() &&
           queue.departures[queue.resendsPassed].at + queue.timing.resendAfter <= now)
      due.push_back({source, queue.departures[queue.resendsPassed++].query, Due::What::Resend});
    while (!queue.departures.empty() && queue.departures.front().at + queue.timing.timeout <= now) {
      due.push_back({source, queue.departures.front().query, Due::What::Deadline});
      queue.departures.pop_front();
      // Removing the front shifts every position down by one, so the index follows. It is still 0
      // if the timeout is shorter than the resend delay.
      if (queue.resendsPassed > 0) --queue.resendsPassed;
    }
  }
  return due;
}

}  // namespace vantrel
