#include <gtest/gtest.h>

#include <vector>

#include "net/echo/RoundTripEstimator.h"

namespace vantrel {
namespace {

using namespace std::chrono_literals;

// RFC 6298 §2 on a known sequence of round trips, in whole nanoseconds rounded down: the first
// sets SRTT = R and RTTVAR = R/2; each later one sets RTTVAR = 3/4 RTTVAR + 1/4 |SRTT - R| (with
// the old SRTT) and then SRTT = 7/8 SRTT + 1/8 R; the interval is SRTT + 4 RTTVAR.
TEST(RoundTripEstimator, FollowsRfc6298OnAKnownSequence) {
  struct Step {
    EchoDuration roundTrip;
    EchoDuration smoothed;
    EchoDuration variation;
    EchoDuration interval;
  };
  const Step steps[] = {
      {100ms, 100ms, 50ms, 300ms},
      {200ms, 112500us, 62500us, 362500us},
      {50ms, 104687500ns, 62500us, 354687500ns},
      {50ms, 97851562ns, 60546875ns, 340039062ns},  // SRTT 97,851,562.5 ns, rounded down
  };
  RoundTripEstimator estimator(1ms, 10s);
  EXPECT_EQ(estimator.Smoothed(), std::nullopt);
  EXPECT_EQ(estimator.Variation(), 0ns);
  for (const Step& step : steps) {
    SCOPED_TRACE(step.roundTrip.count());
    estimator.Sample(step.roundTrip);
    EXPECT_EQ(estimator.Smoothed(), step.smoothed);
    EXPECT_EQ(estimator.Variation(), step.variation);
    EXPECT_EQ(estimator.RetryInterval(), step.interval);
  }
}

TEST(RoundTripEstimator, TheIntervalStaysWithinItsFloorAndCeiling) {
  struct Case {
    const char* name;
    std::vector<EchoDuration> roundTrips;
    EchoDuration floor;
    EchoDuration ceiling;
    EchoDuration interval;
  };
  const Case cases[] = {
      {"none_seen_yet", {}, 100ms, 1s, 100ms},
      {"fast_lan_gets_the_floor", {1ms, 2ms, 1ms}, 100ms, 1s, 100ms},
      {"between", {200ms}, 100ms, 1s, 600ms},
      {"slow_link_gets_the_ceiling", {400ms}, 100ms, 1s, 1s},
      {"the_floor_wins_over_the_ceiling", {400ms}, 500ms, 300ms, 500ms},
      {"the_floor_before_any_sample_even_above_the_ceiling", {}, 500ms, 300ms, 500ms},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RoundTripEstimator estimator(c.floor, c.ceiling);
    for (const EchoDuration roundTrip : c.roundTrips) estimator.Sample(roundTrip);
    EXPECT_EQ(estimator.RetryInterval(), c.interval);
  }
}

TEST(RoundTripEstimator, SteadyRoundTripsLetTheVariationDieAway) {
  RoundTripEstimator estimator(1ns, 10s);
  for (int sample = 0; sample < 100; ++sample) estimator.Sample(20ms);
  EXPECT_EQ(estimator.Smoothed(), 20ms);
  EXPECT_LT(estimator.Variation(), 1us);
  EXPECT_LT(estimator.RetryInterval(), 20ms + 4us);
}

}  // namespace
}  // namespace vantrel
