// What is due to leave for each source, and when: datagrams waiting to be sent (first ones and
// second ones in queues of their own) and the timers of the queries whose first datagram has
// left (the second try, the deadline). The caller passes the time in, so it runs on any clock.
//
// A source's second try and deadline come a fixed time after its first datagram left, so they
// come due in the order of the departures: one queue per source holds both (16 bytes per query,
// for a block of 65,536 asked at once).
#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <deque>
#include <optional>
#include <vector>

#include "net/names/NameRace.h"
#include "net/names/QueryTable.h"

namespace vantrel {

// A source's timers, counted from its first datagram.
struct QueryTiming {
  std::chrono::milliseconds resendAfter{0};
  std::chrono::milliseconds timeout{0};
};

class DepartureQueue {
 public:
  using Clock = std::chrono::steady_clock;

  // First datagrams go before second ones, so that under load every query is asked (and its
  // deadline started) before any is asked again.
  enum class Lane { First, Again };

  // A timer that came due.
  struct Due {
    enum class What { Resend, Deadline };
    NameSource source;
    QueryId query;
    What what;
  };

  // `timings`: per source, in the order of kDatagramSources.
  explicit DepartureQueue(const std::array<QueryTiming, kDatagramSources.size()>& timings);

  // A datagram of the query to be sent as soon as the source's sockets take it.
  void Queue(NameSource source, Lane lane, QueryId id);
  // The oldest queued in the lane, taken off it; nullopt when none is.
  std::optional<QueryId> Pop(NameSource source, Lane lane);
  // Back to the front of the lane, to go before anything queued: one that could not be sent yet.
  void PutBack(NameSource source, Lane lane, QueryId id);
  bool HasQueued(NameSource source, Lane lane) const;
  bool HasQueued(NameSource source) const;

  // The query's first datagram for `source` left at `at`: its second try and deadline run from
  // then. Called once per query and source, in the order of time.
  void Departed(NameSource source, QueryId id, Clock::time_point at);
  // When the next timer comes due; nullopt when none runs.
  std::optional<Clock::time_point> NextTimer() const;
  // The timers due at `now`, taken off: source by source, its second tries before its
  // deadlines, each in the order of the departures.
  std::vector<Due> TakeDue(Clock::time_point now);

 private:
  struct Departure {
    Clock::time_point at;
    QueryId query;
  };

  struct SourceQueue {
    QueryTiming timing;
    std::deque<QueryId> first;
    std::deque<QueryId> again;
    std::deque<Departure> departures;
    // Departures before this one have had their second try.
    std::size_t resendsPassed = 0;

    std::deque<QueryId>& QueueOf(DepartureQueue::Lane lane) {
      return lane == DepartureQueue::Lane::First ? first : again;
    }
  };

  SourceQueue& Of(NameSource source) { return sources_[SourceIndex(source)]; }
  const SourceQueue& Of(NameSource source) const { return sources_[SourceIndex(source)]; }

  std::array<SourceQueue, kDatagramSources.size()> sources_;
};

}  // namespace vantrel
