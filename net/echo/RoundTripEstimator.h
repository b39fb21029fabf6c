// The round trips of one sweep, and from them the wait before a silent address is asked again:
// a smoothed round trip and its variation, updated as RFC 6298 §2 updates SRTT and RTTVAR, and a
// retry interval of SRTT + K * RTTVAR within a floor and a ceiling of the sweep's own (in place
// of RFC 6298's one-second minimum).
#pragma once

#include <algorithm>
#include <optional>
#include <ratio>

#include "net/echo/EchoClock.h"

namespace vantrel {

class RoundTripEstimator {
 public:
  // RFC 6298 §2: the smoothed round trip moves by kAlpha of each difference, its variation by
  // kBeta, and the time-out lies kK variations above the smoothed round trip. Not tuned here.
  static constexpr std::ratio<1, 8> kAlpha{};
  static constexpr std::ratio<1, 4> kBeta{};
  static constexpr int kK = 4;

  // `floor`: the shortest retry interval, also the one before any round trip is seen; it wins
  // over `ceiling`, the longest (so that every retry fits into the time-out).
  RoundTripEstimator(EchoDuration floor, EchoDuration ceiling) : floor_(floor), ceiling_(ceiling) {}

  // One round trip measured: from an echo's send to the reply known to answer that echo.
  void Sample(EchoDuration roundTrip);

  // SRTT; nullopt before the first sample.
  std::optional<EchoDuration> Smoothed() const { return smoothed_; }
  // RTTVAR; zero before the first sample.
  EchoDuration Variation() const { return variation_; }
  // The wait before an address is asked again: SRTT + K * RTTVAR, at most the ceiling, at least
  // the floor; the floor before any sample. (RFC 6298 adds max(G, K * RTTVAR), G being the
  // clock's granularity: a nanosecond here.)
  EchoDuration RetryInterval() const {
    const EchoDuration interval = smoothed_ ? std::min(*smoothed_ + kK * variation_, ceiling_) : floor_;
    return std::max(interval, floor_);
  }

 private:
  EchoDuration floor_;
  EchoDuration ceiling_;
  std::optional<EchoDuration> smoothed_;
  EchoDuration variation_{};
};

}  // namespace vantrel
