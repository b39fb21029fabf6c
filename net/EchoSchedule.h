// The bookkeeping of one sweep, without sockets or clocks: which address to send next, the send
// pace, the bound on echoes in flight, each echo's time-out, back-off when the kernel pushes back,
// and the in-order reporting of outcomes. Every call that depends on time takes `now`, so the
// rules are tested with made-up times and the socket loop around it stays thin.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <utility>
#include <vector>

#include "net/Prober.h"

namespace vantrel {

class EchoSchedule {
 public:
  using Clock = std::chrono::steady_clock;
  using TimePoint = Clock::time_point;
  using Duration = Clock::duration;

  // Pause after the kernel first pushes back, and the longest pause as it keeps doing so.
  static constexpr Duration kFirstBackOff = std::chrono::microseconds(500);
  static constexpr Duration kLongestBackOff = std::chrono::milliseconds(8);
  // Sends allowed in one burst: 2 ms worth at the send rate, at least one.
  static constexpr Duration kBurstLength = std::chrono::milliseconds(2);

  EchoSchedule(std::size_t count, const EchoSettings& settings, TimePoint start);

  // The address to send now, or nullopt when the pace, the bound on echoes in flight, a back-off
  // or the end of the list says to wait. The same index comes back until it is marked.
  std::optional<std::size_t> NextToSend(TimePoint now);
  // The echo to `index` left at `now`; its time-out starts now.
  void MarkSent(std::size_t index, TimePoint now);
  // The kernel could not take the echo now (full buffers, full neighbour table): the same
  // address goes first again after a pause. Never counts as an answer or as silence.
  void MarkBusy(std::size_t index, TimePoint now);
  // The address cannot answer: the kernel refused to send to it, or an error came back for it.
  void MarkRefused(std::size_t index);
  // Decided before any send: the address cannot answer (nothing on the link answered for it).
  // Ignored for the address being retried and for addresses already sent to.
  void MarkUnreachable(std::size_t index);
  // A matching echo reply arrived. Ignored unless the echo is still in flight.
  void MarkAnswered(std::size_t index);
  // Every echo in flight whose time-out has passed at `now` is decided as silent.
  void ExpireDue(TimePoint now);

  // Outcomes decided and next in address order, oldest first; each is handed out once.
  std::vector<std::pair<std::size_t, bool>> TakeReports();

  // When the loop has something to do without being woken by the socket: the next send slot or
  // the earliest time-out. Never earlier than `now`; nullopt when only replies can move things.
  std::optional<TimePoint> NextWake(TimePoint now) const;

  bool Finished() const { return reported_ == states_.size(); }
  std::size_t InFlight() const { return inFlight_; }

 private:
  enum class State : std::uint8_t { Waiting, InFlight, Answered, Silent };

  bool HasUnsent() const { return retry_.has_value() || next_ < states_.size(); }
  void Decide(std::size_t index, State outcome);
  // Moves `next_` past addresses decided before they were tried.
  void SkipDecided();

  std::vector<State> states_;
  Duration timeout_;
  // Pacing as a virtual schedule: each send moves `paced_` on by one interval; a send is allowed
  // while `paced_` is at most `burst_` ahead of now, so an idle pause banks no more than a burst.
  Duration interval_;
  Duration burst_;
  std::size_t maxInFlight_;

  TimePoint paced_;
  std::size_t next_ = 0;               // first index never tried
  std::optional<std::size_t> retry_;   // pushed back, goes first
  TimePoint resumeAt_;                 // no send before this (back-off)
  Duration backOff_ = kFirstBackOff;
  std::size_t inFlight_ = 0;
  // Echoes in send order with their deadlines; the time-out is the same for all, so deadlines
  // are in order too. Entries decided early are skipped when they reach the front.
  std::deque<std::pair<TimePoint, std::size_t>> deadlines_;
  std::size_t reported_ = 0;
};

}  // namespace vantrel
