// The bookkeeping of one sweep, without sockets or clocks: which echo to send next, the send
// pace, the bound on echoes in flight, when a silent address is asked again, when it is decided,
// back-off when the kernel pushes back, and the in-order reporting of outcomes. Every call that
// depends on time takes `now`, so the rules are tested with made-up times and the socket loop
// around it stays thin.
//
// An address gets its first echo in list order. While it stays silent it is asked again, up to
// `retries` times, each time one retry interval after its latest echo and never later than the
// time-out after its first; a reply to any of its echoes counts, and it is reported once. The
// retry interval follows the round trips seen in this sweep (smoothed round trip plus four times
// its variation), never below `minRetryInterval`. A silent address is decided when the time-out
// after its first echo has passed and, when it was asked again, one retry interval after its last
// echo: never later than the time-out plus one retry interval.
//
// Every silent address gets one retry. Further ones, up to `retries`, are sent only as far as the
// loss this sweep has seen calls for: from the echoes that answering addresses needed, the share
// of echoes or replies the link loses is estimated, and a silent address is asked again while a
// live host would still have more than kMostMissedShare chance of having lost every echo so far.
// A link that loses nothing so costs two echoes per silent address, one that loses one round trip
// in ten three, one that loses one in five four.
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
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <queue>
#include <utility>
#include <vector>

