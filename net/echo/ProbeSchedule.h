// The bookkeeping of one sweep, without sockets or clocks: which probe to send next (an echo; on a
// local link, first an ARP request: LinkPresence runs one schedule for those), the send pace, the
// bound on probes in flight, when a silent address is asked again, when it is decided,
// back-off when the kernel pushes back, and the in-order reporting of outcomes (with answers
// also told as they arrive). Every call that depends on time takes `now`, so the rules are
// tested with made-up times and the socket loop around it stays thin.
//
// An address gets its first echo in list order. While it stays silent it is asked again, up to
// `retries` times, each time one retry interval after its latest echo and never later than the
// time-out after its first; a reply to any of its echoes counts, and it is reported once. The
// retry interval follows the round trips seen in this sweep (smoothed round trip plus four times
// its variation, RFC 6298 §2), never below `minRetryInterval`. A silent address is decided when the time-out
// after its first echo has passed and, when it was asked again, one retry interval after its last
// echo: never later than the time-out plus one retry interval.
//
// Every silent address gets one retry. Further ones, up to `retries`, are sent only as far as the
// loss this sweep has seen calls for: from the echoes that answering addresses needed, the share
// of echoes or replies the link loses is estimated, and a silent address is asked again while a
// live host would still have more than LossEstimator::kMostMissedShare chance of having lost
// every echo so far. A link that loses nothing so costs two echoes per silent address, one that
// loses one round trip in ten three, one that loses one in five four.
//
// First echoes and retries share the send pace. Until enough answers tell how lossy the link is,
// first retries go as soon as they are due, so that their answers tell it early. After that,
// first echoes go first, unless waiting longer would leave a retry's address too little of its
// time-out for its retries; and when the retries that may still be needed would not fit into the
// time-out after the last first echo, first echoes are spread out so that they do, at the pace
// the machine is seen to keep. A large sweep then takes about its echoes at the send rate,
// instead of that plus a whole time-out.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <utility>
#include <vector>

#include "net/echo/EchoClock.h"
#include "net/echo/EchoSettings.h"
#include "net/echo/InOrderReports.h"
#include "net/echo/LossEstimator.h"
#include "net/echo/RetryTimers.h"
#include "net/echo/RoundTripEstimator.h"
#include "net/echo/SendPacer.h"

namespace vantrel {

// A coordinator of parts that keep one concern each: SendPacer (pace, burst, back-off, send
// cost), RoundTripEstimator (the retry interval), LossEstimator (the retries the loss calls for),
// RetryTimers (when retries come due, which goes first, which wait for the loss to call for
// them; decisions after an error) and InOrderReports (outcomes in address order). It owns what
// they share: each address's echoes and state, and the bound on echoes in flight.
class ProbeSchedule {
 public:
  using Clock = EchoClock;
  using TimePoint = EchoTimePoint;
  using Duration = EchoDuration;

  // Pause after the kernel first pushes back, and the longest pause as it keeps doing so.
  static constexpr Duration kFirstBackOff = SendPacer::kFirstBackOff;
  static constexpr Duration kLongestBackOff = SendPacer::kLongestBackOff;
  // Sends allowed in one burst: 2 ms worth at the send rate, at least one.
  static constexpr Duration kBurstLength = SendPacer::kBurstLength;

  // One echo: the address's index and which of its echoes it is (0: the first).
  struct Echo {
    std::size_t index = 0;
    int attempt = 0;
    friend bool operator==(const Echo&, const Echo&) = default;
  };

  ProbeSchedule(std::size_t count, const EchoSettings& settings, TimePoint start);

  // The echo to send now, or nullopt when the pace, the bound on echoes in flight, a back-off or
  // the lack of anything due says to wait. The same echo comes back until it is marked.
  std::optional<Echo> NextToSend(TimePoint now);
  // The echo left at `now`.
  void MarkSent(Echo echo, TimePoint now);
  // The kernel could not take the echo now (full buffers, full neighbour table): the same echo
  // goes first again after a pause. Never counts as an answer or as silence, unless the kernel
  // keeps pushing it back for longer than the time-out (kShortestBusyWait at least): then it is
  // given up as if refused (a first echo decides its address silent; a retry is dropped and its
  // address decided when its time comes), so that a pause that does not pass ends all the same.
  // After that, until an echo is sent again, each echo it pushes back is given up at once: a
  // kernel that drops everything (a firewall rule at the interface) costs one wait, not one each.
  void MarkBusy(Echo echo, TimePoint now);
  static constexpr Duration kShortestBusyWait = std::chrono::milliseconds(100);
  // The kernel refused to send the echo just tried to the address: it cannot answer.
  void MarkRefused(std::size_t index);
  // An error came back at `now` for an echo sent to the address (unreachable and the like): it is
  // not asked again, and is decided silent one retry interval after its latest echo unless a reply
  // comes first (an error can be forged, and must not outrun the reply it races). Ignored unless
  // the address is waiting for an answer: an error quoting an echo that has not left yet is
  // forged or left over from another sweep.
  void MarkErrorReturned(std::size_t index, TimePoint now);
  // Decided before any send: the address cannot answer (nothing on the link answered for it).
  // Ignored for an address being tried and for addresses already sent to.
  void MarkUnreachable(std::size_t index);
  // A reply arrived at `now` for echo `attempt` of the address (nullopt: the reply does not say
  // which of its echoes it answers). Ignored unless the address is waiting for an answer.
  void MarkAnswered(std::size_t index, std::optional<int> attempt, TimePoint now);
  // At most `count` first echoes may go from now on (retries are not counted), until the next
  // call; nullopt: as many as the pace allows. For what outside the schedule limits new
  // addresses (NeighbourBudget); a pushed-back echo goes again whatever the count.
  void LimitFirstEchoes(std::optional<std::size_t> count) { firstEchoAllowance_ = count; }
  // Echoes whose retry interval has passed make way for a retry; silent addresses whose wait is
  // over are decided.
  void ExpireDue(TimePoint now);

