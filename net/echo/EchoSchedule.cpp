#include "net/echo/EchoSchedule.h"

#include <algorithm>
#include <cmath>

namespace vantrel {

EchoSchedule::EchoSchedule(std::size_t count, const EchoSettings& settings, TimePoint start)
    : addresses_(count),
      timeout_(std::max(settings.timeout, std::chrono::milliseconds(0))),
      retries_(std::clamp(settings.retries, 0, EchoSettings::kMostRetries)),
      minRetryInterval_(std::max(settings.minRetryInterval, std::chrono::milliseconds(1))),
      interval_(std::max(Duration(1), std::chrono::duration_cast<Duration>(std::chrono::seconds(1)) /
                                           std::max(settings.sendRate, 1))),
      burst_(std::max(Duration(0), kBurstLength - interval_)),
      maxInFlight_(static_cast<std::size_t>(std::max(settings.maxInFlight, 1))),
      paced_(start),
      firstPaced_(start),
      unsent_(count),
      allowedRetries_(std::min(retries_, 1)),
      resumeAt_(start),
      sendCost_(interval_),
      spanStart_(start) {}

EchoSchedule::Duration EchoSchedule::RetryInterval() const {
  // Room for every retry inside the time-out, unless the floor itself is longer.
  const Duration longest = timeout_ / (retries_ + 1);
  Duration interval = minRetryInterval_;
  if (smoothedRoundTrip_) interval = std::min(*smoothedRoundTrip_ + 4 * roundTripVariation_, longest);
  return std::max(interval, Duration(minRetryInterval_));
}

void EchoSchedule::SampleRoundTrip(Duration roundTrip) {
  if (!smoothedRoundTrip_) {
    smoothedRoundTrip_ = roundTrip;
    roundTripVariation_ = roundTrip / 2;
    return;
  }
  const Duration difference = *smoothedRoundTrip_ > roundTrip ? *smoothedRoundTrip_ - roundTrip
                                                               : roundTrip - *smoothedRoundTrip_;
  roundTripVariation_ = (3 * roundTripVariation_ + difference) / 4;
  smoothedRoundTrip_ = (7 * *smoothedRoundTrip_ + roundTrip) / 8;
}

int EchoSchedule::RetriesThatFit() const {
  return static_cast<int>(std::min<Duration::rep>(retries_, timeout_ / RetryInterval()));
}

EchoSchedule::Duration EchoSchedule::FirstEchoInterval() const {
  if (unsent_ == 0) return interval_;
  // Every send still to come, at the send rate, less what the last first echo leaves for its
  // retries: the time-out, but for an interval before each of them. Room is kept for the retries
  // the loss seen so far calls for; when more loss shows, later first echoes make room.
  const auto retries = static_cast<std::size_t>(RetriesToPlanFor());
  const std::size_t retriesOwed = openAddresses_ * retries - std::min(openRetriesSent_, openAddresses_ * retries);
  const auto sendsLeft = static_cast<Duration::rep>(unsent_ * (retries + 1) + retriesOwed);
  const Duration lastFirstEcho =
      sendsLeft * sendCost_ - (timeout_ - static_cast<Duration::rep>(retries) * RetryInterval());
  return std::max(interval_, lastFirstEcho / static_cast<Duration::rep>(unsent_));
}

EchoSchedule::TimePoint EchoSchedule::DecisionTime(const Address& address) const {
  if (address.sent <= 1) return WindowEnd(address);
  return std::max(WindowEnd(address), address.last + RetryInterval());
}

bool EchoSchedule::CanSendAt(TimePoint now) const {
  return now >= resumeAt_ && inFlight_ < maxInFlight_ && paced_ <= now + burst_;
}

std::optional<std::size_t> EchoSchedule::NextRetry(TimePoint now) {
  while (!dueRetries_.empty()) {
    const std::size_t index = dueRetries_.top();
    Address& address = addresses_[index];
    if (address.state == State::Asking && address.open && now <= WindowEnd(address)) return index;
    CloseRetries(address);  // answered, decided, an error came back, or its time-out is over
    dueRetries_.pop();
  }
  return std::nullopt;
}

std::optional<EchoSchedule::Echo> EchoSchedule::NextToSend(TimePoint now) {
  if (!CanSendAt(now)) return std::nullopt;
  if (pushedBack_) return pushedBack_;
  const auto retry = NextRetry(now);
  // A retry goes before first echoes as soon as it is due while the loss is still unknown, so
  // that its answers soon tell how many retries the sweep needs; after that, once waiting longer
  // would leave its address too little of its time-out for the retries it may still get (one
  // interval each, and one to spare), so that first echoes are not held up.
  if (retry) {
    const Address& address = addresses_[*retry];
    const int left = RetriesToPlanFor() - (address.sent - 1);
    if ((address.sent == 1 && !LossKnown()) || now + (left + 1) * RetryInterval() >= WindowEnd(address))
      return Echo{*retry, address.sent};
  }
  if (HasUnsent() && firstPaced_ <= now + burst_) return Echo{next_, 0};
  if (retry) return Echo{*retry, addresses_[*retry].sent};
  spanIdle_ = true;  // the pace allows a send, but nothing is due
  return std::nullopt;
}

void EchoSchedule::SkipDecided() {
  while (next_ < addresses_.size() && addresses_[next_].state != State::Waiting) ++next_;
}

void EchoSchedule::MarkUnreachable(std::size_t index) {
  if (index >= addresses_.size() || addresses_[index].state != State::Waiting) return;
  if (pushedBack_ && pushedBack_->index == index) return;
  addresses_[index].state = State::Silent;
  --unsent_;
  SkipDecided();
}

void EchoSchedule::MeasureSendCost(TimePoint now) {
  ++spanSends_;
  if (now - spanStart_ < kRateSpan) return;
  // A span in which something was always due shows the pace actually kept (at most the send
  // rate; the machine may manage less).
  if (!spanIdle_) {
    const Duration measured = (now - spanStart_) / static_cast<Duration::rep>(spanSends_);
    sendCost_ = std::clamp((3 * sendCost_ + measured) / 4, interval_, kMostSendCostFactor * interval_);
  }
  spanStart_ = now;
  spanSends_ = 0;
  spanIdle_ = false;
}

void EchoSchedule::MarkSent(Echo echo, TimePoint now) {
  if (pushedBack_ == echo) pushedBack_.reset();
  MeasureSendCost(now);
  Address& address = addresses_[echo.index];
  if (echo.attempt == 0) {
    if (echo.index == next_) ++next_;
    SkipDecided();
    --unsent_;
    address.open = retries_ > 0;
    if (address.open) ++openAddresses_;
    address.state = State::Asking;
    address.first = now;
    asking_.push_back(echo.index);
    firstPaced_ = std::max(firstPaced_, now) + FirstEchoInterval();
  } else {
    if (!dueRetries_.empty() && dueRetries_.top() == echo.index) dueRetries_.pop();
    ++openRetriesSent_;
    if (echo.attempt == 1) firstRetries_.emplace_back(now, echo.index);
  }
  address.sent = static_cast<std::uint8_t>(echo.attempt + 1);
  address.last = now;
  if (!address.awaiting) {
    address.awaiting = true;
    ++inFlight_;
  }
  if (address.open && echo.attempt < retries_) retryTimers_.push_back({now, echo.index, echo.attempt});
  paced_ = std::max(paced_, now) + interval_;
  backOff_ = kFirstBackOff;
}

void EchoSchedule::MarkBusy(Echo echo, TimePoint now) {
  if (!pushedBack_) {
    if (echo.attempt == 0) {
      if (echo.index == next_) ++next_;
      SkipDecided();
    } else if (!dueRetries_.empty() && dueRetries_.top() == echo.index) {
      dueRetries_.pop();
    }
  }
  pushedBack_ = echo;
  resumeAt_ = now + backOff_;
  backOff_ = std::min(backOff_ * 2, kLongestBackOff);
}

void EchoSchedule::MarkRefused(std::size_t index) {
  if (index >= addresses_.size()) return;
  Address& address = addresses_[index];
  const bool pushedBack = pushedBack_ && pushedBack_->index == index;
  if (address.state == State::Waiting) {
    // Only the address being tried can be refused before it was sent.
    if (!pushedBack && index != next_) return;
    if (pushedBack) pushedBack_.reset();
    address.state = State::Silent;
    --unsent_;
    if (index == next_) SkipDecided();
  } else if (address.state == State::Asking) {
    Decide(index, State::Silent);
  }
}

void EchoSchedule::MarkErrorReturned(std::size_t index, TimePoint now) {
  if (index >= addresses_.size()) return;
  Address& address = addresses_[index];
  if (address.state != State::Asking || address.errored) return;
  address.errored = true;
  CloseRetries(address);
  const TimePoint decideAt = std::max(now, address.last + RetryInterval());
  // Kept in order: the interval rarely shrinks, and then by little.
  const TimePoint soonest = erroredDecisions_.empty() ? decideAt : std::max(decideAt, erroredDecisions_.back().first);
  erroredDecisions_.emplace_back(soonest, index);
}

void EchoSchedule::MarkAnswered(std::size_t index, std::optional<int> attempt, TimePoint now) {
  if (index >= addresses_.size() || addresses_[index].state != State::Asking) return;
  const Address& address = addresses_[index];
  // Only a reply known to answer the latest echo measures a round trip.
  const int latest = address.sent - 1;
  if (attempt ? *attempt == latest : latest == 0) SampleRoundTrip(now - address.last);
  // A reply that does not say which echo it answers is taken to answer the latest.
  pendingAnswers_.emplace(index, std::clamp(attempt.value_or(latest), 0, latest));
  Decide(index, State::Answered);
  CountMatureAnswers(now);
}

void EchoSchedule::CountMatureAnswers(TimePoint now) {
  const Duration retryInterval = RetryInterval();
  while (!firstRetries_.empty() && firstRetries_.front().first + retryInterval <= now) {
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
  if (counted) UpdateAllowedRetries();
}

int EchoSchedule::RetriesTheLossCallsFor() const {
  // Without a single lost echo seen, one retry: the link may well lose nothing.
  if (retries_ == 0 || echoesLostCounted_ == 0) return std::min(retries_, 1);
  // The share of echoes to answering addresses that were lost, taken one standard error higher:
  // the few answers of a small sweep must not talk it out of retries it needs, and where they are
  // many the margin all but vanishes.
  const double lost = static_cast<double>(echoesLostCounted_);
  const double echoes = lost + static_cast<double>(answersCounted_);
  const double share = lost / echoes;
  const double loss = std::min(1.0, share + std::sqrt(share * (1 - share) / echoes));
  int retries = 1;
  double missed = loss * loss;  // a live host lost its first echo and its first retry
  while (retries < retries_ && missed > kMostMissedShare) {
    ++retries;
    missed *= loss;
  }
  return retries;
}

void EchoSchedule::UpdateAllowedRetries() {
  const int before = allowedRetries_;
  allowedRetries_ = RetriesTheLossCallsFor();
  if (allowedRetries_ > before) ReleaseHeldRetries();
}

void EchoSchedule::Decide(std::size_t index, State outcome) {
  Address& address = addresses_[index];
  if (address.awaiting) {
    address.awaiting = false;
    --inFlight_;
  }
  CloseRetries(address);
  address.state = outcome;
  if (pushedBack_ && pushedBack_->index == index) pushedBack_.reset();
}

void EchoSchedule::MakeDue(std::size_t index) {
  Address& address = addresses_[index];
  address.awaiting = false;
  --inFlight_;
  dueRetries_.push(index);
}

void EchoSchedule::ReleaseHeldRetries() {
  std::deque<std::size_t> held;
  held.swap(heldRetries_);
  for (const std::size_t index : held) {
    const Address& address = addresses_[index];
    if (address.state != State::Asking || !address.open) continue;
    if (address.sent - 1 < allowedRetries_)
      MakeDue(index);
    else
      heldRetries_.push_back(index);
  }
}

void EchoSchedule::CloseRetries(Address& address) {
  if (!address.open) return;
  address.open = false;
  --openAddresses_;
  openRetriesSent_ -= static_cast<std::size_t>(address.sent - 1);
}

void EchoSchedule::ExpireDue(TimePoint now) {
  CountMatureAnswers(now);
  const Duration retryInterval = RetryInterval();
  while (!retryTimers_.empty()) {
    const SentEcho echo = retryTimers_.front();
    Address& address = addresses_[echo.index];
    const bool latest = address.state == State::Asking && address.sent == echo.attempt + 1;
    if (latest) {
      if (echo.at + retryInterval > now) break;
      if (now > WindowEnd(address) || !address.open)
        CloseRetries(address);  // its last echo: it stays in flight until decided
      else if (echo.attempt < allowedRetries_)
        MakeDue(echo.index);
      else
        heldRetries_.push_back(echo.index);  // until the loss seen calls for it
    }
    retryTimers_.pop_front();
  }
  // Held retries whose time-out is over will not go.
  while (!heldRetries_.empty()) {
    Address& address = addresses_[heldRetries_.front()];
    if (address.state == State::Asking && now <= WindowEnd(address)) break;
    CloseRetries(address);
    heldRetries_.pop_front();
  }
  while (!erroredDecisions_.empty() && erroredDecisions_.front().first <= now) {
    if (addresses_[erroredDecisions_.front().second].state == State::Asking)
      Decide(erroredDecisions_.front().second, State::Silent);
    erroredDecisions_.pop_front();
  }
  while (!asking_.empty()) {
    const std::size_t index = asking_.front();
    const Address& address = addresses_[index];
    if (address.state == State::Asking) {
      if (DecisionTime(address) > now) break;
      Decide(index, State::Silent);
    }
    asking_.pop_front();
  }
}

std::vector<std::pair<std::size_t, bool>> EchoSchedule::TakeReports() {
  std::vector<std::pair<std::size_t, bool>> reports;
  while (reported_ < addresses_.size()) {
    const State state = addresses_[reported_].state;
    if (state != State::Answered && state != State::Silent) break;
    reports.emplace_back(reported_, state == State::Answered);
    ++reported_;
  }
  return reports;
}

std::optional<EchoSchedule::TimePoint> EchoSchedule::NextWake(TimePoint now) const {
  std::optional<TimePoint> wake;
  const auto consider = [&](TimePoint at) { wake = wake ? std::min(*wake, at) : at; };
  if (inFlight_ < maxInFlight_) {
    const TimePoint sendSlot = std::max({now, resumeAt_, paced_ - burst_});
    if (pushedBack_ || !dueRetries_.empty()) consider(sendSlot);
    if (HasUnsent()) consider(std::max(sendSlot, firstPaced_ - burst_));
  }
  const Duration retryInterval = RetryInterval();
  for (const SentEcho& echo : retryTimers_) {
    const Address& address = addresses_[echo.index];
    if (address.state == State::Asking && address.sent == echo.attempt + 1) {
      consider(std::max(now, echo.at + retryInterval));
      break;
    }
  }
  if (!erroredDecisions_.empty()) consider(std::max(now, erroredDecisions_.front().first));
  for (const std::size_t index : asking_) {
    if (addresses_[index].state == State::Asking) {
      consider(std::max(now, DecisionTime(addresses_[index])));
      break;
    }
  }
  return wake;
}

}  // namespace vantrel
