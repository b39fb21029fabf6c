// How lossy the link of one sweep is, from the echoes its answering addresses needed, and how
// many retries a silent address is worth for that.
//
// An answer is counted only once the addresses around it have had their first retry and its
// interval: until then an address that would answer only a retry still looks silent, and
// counting the answers to first echoes sooner would make the link look better than it is. So
// the answers wait, lowest index first, until a first retry to an address at or above theirs has
// had its interval; then the answers to first echoes and those to retries come from the same
// addresses.
#pragma once

#include <cstddef>
#include <deque>
#include <functional>
#include <queue>
#include <utility>
#include <vector>

#include "net/echo/EchoClock.h"

namespace vantrel {

class LossEstimator {
 public:
  // At most this share of live hosts may be missed because every echo to them, or every reply,
  // was lost: as long as the estimated loss leaves a silent address a greater chance of being a
  // live host that lost them all, it is asked again (within the retries allowed).
  static constexpr double kMostMissedShare = 0.003;
  // The estimate is known once this many answers are counted, or once the answers of this many
  // addresses are (answers are rare there, and the estimate is what there is to go by).
  static constexpr std::size_t kAnswersToKnowLoss = 100;
  static constexpr std::size_t kAddressesToKnowLoss = 8192;

  // `mostRetries`: the retries an address may get at most, whatever the loss.
  explicit LossEstimator(int mostRetries);

  // The address at `index` answered after losing `echoesLost` echoes (0: its first echo was
  // answered). It is counted once comparable.
  void Answered(std::size_t index, int echoesLost);
  // The first retry to the address at `index` left at `at`.
  void FirstRetrySent(std::size_t index, EchoTimePoint at);
  // Counts the answers that have become comparable by `now`, each first retry waiting
  // `retryInterval`. True when the retries the loss calls for rose: retries held back until the
  // loss called for them may go.
  bool CountComparable(EchoTimePoint now, EchoDuration retryInterval);

  // The retries a silent address gets for the loss counted so far (one until a loss is seen).
  int RetriesCalledFor() const { return retriesCalledFor_; }
  // Enough is counted for the estimate to hold.
  bool Known() const { return answersCounted_ >= kAnswersToKnowLoss || countedBelow_ >= kAddressesToKnowLoss; }
  std::size_t AnswersCounted() const { return answersCounted_; }
  std::size_t EchoesLostCounted() const { return echoesLostCounted_; }
  // Answers of the addresses below this index are counted.
  std::size_t CountedBelow() const { return countedBelow_; }

  // The share of echoes lost, `echoesLost` of `echoesLost + answers`, taken one standard error
  // higher and at most 1: the few answers of a small sweep must not talk it out of retries it
  // needs, and where they are many the margin all but vanishes.
  static double LossBound(std::size_t answers, std::size_t echoesLost);
  // The retries, from 1 to `mostRetries` (0 when that is 0), that leave a live host at most
  // kMostMissedShare chance of having lost every echo, at the loss LossBound gives. Without a
  // single lost echo seen, one: the link may well lose nothing.
  static int RetriesTheLossCallsFor(std::size_t answers, std::size_t echoesLost, int mostRetries);

 private:
  int mostRetries_;
  int retriesCalledFor_;
  // Answers not yet counted: (address index, echoes it lost before the one answered), lowest
  // index first.
  using PendingAnswer = std::pair<std::size_t, int>;
  std::priority_queue<PendingAnswer, std::vector<PendingAnswer>, std::greater<>> pendingAnswers_;
  // First retries sent, oldest first; once one has had its retry interval, the answers of every
  // address up to it are counted.
  std::deque<std::pair<EchoTimePoint, std::size_t>> firstRetries_;
  std::size_t countedBelow_ = 0;
  std::size_t answersCounted_ = 0;     // answering addresses counted
  std::size_t echoesLostCounted_ = 0;  // echoes those lost before the one answered
};

}  // namespace vantrel
