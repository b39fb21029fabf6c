#include "net/echo/RoundTripEstimator.h"

#include <cstdint>

namespace vantrel {
namespace {

// (1 - gain) * estimate + gain * sample, in whole nanoseconds, rounded down.
template <std::intmax_t Num, std::intmax_t Den>
EchoDuration Blend(EchoDuration estimate, EchoDuration sample, std::ratio<Num, Den>) {
  return ((Den - Num) * estimate + Num * sample) / Den;
}

}  // namespace

void RoundTripEstimator::Sample(EchoDuration roundTrip) {
  // RFC 6298 §2.2: the first measurement R gives SRTT = R, RTTVAR = R/2.
  if (!smoothed_) {
    smoothed_ = roundTrip;
    variation_ = roundTrip / 2;
    return;
  }
  // RFC 6298 §2.3: RTTVAR from the old SRTT first, then SRTT.
  const EchoDuration difference = *smoothed_ > roundTrip ? *smoothed_ - roundTrip : roundTrip - *smoothed_;
  variation_ = Blend(variation_, difference, kBeta);
  smoothed_ = Blend(*smoothed_, roundTrip, kAlpha);
}

}  // namespace vantrel
