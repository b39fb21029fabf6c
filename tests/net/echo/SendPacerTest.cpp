#include <gtest/gtest.h>

#include <cstddef>
#include <vector>

#include "net/echo/SendPacer.h"

namespace vantrel {
namespace {

using namespace std::chrono_literals;

const EchoTimePoint kStart{};  // the fake clock's zero

// Sends everything the pacer allows at `now`; returns how many.
std::size_t SendAll(SendPacer& pacer, EchoTimePoint now) {
  std::size_t sent = 0;
  while (pacer.Allows(now)) {
    pacer.Sent(now);
    ++sent;
  }
  return sent;
}

// A burst of 2 ms worth at the rate goes at once (at least one send), then one send every
// interval; an idle pause banks no more than a burst.
TEST(SendPacer, ABurstAtOnceThenOneIntervalApart) {
  struct Case {
    const char* name;
    int rate;
    EchoDuration interval;
    std::size_t burst;
  };
  const Case cases[] = {
      {"slower_than_a_burst", 100, 10ms, 1},
      {"one_thousand", 1000, 1ms, 2},
      {"one_million", 1'000'000, 1us, 2000},
      {"zero_taken_as_one", 0, 1s, 1},
      {"at_most_one_per_nanosecond", 2'000'000'000, 1ns, 2'000'000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SendPacer pacer(c.rate, kStart);
    EXPECT_EQ(pacer.Interval(), c.interval);
    EXPECT_EQ(SendAll(pacer, kStart), c.burst);
    const EchoTimePoint slot = pacer.NextSlot(kStart);
    EXPECT_FALSE(pacer.Allows(slot - 1ns));
    EXPECT_EQ(SendAll(pacer, slot), 1u);
    EXPECT_EQ(pacer.NextSlot(slot), slot + c.interval);
    EXPECT_EQ(SendAll(pacer, slot + c.interval), 1u);
    EXPECT_EQ(SendAll(pacer, slot + 1000 * c.interval + 10s), c.burst) << "an idle pause banks one burst";
  }
}

TEST(SendPacer, BackOffDoublesUpToItsLongestAndASendResetsIt) {
  SendPacer pacer(1'000'000, kStart);
  EchoTimePoint now = kStart;
  const EchoDuration pauses[] = {500us, 1ms, 2ms, 4ms, 8ms, 8ms};
  for (const EchoDuration pause : pauses) {
    SCOPED_TRACE(pause.count());
    EXPECT_EQ(pacer.BackOff(), pause);
    pacer.PushedBack(now);
    EXPECT_FALSE(pacer.Allows(now + pause - 1ns));
    EXPECT_EQ(pacer.NextSlot(now), now + pause);
    now += pause;
    EXPECT_TRUE(pacer.Allows(now));
  }
  pacer.Sent(now);
  EXPECT_EQ(pacer.BackOff(), SendPacer::kFirstBackOff);
  pacer.PushedBack(now);
  EXPECT_EQ(pacer.NextSlot(now), now + 500us);
}

// The rate is 1,000 per second (1 ms apart); each send is seen to take `gap`. After the first
// span of 50 ms the cost moves a quarter of the way to what the span measured, within one and
// four intervals; a span in which the pace allowed a send that nothing was due for shows only
// that nothing was due, and leaves the cost alone.
TEST(SendPacer, TheSendCostFollowsThePaceKeptWhileSomethingIsAlwaysDue) {
  struct Case {
    const char* name;
    EchoDuration gap;
    bool idle;
    EchoDuration cost;
  };
  const Case cases[] = {
      {"keeps_the_rate", 1ms, false, 1ms},
      {"half_the_rate", 2ms, false, 1250us},  // (3 * 1 ms + 2 ms) / 4
      {"faster_is_the_rate", 500us, false, 1ms},
      {"far_behind_at_most_four_intervals", 20ms, false, 4ms},  // (3 * 1 ms + 20 ms) / 4, capped
      {"idle_span_measures_nothing", 2ms, true, 1ms},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SendPacer pacer(1000, kStart);
    EXPECT_EQ(pacer.SendCost(), 1ms);
    EchoTimePoint now = kStart;
    while (now - kStart < SendPacer::kRateSpan) {
      now += c.gap;
      if (c.idle) pacer.NothingDue();
      pacer.Sent(now);
    }
    EXPECT_EQ(pacer.SendCost(), c.cost);
  }
}

TEST(SendPacer, TheSendCostSettlesOnWhatTheMachineKeeps) {
  SendPacer pacer(1000, kStart);
  EchoTimePoint now = kStart;
  EchoDuration previous = pacer.SendCost();
  for (int send = 0; send < 2000; ++send) {
    now += 3ms;
    pacer.Sent(now);
    ASSERT_GE(pacer.SendCost(), previous) << send;
    ASSERT_LE(pacer.SendCost(), 3ms) << send;
    previous = pacer.SendCost();
  }
  EXPECT_GT(pacer.SendCost(), 2990us);
}

TEST(SendPacer, FirstEchoesKeepTheirOwnSchedule) {
  // 1,000 per second: a burst of two, so each schedule may run 1 ms ahead.
  SendPacer pacer(1000, kStart);
  EXPECT_TRUE(pacer.AllowsFirstEcho(kStart));
  pacer.Sent(kStart);
  pacer.FirstEchoSent(kStart, 5ms);
  EXPECT_TRUE(pacer.Allows(kStart)) << "a retry may still go";
  EXPECT_FALSE(pacer.AllowsFirstEcho(kStart));
  EXPECT_EQ(pacer.NextSlot(kStart), kStart);
  EXPECT_EQ(pacer.NextFirstEchoSlot(kStart), kStart + 4ms);
  EXPECT_TRUE(pacer.AllowsFirstEcho(kStart + 4ms));
  // A push-back holds first echoes too.
  pacer.PushedBack(kStart + 4ms);
  EXPECT_EQ(pacer.NextFirstEchoSlot(kStart + 4ms), kStart + 4500us);
  // A first echo that leaves late starts the next spacing from when it left.
  pacer.Sent(kStart + 20ms);
  pacer.FirstEchoSent(kStart + 20ms, 5ms);
  EXPECT_EQ(pacer.NextFirstEchoSlot(kStart + 20ms), kStart + 24ms);
}

// Every send still to come, at the measured cost, less the room the last first echo leaves for
// its retries, spread over the first echoes left; never closer than the send interval.
TEST(SendPacer, FirstEchoSpacingLeavesRoomForTheRetries) {
  struct Case {
    const char* name;
    EchoDuration::rep sendsLeft;
    std::size_t firstEchoesLeft;
    EchoDuration roomAfterLast;
    EchoDuration spacing;
  };
  const Case cases[] = {
      {"none_left", 100, 0, 800ms, 10us},
      {"all_fit_at_the_rate", 1000, 500, 800ms, 10us},
      // 200,000 sends take 2 s at 10 us; 0.8 s of them may follow the last first echo.
      {"spread_out", 200'000, 65536, 800ms, 18310ns},
      {"no_room_needed", 200'000, 100'000, 0ms, 20us},
  };
  SendPacer pacer(100'000, kStart);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(pacer.FirstEchoSpacing(c.sendsLeft, c.firstEchoesLeft, c.roomAfterLast), c.spacing);
  }
}

TEST(SendPacer, FirstEchoSpacingUsesTheMeasuredCost) {
  SendPacer pacer(1000, kStart);
  EchoTimePoint now = kStart;
  for (int send = 0; send < 25; ++send) pacer.Sent(now += 2ms);
  ASSERT_EQ(pacer.SendCost(), 1250us);
  // 1,000 sends at 1.25 ms, less 250 ms of room, over 500 first echoes.
  EXPECT_EQ(pacer.FirstEchoSpacing(1000, 500, 250ms), 2ms);
}

}  // namespace
}  // namespace vantrel
