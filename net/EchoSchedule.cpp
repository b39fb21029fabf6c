/*
 * Moves each index from Waiting, mostly through InFlight, to Answered or Silent, and hands the
 * outcomes out in index order. A caller loops over NextToSend, one Mark call for the index it
 * returned, ExpireDue and TakeReports until all is reported. `next_`, `retry_` and `inFlight_`
 * must agree with `states_`, so state changes go through these methods.
 */
#include "net/EchoSchedule.h"

#include <algorithm>

namespace vantrel {

// A send rate or in-flight limit below 1 counts as 1. At 1000 sends a second the interval is 1 ms
// and the burst 1 ms, so two sends may leave at the same instant; at 100 a second the burst is 0
// and sends go singly.
EchoSchedule::EchoSchedule(std::size_t count, const EchoSettings& settings, TimePoint start)
    : states_(count, State::Waiting),
      timeout_(std::max(settings.timeout, std::chrono::milliseconds(0))),
      interval_(std::max(Duration(1), std::chrono::duration_cast<Duration>(std::chrono::seconds(1)) /
                                           std::max(settings.sendRate, 1))),
      burst_(std::max(Duration(0), kBurstLength - interval_)),
      maxInFlight_(static_cast<std::size_t>(std::max(settings.maxInFlight, 1))),
      paced_(start),
      resumeAt_(start) {}

std::optional<std::size_t> EchoSchedule::NextToSend(TimePoint now) {
  if (!HasUnsent() || now < resumeAt_ || inFlight_ >= maxInFlight_ || paced_ > now + burst_) return std::nullopt;
  return retry_ ? *retry_ : next_;
}

void EchoSchedule::SkipDecided() {
  while (next_ < states_.size() && states_[next_] != State::Waiting) ++next_;
}

void EchoSchedule::MarkUnreachable(std::size_t index) {
  if (index >= states_.size() || states_[index] != State::Waiting || retry_ == index) return;
  states_[index] = State::Silent;
  SkipDecided();
}

void EchoSchedule::MarkSent(std::size_t index, TimePoint now) {
  if (retry_ == index) retry_.reset();
  if (index == next_) ++next_;
  SkipDecided();
  // Starting from `now` after an idle spell drops the unused slots instead of saving them up.
  paced_ = std::max(paced_, now) + interval_;
  backOff_ = kFirstBackOff;
  states_[index] = State::InFlight;
  ++inFlight_;
  deadlines_.emplace_back(now + timeout_, index);
}

void EchoSchedule::MarkBusy(std::size_t index, TimePoint now) {
  // `next_` moves on although the address is still Waiting; from here only `retry_` remembers it.
  if (index == next_) ++next_;
  SkipDecided();
  retry_ = index;
  // Repeated calls pause 0.5, 1, 2, 4 and then 8 ms each time, until MarkSent resets the pause.
  resumeAt_ = now + backOff_;
  backOff_ = std::min(backOff_ * 2, kLongestBackOff);
}

void EchoSchedule::MarkRefused(std::size_t index) {
  if (index >= states_.size()) return;
  if (states_[index] == State::Waiting) {
    // Only the address being tried can be refused before it was sent.
    if (retry_ != index && index != next_) return;
    if (retry_ == index) retry_.reset();
    states_[index] = State::Silent;
    if (index == next_) SkipDecided();
  } else if (states_[index] == State::InFlight) {
    Decide(index, State::Silent);
  }
}

void EchoSchedule::MarkAnswered(std::size_t index) {
  if (index < states_.size() && states_[index] == State::InFlight) Decide(index, State::Answered);
}

// Only for an index that is InFlight; otherwise the unsigned count would be lowered for an echo it
// never included.
void EchoSchedule::Decide(std::size_t index, State outcome) {
  states_[index] = outcome;
  --inFlight_;
}

void EchoSchedule::ExpireDue(TimePoint now) {
  while (!deadlines_.empty()) {
    const auto [deadline, index] = deadlines_.front();
    // An entry already decided is dropped whatever its deadline; the first one still in flight and
    // not yet due ends the loop.
    if (states_[index] == State::InFlight) {
      if (deadline > now) break;
      Decide(index, State::Silent);
    }
    deadlines_.pop_front();
  }
}

std::vector<std::pair<std::size_t, bool>> EchoSchedule::TakeReports() {
  std::vector<std::pair<std::size_t, bool>> reports;
  while (reported_ < states_.size()) {
    const State state = states_[reported_];
    // An undecided index holds back later ones: with 0 answered, 1 in flight and 2 silent, only 0
    // is handed out now.
    if (state != State::Answered && state != State::Silent) break;
    reports.emplace_back(reported_, state == State::Answered);
    ++reported_;
  }
  return reports;
}

std::optional<EchoSchedule::TimePoint> EchoSchedule::NextWake(TimePoint now) const {
  std::optional<TimePoint> wake;
  const auto consider = [&](TimePoint at) { wake = wake ? std::min(*wake, at) : at; };
  // With the in-flight limit reached, a send slot is no reason to wake: a reply, error or time-out
  // must free a place first.
  if (HasUnsent() && inFlight_ < maxInFlight_) {
    consider(std::max({now, resumeAt_, paced_ - burst_}));
  }
  for (const auto& [deadline, index] : deadlines_) {
    if (states_[index] == State::InFlight) {
      consider(std::max(now, deadline));
      break;
    }
  }
  return wake;
}

}  // namespace vantrel
