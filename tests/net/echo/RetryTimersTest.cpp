/*
 * Drives the retry bookkeeping by hand on a fake clock, so no test sleeps or opens a socket.
 * Running timers, due retries, held retries and pending decisions are exercised separately, each
 * on a fresh RetryTimers. The object is told what is still wanted through predicates passed to
 * each call, and hands back indices through callbacks that the tests collect in vectors. Checks
 * build on the calls before them, so their order within a test matters.
 */
#include <gtest/gtest.h>

#include <cstddef>
#include <set>
#include <utility>
#include <vector>

#include "net/echo/RetryTimers.h"

namespace vantrel {
namespace {

using namespace std::chrono_literals;
using Indices = std::vector<std::size_t>;

const EchoTimePoint kStart{};  // the fake clock's zero
constexpr EchoDuration kInterval = 100ms;

// The latest echo of each address, as the schedule would know it: absent once decided.
struct LatestEchoes {
  // Pairs of index and latest attempt. The first pair with a matching index settles the answer, so
  // list an index once.
  std::vector<std::pair<std::size_t, int>> latest;
  bool operator()(std::size_t index, int attempt) const {
    for (const auto& [i, a] : latest) {
      if (i == index) return a == attempt;
    }
    return false;
  }
};

TEST(RetryTimers, TimersRunOutInSendOrderOneIntervalAfterTheirEcho) {
  RetryTimers timers;
  timers.Start(0, 0, kStart);
  timers.Start(1, 0, kStart + 1ms);
  timers.Start(2, 0, kStart + 2ms);
  timers.Start(1, 1, kStart + 3ms);  // index 1 was asked again: its first timer is stale
  const LatestEchoes latest{{{0, 0}, {1, 1}, {2, 0}}};
  EXPECT_EQ(timers.NextExpiry(kInterval, latest), kStart + 100ms);

  Indices expired;
  const auto collect = [&](std::size_t index) { expired.push_back(index); };
  // One nanosecond before the first expiry, to pin the boundary: a timer may not run out early.
  timers.Expire(kStart + 100ms - 1ns, kInterval, latest, collect);
  EXPECT_TRUE(expired.empty());
  timers.Expire(kStart + 102ms, kInterval, latest, collect);
  EXPECT_EQ(expired, (Indices{0, 2})) << "the stale timer of index 1 is passed over";
  // Index 1's second echo left at 3 ms, so with the 100 ms interval it runs out at 103 ms and
  // survived the call at 102 ms.
  EXPECT_EQ(timers.NextExpiry(kInterval, latest), kStart + 103ms);

  // Index 1 is decided: its timer is stale too, and none is left.
  const LatestEchoes none{};
  EXPECT_EQ(timers.NextExpiry(kInterval, none), std::nullopt);
  timers.Expire(kStart + 1s, kInterval, none, collect);
  EXPECT_EQ(expired, (Indices{0, 2}));
}

TEST(RetryTimers, ALongerIntervalHoldsEveryTimerLonger) {
  RetryTimers timers;
  timers.Start(0, 0, kStart);
  const LatestEchoes latest{{{0, 0}}};
  Indices expired;
  // The interval is given at expiry, not at Start: 150 ms would be past a 100 ms interval but is
  // short of this 200 ms one.
  timers.Expire(kStart + 150ms, 200ms, latest, [&](std::size_t index) { expired.push_back(index); });
  EXPECT_TRUE(expired.empty());
  EXPECT_EQ(timers.NextExpiry(200ms, latest), kStart + 200ms);
}

TEST(RetryTimers, DueRetriesGoLowestIndexFirst) {
  RetryTimers timers;
  EXPECT_FALSE(timers.AnyDue());
  // Deliberately unsorted, so that insertion order cannot pass for index order.
  for (const std::size_t index : {5, 2, 9, 7}) timers.MakeDue(index);
  EXPECT_TRUE(timers.AnyDue());
  const auto any = [](std::size_t) { return true; };
  Indices dropped;
  const auto drop = [&](std::size_t index) { dropped.push_back(index); };
  EXPECT_EQ(timers.FirstDue(any, drop), 2u);
  EXPECT_EQ(timers.FirstDue(any, drop), 2u) << "the same until it is taken";
  timers.TakeDue(2);
  timers.TakeDue(9);  // not the first due: stays
  // Index 5's time-out is over: dropped on the way to 7.
  EXPECT_EQ(timers.FirstDue([](std::size_t index) { return index != 5; }, drop), 7u);
  // Only 5 was refused on the way; the search stopped at 7, so 9 was not dropped.
  EXPECT_EQ(dropped, (Indices{5}));
  timers.TakeDue(7);
  // Getting 9 here proves that the earlier TakeDue(9), made while 5 was first, removed nothing.
  EXPECT_EQ(timers.FirstDue(any, drop), 9u);
  timers.TakeDue(9);
  EXPECT_EQ(timers.FirstDue(any, drop), std::nullopt);
  EXPECT_FALSE(timers.AnyDue());
}

TEST(RetryTimers, HeldRetriesAreReleasedKeptOrDropped) {
  RetryTimers timers;
  for (const std::size_t index : {3, 1, 4, 6}) timers.Hold(index);
  Indices released;
  timers.ReleaseHeld(
      [](std::size_t index) {
        if (index == 4) return RetryTimers::HeldRetry::Drop;  // answered meanwhile
        return index == 1 || index == 6 ? RetryTimers::HeldRetry::Keep : RetryTimers::HeldRetry::Release;
      },
      [&](std::size_t index) { released.push_back(index); });
  EXPECT_EQ(released, (Indices{3}));
  // Of 3, 1, 4 and 6, one was released and one dropped; 1 and 6 stay held, in that order.
  EXPECT_EQ(timers.HeldCount(), 2u);

  // Held retries whose time-out is over go from the oldest on; the first still wanted stops it.
  Indices dropped;
  const auto drop = [&](std::size_t index) { dropped.push_back(index); };
  // Index 6 is unwanted too, but it sits behind 1 and so is not reached.
  timers.DropUnwantedHeld([](std::size_t index) { return index == 1; }, drop);
  EXPECT_TRUE(dropped.empty()) << "index 1 is held first and still wanted";
  timers.DropUnwantedHeld([](std::size_t) { return false; }, drop);
  EXPECT_EQ(dropped, (Indices{1, 6}));
  EXPECT_EQ(timers.HeldCount(), 0u);
}

TEST(RetryTimers, DecisionsAfterAnErrorComeInTheOrderTheyWereSet) {
  RetryTimers timers;
  EXPECT_EQ(timers.NextDecision(), std::nullopt);
  timers.DecideAt(1, kStart + 50ms);
  timers.DecideAt(2, kStart + 40ms);  // the interval shrank: decided with index 1, not before it
  timers.DecideAt(3, kStart + 60ms);
  EXPECT_EQ(timers.NextDecision(), kStart + 50ms);
  Indices decided;
  const auto decide = [&](std::size_t index) { decided.push_back(index); };
  // Index 2's own time of 40 ms has already passed here, yet it waits behind index 1, which is set
  // for 50 ms.
  timers.ExpireDecisions(kStart + 50ms - 1ns, decide);
  EXPECT_TRUE(decided.empty());
  timers.ExpireDecisions(kStart + 50ms, decide);
  EXPECT_EQ(decided, (Indices{1, 2}));
  EXPECT_EQ(timers.NextDecision(), kStart + 60ms);
  timers.ExpireDecisions(kStart + 1s, decide);
  EXPECT_EQ(decided, (Indices{1, 2, 3}));
  EXPECT_EQ(timers.NextDecision(), std::nullopt);
}

}  // namespace
}  // namespace vantrel
