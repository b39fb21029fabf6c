#include "net/echo/ProbeSchedule.h"

#include <algorithm>

namespace vantrel {
namespace {

EchoDuration Timeout(const EchoSettings& settings) { return std::max(settings.timeout, std::chrono::milliseconds(0)); }
int Retries(const EchoSettings& settings) { return std::clamp(settings.retries, 0, EchoSettings::kMostRetries); }

}  // namespace

ProbeSchedule::ProbeSchedule(std::size_t count, const EchoSettings& settings, TimePoint start)
    : addresses_(count),
      timeout_(Timeout(settings)),
      retries_(Retries(settings)),
      maxInFlight_(static_cast<std::size_t>(std::max(settings.maxInFlight, 1))),
      pacer_(settings.sendRate, start),
      // Room for every retry inside the time-out, unless the floor itself is longer.
      roundTrips_(std::max(settings.minRetryInterval, std::chrono::milliseconds(1)), timeout_ / (retries_ + 1)),
      loss_(retries_),
      reports_(count),
      unsent_(count) {}

int ProbeSchedule::RetriesThatFit() const {
  return static_cast<int>(std::min<Duration::rep>(retries_, timeout_ / RetryInterval()));
}

ProbeSchedule::Duration ProbeSchedule::FirstEchoInterval() const {
  if (unsent_ == 0) return pacer_.Interval();
  // Every send still to come, at the pace the machine keeps, less what the last first echo leaves
  // for its retries: the time-out, but for an interval before each of them. Room is kept for the
  // retries the loss seen so far calls for; when more loss shows, later first echoes make room.
  const auto retries = static_cast<std::size_t>(RetriesToPlanFor());
  const std::size_t retriesOwed = openAddresses_ * retries - std::min(openRetriesSent_, openAddresses_ * retries);
  const auto sendsLeft = static_cast<Duration::rep>(unsent_ * (retries + 1) + retriesOwed);
  return pacer_.FirstEchoSpacing(sendsLeft, unsent_, timeout_ - static_cast<Duration::rep>(retries) * RetryInterval());
}

ProbeSchedule::TimePoint ProbeSchedule::DecisionTime(const Address& address) const {
  if (address.sent <= 1) return WindowEnd(address);
  return std::max(WindowEnd(address), address.last + RetryInterval());
}

bool ProbeSchedule::IsLatestEcho(std::size_t index, int attempt) const {
  const Address& address = addresses_[index];
  return address.phase == Phase::Asking && address.sent == attempt + 1;
}

std::optional<std::size_t> ProbeSchedule::NextRetry(TimePoint now) {
  if (!timers_.AnyDue()) return std::nullopt;
  return timers_.FirstDue(
      [&](std::size_t index) {
        const Address& address = addresses_[index];
        return address.phase == Phase::Asking && address.open && now <= WindowEnd(address);
      },
      // answered, decided, an error came back, or its time-out is over
      [&](std::size_t index) { CloseRetries(addresses_[index]); });
}

std::optional<ProbeSchedule::Echo> ProbeSchedule::NextToSend(TimePoint now) {
  if (pushedBack_ && now - pushedBackSince_ >= std::max(timeout_, kShortestBusyWait)) GiveUpPushedBack();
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
    if ((address.sent == 1 && !loss_.Known()) || now + (left + 1) * RetryInterval() >= WindowEnd(address))
      return Echo{*retry, address.sent};
  }
  if (HasUnsent() && FirstEchoAllowed() && pacer_.AllowsFirstEcho(now)) return Echo{next_, 0};
  if (retry) return Echo{*retry, addresses_[*retry].sent};
  pacer_.NothingDue();
  return std::nullopt;
}

void ProbeSchedule::SkipDecided() {
  while (next_ < addresses_.size() && addresses_[next_].phase != Phase::Waiting) ++next_;
}

