#include "net/echo/SendPacer.h"

#include <algorithm>

namespace vantrel {
namespace {

// How far a schedule may run ahead of now: a burst less one interval.
EchoDuration AheadOf(EchoDuration interval) { return std::max(EchoDuration(0), SendPacer::kBurstLength - interval); }

}  // namespace

SendPacer::SendPacer(int sendRate, EchoTimePoint start)
    : interval_(std::max(EchoDuration(1),
                         std::chrono::duration_cast<EchoDuration>(std::chrono::seconds(1)) / std::max(sendRate, 1))),
      sends_(interval_, AheadOf(interval_), start),
      firstEchoes_(interval_, AheadOf(interval_), start),
      resumeAt_(start),
      sendCost_(interval_),
      spanStart_(start) {}

EchoTimePoint SendPacer::NextSlot(EchoTimePoint now) const { return std::max(resumeAt_, sends_.NextSlot(now)); }

EchoTimePoint SendPacer::NextFirstEchoSlot(EchoTimePoint now) const {
  return std::max(NextSlot(now), firstEchoes_.NextSlot(now));
}

void SendPacer::Sent(EchoTimePoint now) {
  MeasureSendCost(now);
  sends_.Sent(now);
  backOff_ = kFirstBackOff;
}

void SendPacer::FirstEchoSent(EchoTimePoint now, EchoDuration spacing) { firstEchoes_.Sent(now, spacing); }

void SendPacer::PushedBack(EchoTimePoint now) {
  resumeAt_ = now + backOff_;
  backOff_ = std::min(backOff_ * 2, kLongestBackOff);
}

void SendPacer::MeasureSendCost(EchoTimePoint now) {
  ++spanSends_;
  if (now - spanStart_ < kRateSpan) return;
  // A span in which something was always due shows the pace actually kept (at most the send
  // rate; the machine may manage less).
  if (!spanIdle_) {
    const EchoDuration measured = (now - spanStart_) / static_cast<EchoDuration::rep>(spanSends_);
    sendCost_ = std::clamp((3 * sendCost_ + measured) / 4, interval_, kMostSendCostFactor * interval_);
  }
  spanStart_ = now;
  spanSends_ = 0;
  spanIdle_ = false;
}

EchoDuration SendPacer::FirstEchoSpacing(EchoDuration::rep sendsLeft, std::size_t firstEchoesLeft,
                                         EchoDuration roomAfterLast) const {
  if (firstEchoesLeft == 0) return interval_;
  const EchoDuration lastFirstEcho = sendsLeft * sendCost_ - roomAfterLast;
  return std::max(interval_, lastFirstEcho / static_cast<EchoDuration::rep>(firstEchoesLeft));
}

}  // namespace vantrel
