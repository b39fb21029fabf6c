// The send pace of one sweep. Sends follow a virtual schedule at the send rate: each send moves
// it on by one interval, and a send may go while the schedule is at most a burst ahead of now, so
// an idle pause banks no more than a burst. First echoes keep a second, possibly slower, schedule
// of their own, for when they must be spread out to leave room for retries. When the kernel
// pushes back, sending pauses, longer each time it does so in a row. And the pacer measures what
// one send really takes while something is always due: a loaded machine may not keep the rate.
#pragma once

#include <cstddef>

#include "net/echo/EchoClock.h"
#include "net/wire/PaceSchedule.h"

namespace vantrel {

class SendPacer {
 public:
  // Pause after the kernel first pushes back, and the longest pause as it keeps doing so.
  static constexpr EchoDuration kFirstBackOff = std::chrono::microseconds(500);
  static constexpr EchoDuration kLongestBackOff = std::chrono::milliseconds(8);
  // Sends allowed in one burst: 2 ms worth at the send rate, at least one.
  static constexpr EchoDuration kBurstLength = std::chrono::milliseconds(2);
  // The send cost is measured over spans of this length, smoothed, and taken as at least one and
  // at most kMostSendCostFactor send intervals.
  static constexpr EchoDuration kRateSpan = std::chrono::milliseconds(50);
  static constexpr int kMostSendCostFactor = 4;

  // `sendRate`: sends per second (taken as at least 1); both schedules start at `start`.
  SendPacer(int sendRate, EchoTimePoint start);

  // Whether a send may go at `now`: no back-off pause, and the schedule at most a burst ahead.
  bool Allows(EchoTimePoint now) const { return now >= resumeAt_ && sends_.Allows(now); }
  // Whether the first echoes' own schedule lets one go at `now` (Allows must hold as well).
  bool AllowsFirstEcho(EchoTimePoint now) const { return firstEchoes_.Allows(now); }
  // The earliest time, `now` or later, at which Allows holds.
  EchoTimePoint NextSlot(EchoTimePoint now) const;
  // The earliest time, `now` or later, at which Allows and AllowsFirstEcho both hold.
  EchoTimePoint NextFirstEchoSlot(EchoTimePoint now) const;

  // A send left at `now`: the send cost is measured, the schedule moves on by one interval, and
  // the next push-back pauses for kFirstBackOff again.
  void Sent(EchoTimePoint now);
  // A first echo left at `now` (after Sent): the next one waits `spacing` (FirstEchoSpacing).
  void FirstEchoSent(EchoTimePoint now, EchoDuration spacing);
  // The kernel pushed back at `now`: no send for the pause, which then doubles, up to
  // kLongestBackOff.
  void PushedBack(EchoTimePoint now);
  // The pace allowed a send but nothing was due: this span does not measure the send cost.
  void NothingDue() { spanIdle_ = true; }

  // The wait between two first echoes so that `sendsLeft` sends at the measured send cost, spread
  // over `firstEchoesLeft` first echoes, leave `roomAfterLast` after the last first echo (the
  // time its retries need); never shorter than the send interval.
  EchoDuration FirstEchoSpacing(EchoDuration::rep sendsLeft, std::size_t firstEchoesLeft,
                                EchoDuration roomAfterLast) const;

  // The wait between two sends at the send rate (at least 1 ns).
  EchoDuration Interval() const { return interval_; }
  // What one send is seen to take: between one and kMostSendCostFactor intervals.
  EchoDuration SendCost() const { return sendCost_; }
  // The pause the next push-back brings.
  EchoDuration BackOff() const { return backOff_; }

 private:
  void MeasureSendCost(EchoTimePoint now);

  EchoDuration interval_;
  // Each may run a burst less one interval ahead of now.
  PaceSchedule sends_;        // every send
  PaceSchedule firstEchoes_;  // first echoes
  EchoTimePoint resumeAt_;    // no send before this (back-off)
  EchoDuration backOff_ = kFirstBackOff;

  EchoDuration sendCost_;
  EchoTimePoint spanStart_;
  std::size_t spanSends_ = 0;
  bool spanIdle_ = false;  // the pace allowed a send in this span, but nothing was due
};

}  // namespace vantrel