void ProbeSchedule::MarkUnreachable(std::size_t index) {
  if (index >= addresses_.size() || addresses_[index].phase != Phase::Waiting) return;
  if (pushedBack_ && pushedBack_->index == index) return;
  Decide(index, false);
  --unsent_;
  SkipDecided();
}

void ProbeSchedule::MarkSent(Echo echo, TimePoint now) {
  if (pushedBack_ == echo) pushedBack_.reset();
  pushBackGivenUp_ = false;
  pacer_.Sent(now);
  Address& address = addresses_[echo.index];
  if (echo.attempt == 0) {
    if (echo.index == next_) ++next_;
    SkipDecided();
    --unsent_;
    address.open = retries_ > 0;
    if (address.open) ++openAddresses_;
    address.phase = Phase::Asking;
    address.first = now;
    asking_.push_back(echo.index);
    if (firstEchoAllowance_ && *firstEchoAllowance_ > 0) --*firstEchoAllowance_;
    pacer_.FirstEchoSent(now, FirstEchoInterval());
  } else {
    timers_.TakeDue(echo.index);
    ++openRetriesSent_;
    if (echo.attempt == 1) loss_.FirstRetrySent(echo.index, now);
  }
  address.sent = static_cast<std::uint8_t>(echo.attempt + 1);
  address.last = now;
  if (!address.awaiting) {
    address.awaiting = true;
    ++inFlight_;
  }
  if (address.open && echo.attempt < retries_) timers_.Start(echo.index, echo.attempt, now);
}

void ProbeSchedule::MarkBusy(Echo echo, TimePoint now) {
  if (pushedBack_ != echo) pushedBackSince_ = now;
  if (!pushedBack_) {
    if (echo.attempt == 0) {
      if (echo.index == next_) ++next_;
      SkipDecided();
    } else {
      timers_.TakeDue(echo.index);
    }
  }
  pushedBack_ = echo;
  pacer_.PushedBack(now);
  if (pushBackGivenUp_) GiveUpPushedBack();
}

void ProbeSchedule::GiveUpPushedBack() {
  const Echo echo = *pushedBack_;
  pushedBack_.reset();
  pushBackGivenUp_ = true;
  Address& address = addresses_[echo.index];
  if (address.phase == Phase::Waiting) {
    Decide(echo.index, false);
    --unsent_;
    SkipDecided();
  } else {
    CloseRetries(address);  // decided with the others, when its time comes
  }
}

void ProbeSchedule::MarkRefused(std::size_t index) {
  if (index >= addresses_.size()) return;
  const Address& address = addresses_[index];
  const bool pushedBack = pushedBack_ && pushedBack_->index == index;
  if (address.phase == Phase::Waiting) {
    // Only the address being tried can be refused before it was sent.
    if (!pushedBack && index != next_) return;
    Decide(index, false);
    --unsent_;
    if (index == next_) SkipDecided();
    ++refused_;
  } else if (address.phase == Phase::Asking) {
    Decide(index, false);
    ++refused_;
  }
}

void ProbeSchedule::MarkErrorReturned(std::size_t index, TimePoint now) {
  if (index >= addresses_.size()) return;
  Address& address = addresses_[index];
  if (address.phase != Phase::Asking || address.errored) return;
  address.errored = true;
  CloseRetries(address);
  timers_.DecideAt(index, std::max(now, address.last + RetryInterval()));
}

void ProbeSchedule::MarkAnswered(std::size_t index, std::optional<int> attempt, TimePoint now) {
  if (index >= addresses_.size() || addresses_[index].phase != Phase::Asking) return;
  const Address& address = addresses_[index];
  // Only a reply known to answer the latest echo measures a round trip.
  const int latest = address.sent - 1;
  if (attempt ? *attempt == latest : latest == 0) roundTrips_.Sample(now - address.last);
  // A reply that does not say which echo it answers is taken to answer the latest.
  loss_.Answered(index, std::clamp(attempt.value_or(latest), 0, latest));
  Decide(index, true);
  CountComparableAnswers(now);
}