#include "net/echo/Prober.h"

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

  // One echo: the address's index and which of its echoes it is (0: the first).
  struct Echo {
    std::size_t index = 0;
    int attempt = 0;
    friend bool operator==(const Echo&, const Echo&) = default;
  };

  EchoSchedule(std::size_t count, const EchoSettings& settings, TimePoint start);

  // The echo to send now, or nullopt when the pace, the bound on echoes in flight, a back-off or
  // the lack of anything due says to wait. The same echo comes back until it is marked.
  std::optional<Echo> NextToSend(TimePoint now);
  // The echo left at `now`.
  void MarkSent(Echo echo, TimePoint now);
  // The kernel could not take the echo now (full buffers, full neighbour table): the same echo
  // goes first again after a pause. Never counts as an answer or as silence.
  void MarkBusy(Echo echo, TimePoint now);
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
  // Echoes whose retry interval has passed make way for a retry; silent addresses whose wait is
  // over are decided.
  void ExpireDue(TimePoint now);

  // Outcomes decided and next in address order, oldest first; each is handed out once.
  std::vector<std::pair<std::size_t, bool>> TakeReports();

  // When the loop has something to do without being woken by the socket: the next send slot, the
  // next retry coming due or the earliest decision. Never earlier than `now`; nullopt when only
  // replies can move things.
  std::optional<TimePoint> NextWake(TimePoint now) const;

  bool Finished() const { return reported_ == addresses_.size(); }
  // Echoes awaiting an answer: an address's latest echo, until the address is decided or, when it
  // may be asked again, until its retry interval has passed.
  std::size_t InFlight() const { return inFlight_; }
  // The wait before an address is asked again, from the round trips seen so far.
  Duration RetryInterval() const;

 private:
  enum class State : std::uint8_t { Waiting, Asking, Answered, Silent };
  struct Address {
    State state = State::Waiting;
    std::uint8_t sent = 0;   // echoes sent so far
    bool open = false;       // may still get a retry
    bool awaiting = false;   // its latest echo counts as in flight
    bool errored = false;    // an error came back for it
    TimePoint first{};       // when its first echo left
    TimePoint last{};        // when its latest echo left
  };
  struct SentEcho {
    TimePoint at;
    std::size_t index;
    int attempt;
  };

  bool HasUnsent() const { return next_ < addresses_.size(); }
  bool CanSendAt(TimePoint now) const;
  TimePoint WindowEnd(const Address& address) const { return address.first + timeout_; }
  TimePoint DecisionTime(const Address& address) const;
  // Retries that fit into the time-out after a first echo, one interval apart.
  int RetriesThatFit() const;
  // Retries an address may get now and that first echoes keep room for: those the loss seen so
  // far calls for, as far as they fit.
  int RetriesToPlanFor() const { return std::min(RetriesThatFit(), allowedRetries_); }
  // The wait between two first echoes that leaves room, within the time-out after the last one,
  // for every retry still owed.
  Duration FirstEchoInterval() const;
  // Loss estimate: an answer is counted once the addresses around it have had their first retry
  // and its interval, so that the answers to first echoes and those to retries come from the same
  // addresses; counting first-echo answers sooner would make the link look better than it is.
  // Counts the answers that have become comparable, and updates the retries allowed when any were.
  void CountMatureAnswers(TimePoint now);
  int RetriesTheLossCallsFor() const;
  // Enough answers are counted for the estimate to hold, or enough addresses have had their first
  // retry to say that answers are rare here and the estimate is what there is to go by.
  bool LossKnown() const { return answersCounted_ >= kAnswersToKnowLoss || countedBelow_ >= kAddressesToKnowLoss; }
  // Recomputes the retries allowed, and lets held retries go when that rose.
  void UpdateAllowedRetries();
  std::optional<std::size_t> NextRetry(TimePoint now);
  void Decide(std::size_t index, State outcome);
  // The address gets no more retries.
  void CloseRetries(Address& address);
  // Its latest echo no longer counts as in flight; its next retry may go.
  void MakeDue(std::size_t index);
  // A later retry than before has been answered: held retries it allows may go.
  void ReleaseHeldRetries();
  void SampleRoundTrip(Duration roundTrip);
  // Moves `next_` past addresses decided before they were tried.
  void SkipDecided();

  std::vector<Address> addresses_;
  Duration timeout_;
  int retries_;
  Duration minRetryInterval_;
  // Pacing as a virtual schedule: each send moves `paced_` on by one interval; a send is allowed
  // while `paced_` is at most `burst_` ahead of now, so an idle pause banks no more than a burst.
  // First echoes also keep their own, possibly slower, schedule in `firstPaced_`.
  Duration interval_;
  Duration burst_;
  std::size_t maxInFlight_;
  TimePoint paced_;
  TimePoint firstPaced_;

  std::size_t next_ = 0;          // first index never tried
  std::size_t unsent_;            // addresses not yet sent to and not decided
  std::size_t openAddresses_ = 0;   // addresses that may still get a retry
  std::size_t openRetriesSent_ = 0;  // retries those have had
  int allowedRetries_;             // retries an address may get now
  std::optional<Echo> pushedBack_;  // the kernel pushed back; goes first
  TimePoint resumeAt_;            // no send before this (back-off)
  Duration backOff_ = kFirstBackOff;
  std::size_t inFlight_ = 0;

  // Echoes that may be followed by a retry, in send order. Every one waits the same retry
  // interval, so the earliest to come due is at the front. Stale entries are skipped there.
  std::deque<SentEcho> retryTimers_;
  // Addresses due for a retry, lowest index first: the one whose time-out ends first.
  std::priority_queue<std::size_t, std::vector<std::size_t>, std::greater<>> dueRetries_;
  // Addresses due for a retry beyond what the link has shown to need so far.
  std::deque<std::size_t> heldRetries_;
  // Addresses an error came back for, and when they are decided, soonest first.
  std::deque<std::pair<TimePoint, std::size_t>> erroredDecisions_;
  // Addresses being asked, in the order of their first echoes, which is the order of their
  // decisions but for the retry interval after a last echo.
  std::deque<std::size_t> asking_;
  std::size_t reported_ = 0;

  // What one send really takes while there is always something to send (a loaded machine may
  // not keep up with the send rate), measured over spans of kRateSpan, smoothed, and taken as at
  // most kMostSendCostFactor send intervals.
  static constexpr Duration kRateSpan = std::chrono::milliseconds(50);
  static constexpr int kMostSendCostFactor = 4;
  void MeasureSendCost(TimePoint now);
  Duration sendCost_;
  TimePoint spanStart_;
  std::size_t spanSends_ = 0;
  bool spanIdle_ = false;  // the pace allowed a send in this span, but nothing was due

  // At most this share of live hosts may be missed because every echo to them, or every reply,
  // was lost: as long as the estimated loss leaves a silent address a greater chance of being a
  // live host that lost them all, it is asked again (within `retries`).
  static constexpr double kMostMissedShare = 0.003;
  static constexpr std::size_t kAnswersToKnowLoss = 100;
  static constexpr std::size_t kAddressesToKnowLoss = 8192;
  // Answers not yet counted: (address index, echoes it lost before the one answered), lowest
  // index first.
  using PendingAnswer = std::pair<std::size_t, int>;
  std::priority_queue<PendingAnswer, std::vector<PendingAnswer>, std::greater<>> pendingAnswers_;
  // First retries sent, oldest first; once one has had its retry interval, the answers of every
  // address before it are counted.
  std::deque<std::pair<TimePoint, std::size_t>> firstRetries_;
  std::size_t countedBelow_ = 0;      // answers of addresses below this index are counted
  std::size_t answersCounted_ = 0;    // answering addresses counted
  std::size_t echoesLostCounted_ = 0;  // echoes those lost before the one answered

  // Round-trip estimate of this sweep.
  std::optional<Duration> smoothedRoundTrip_;
  Duration roundTripVariation_{};
};

}  // namespace vantrel
