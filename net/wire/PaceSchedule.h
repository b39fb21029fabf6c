// The one pace of every sender of probes: a virtual schedule at one interval per send. Each send
// moves it on by the interval (or by a step of its own), and a send may go while the schedule is
// at most `burst` ahead of now, so an idle pause banks no more than a burst. The echo engine's
// SendPacer keeps two (every send, and first echoes); vantrel-icmp-helper keeps one for echoes and
// one for ARP requests.
#pragma once

#include <algorithm>
#include <chrono>

namespace vantrel {

class PaceSchedule {
 public:
  using Clock = std::chrono::steady_clock;

  PaceSchedule(Clock::duration interval, Clock::duration burst, Clock::time_point start)
      : interval_(interval), burst_(burst), next_(start) {}

  // One second divided by `perSecond` (taken as at least 1), rounded up so that the pace never
  // exceeds it.
  static Clock::duration IntervalOf(int perSecond) {
    const Clock::rep second = std::chrono::duration_cast<Clock::duration>(std::chrono::seconds(1)).count();
    const Clock::rep count = std::max(1, perSecond);
    return Clock::duration((second + count - 1) / count);
  }

  bool Allows(Clock::time_point now) const { return next_ <= now + burst_; }
  // The earliest time, `now` or later, at which Allows holds.
  Clock::time_point NextSlot(Clock::time_point now) const { return std::max(now, next_ - burst_); }
  // A send left at `now`.
  void Sent(Clock::time_point now) { Sent(now, interval_); }
  void Sent(Clock::time_point now, Clock::duration step) { next_ = std::max(next_, now) + step; }
  // A send's slot at `now`, taken if there is one.
  bool Take(Clock::time_point now) {
    if (!Allows(now)) return false;
    Sent(now);
    return true;
  }
  // From now on this pace; the schedule keeps its place.
  void SetPace(Clock::duration interval, Clock::duration burst) {
    interval_ = interval;
    burst_ = burst;
  }
  Clock::duration Interval() const { return interval_; }

 private:
  Clock::duration interval_;
  Clock::duration burst_;
  Clock::time_point next_;
};

}  // namespace vantrel