void ProbeSchedule::CountComparableAnswers(TimePoint now) {
  if (loss_.CountComparable(now, RetryInterval())) ReleaseHeldRetries();
}

void ProbeSchedule::Decide(std::size_t index, bool answered) {
  Address& address = addresses_[index];
  if (address.awaiting) {
    address.awaiting = false;
    --inFlight_;
  }
  CloseRetries(address);
  address.phase = Phase::Decided;
  reports_.Decide(index, answered);
  if (pushedBack_ && pushedBack_->index == index) pushedBack_.reset();
}

void ProbeSchedule::MakeDue(std::size_t index) {
  Address& address = addresses_[index];
  address.awaiting = false;
  --inFlight_;
  timers_.MakeDue(index);
}

void ProbeSchedule::ReleaseHeldRetries() {
  timers_.ReleaseHeld(
      [&](std::size_t index) {
        const Address& address = addresses_[index];
        if (address.phase != Phase::Asking || !address.open) return RetryTimers::HeldRetry::Drop;
        return address.sent - 1 < loss_.RetriesCalledFor() ? RetryTimers::HeldRetry::Release
                                                           : RetryTimers::HeldRetry::Keep;
      },
      [&](std::size_t index) { MakeDue(index); });
}

void ProbeSchedule::CloseRetries(Address& address) {
  if (!address.open) return;
  address.open = false;
  --openAddresses_;
  openRetriesSent_ -= static_cast<std::size_t>(address.sent - 1);
}

void ProbeSchedule::ExpireDue(TimePoint now) {
  CountComparableAnswers(now);
  const auto isLatest = [this](std::size_t index, int attempt) { return IsLatestEcho(index, attempt); };
  timers_.Expire(now, RetryInterval(), isLatest, [&](std::size_t index) {
    Address& address = addresses_[index];
    if (now > WindowEnd(address) || !address.open)
      CloseRetries(address);  // its last echo: it stays in flight until decided
    else if (address.sent - 1 < loss_.RetriesCalledFor())
      MakeDue(index);
    else
      timers_.Hold(index);  // until the loss seen calls for it
  });
  // Held retries whose time-out is over will not go.
  timers_.DropUnwantedHeld(
      [&](std::size_t index) {
        const Address& address = addresses_[index];
        return address.phase == Phase::Asking && now <= WindowEnd(address);
      },
      [&](std::size_t index) { CloseRetries(addresses_[index]); });
  timers_.ExpireDecisions(now, [&](std::size_t index) {
    if (addresses_[index].phase == Phase::Asking) Decide(index, false);
  });
  while (!asking_.empty()) {
    const std::size_t index = asking_.front();
    const Address& address = addresses_[index];
    if (address.phase == Phase::Asking) {
      if (DecisionTime(address) > now) break;
      Decide(index, false);
    }
    asking_.pop_front();
  }
}

std::optional<ProbeSchedule::TimePoint> ProbeSchedule::NextWake(TimePoint now) const {
  std::optional<TimePoint> wake;
  const auto consider = [&](TimePoint at) { wake = wake ? std::min(*wake, at) : at; };
  if (inFlight_ < maxInFlight_) {
    if (pushedBack_ || timers_.AnyDue()) consider(pacer_.NextSlot(now));
    if (HasUnsent() && FirstEchoAllowed()) consider(pacer_.NextFirstEchoSlot(now));
  }
  const auto isLatest = [this](std::size_t index, int attempt) { return IsLatestEcho(index, attempt); };
  if (const auto expiry = timers_.NextExpiry(RetryInterval(), isLatest)) consider(std::max(now, *expiry));
  if (const auto decision = timers_.NextDecision()) consider(std::max(now, *decision));
  for (const std::size_t index : asking_) {
    if (addresses_[index].phase == Phase::Asking) {
      consider(std::max(now, DecisionTime(addresses_[index])));
      break;
    }
  }
  return wake;
}

}  // namespace vantrel
