/*
 * Answers and first retries queue up as they come. CountComparable raises an index bound past the
 * retries whose interval is over, adds the answers below it to running totals and derives the
 * retry count from those. That count can fall again as more answers dilute the loss.
 */
#include "net/echo/LossEstimator.h"

#include <algorithm>
#include <cmath>

namespace vantrel {

LossEstimator::LossEstimator(int mostRetries)
    : mostRetries_(mostRetries), retriesCalledFor_(RetriesTheLossCallsFor(0, 0, mostRetries)) {}

void LossEstimator::Answered(std::size_t index, int echoesLost) { pendingAnswers_.emplace(index, echoesLost); }

void LossEstimator::FirstRetrySent(std::size_t index, EchoTimePoint at) { firstRetries_.emplace_back(at, index); }

bool LossEstimator::CountComparable(EchoTimePoint now, EchoDuration retryInterval) {
  while (!firstRetries_.empty() && firstRetries_.front().first + retryInterval <= now) {
    // The bound is exclusive, hence the + 1, and a later retry to a lower index must not pull it
    // back.
    countedBelow_ = std::max(countedBelow_, firstRetries_.front().second + 1);
    firstRetries_.pop_front();
  }
  bool counted = false;
  while (!pendingAnswers_.empty() && pendingAnswers_.top().first < countedBelow_) {
    ++answersCounted_;
    echoesLostCounted_ += static_cast<std::size_t>(pendingAnswers_.top().second);
    pendingAnswers_.pop();
    counted = true;
  }
  if (!counted) return false;
  // Recomputed only when the counts changed.
  const int before = retriesCalledFor_;
  retriesCalledFor_ = RetriesTheLossCallsFor(answersCounted_, echoesLostCounted_, mostRetries_);
  return retriesCalledFor_ > before;
}

double LossEstimator::LossBound(std::size_t answers, std::size_t echoesLost) {
  const double lost = static_cast<double>(echoesLost);
  const double echoes = lost + static_cast<double>(answers);
  const double share = lost / echoes;
  return std::min(1.0, share + std::sqrt(share * (1 - share) / echoes));
}

int LossEstimator::RetriesTheLossCallsFor(std::size_t answers, std::size_t echoesLost, int mostRetries) {
  // Without a loss the result is settled here, before LossBound could divide zero by zero.
  if (mostRetries == 0 || echoesLost == 0) return std::min(mostRetries, 1);
  const double loss = LossBound(answers, echoesLost);
  int retries = 1;
  double missed = loss * loss;  // a live host lost its first echo and its first retry
  // 90 answers and 10 lost echoes bound the loss at 0.13: missed falls from 0.0169 to about 0.0022
  // in one pass, giving 2 retries.
  while (retries < mostRetries && missed > kMostMissedShare) {
    ++retries;
    missed *= loss;
  }
  return retries;
}

}  // namespace vantrel