  // Outcomes decided and next in address order, oldest first; each is handed out once.
  std::vector<std::pair<std::size_t, bool>> TakeReports() { return reports_.TakeReports(); }
  // Addresses whose first reply arrived since the last call, in the order the replies came,
  // whether or not the addresses below them are decided; each index once.
  std::vector<std::size_t> TakeAnswered() { return reports_.TakeAnswered(); }
  // When a sweep stops: the addresses that answered but are not yet reported (an address below
  // them is still undecided), in address order. They count as reported from then on: neither
  // TakeReports nor this call hands them out again.
  std::vector<std::size_t> TakeAnsweredUnreported() { return reports_.TakeAnsweredUnreported(); }

  // When the loop has something to do without being woken by the socket: the next send slot, the
  // next retry coming due or the earliest decision. Never earlier than `now`; nullopt when only
  // replies can move things.
  std::optional<TimePoint> NextWake(TimePoint now) const;

  bool Finished() const { return reports_.AllHandedOut(); }
  // Whether the kernel refused every address of the list (MarkRefused decided each of them).
  bool AllRefused() const { return refused_ == addresses_.size(); }
  // Echoes awaiting an answer: an address's latest echo, until the address is decided or, when it
  // may be asked again, until its retry interval has passed.
  std::size_t InFlight() const { return inFlight_; }
  // The wait before an address is asked again, from the round trips seen so far.
  Duration RetryInterval() const { return roundTrips_.RetryInterval(); }

 private:
  enum class Phase : std::uint8_t { Waiting, Asking, Decided };
  struct Address {
    Phase phase = Phase::Waiting;
    std::uint8_t sent = 0;  // echoes sent so far
    bool open = false;      // may still get a retry
    bool awaiting = false;  // its latest echo counts as in flight
    bool errored = false;   // an error came back for it
    TimePoint first{};      // when its first echo left
    TimePoint last{};       // when its latest echo left
  };

  bool HasUnsent() const { return next_ < addresses_.size(); }
  bool FirstEchoAllowed() const { return !firstEchoAllowance_ || *firstEchoAllowance_ > 0; }
  bool CanSendAt(TimePoint now) const { return inFlight_ < maxInFlight_ && pacer_.Allows(now); }
  TimePoint WindowEnd(const Address& address) const { return address.first + timeout_; }
  TimePoint DecisionTime(const Address& address) const;
  bool IsLatestEcho(std::size_t index, int attempt) const;
  // Retries that fit into the time-out after a first echo, one interval apart.
  int RetriesThatFit() const;
  // Retries an address may get now and that first echoes keep room for: those the loss seen so
  // far calls for, as far as they fit.
  int RetriesToPlanFor() const { return std::min(RetriesThatFit(), loss_.RetriesCalledFor()); }
  // The wait between two first echoes that leaves room, within the time-out after the last one,
  // for every retry still owed.
  Duration FirstEchoInterval() const;
  // Counts the answers that have become comparable; lets held retries go when the loss calls for
  // more retries than before.
  void CountComparableAnswers(TimePoint now);
  std::optional<std::size_t> NextRetry(TimePoint now);
  void Decide(std::size_t index, bool answered);
  // The address gets no more retries.
  void CloseRetries(Address& address);
  // Its latest echo no longer counts as in flight; its next retry may go.
  void MakeDue(std::size_t index);
  // A later retry than before is called for: held retries it allows may go.
  void ReleaseHeldRetries();
  // Moves `next_` past addresses decided before they were tried.
  void SkipDecided();
  // The pushed-back echo waited too long for the kernel: no more tries.
  void GiveUpPushedBack();

  std::vector<Address> addresses_;
  Duration timeout_;
  int retries_;
  std::size_t maxInFlight_;

  SendPacer pacer_;
  RoundTripEstimator roundTrips_;
  LossEstimator loss_;
  RetryTimers timers_;
  InOrderReports reports_;

  std::size_t next_ = 0;                           // first index never tried
  std::size_t unsent_;                             // addresses not yet sent to and not decided
  std::size_t openAddresses_ = 0;                  // addresses that may still get a retry
  std::size_t openRetriesSent_ = 0;                // retries those have had
  std::optional<Echo> pushedBack_;                 // the kernel pushed back; goes first
  TimePoint pushedBackSince_{};                    // when the kernel first pushed it back
  bool pushBackGivenUp_ = false;                   // an echo was given up, and nothing was sent since
  std::optional<std::size_t> firstEchoAllowance_;  // LimitFirstEchoes, less the first echoes sent since
  std::size_t inFlight_ = 0;
  std::size_t refused_ = 0;  // addresses decided by MarkRefused
  // Addresses being asked, in the order of their first echoes, which is the order of their
  // decisions but for the retry interval after a last echo.
  std::deque<std::size_t> asking_;
};

}  // namespace vantrel
