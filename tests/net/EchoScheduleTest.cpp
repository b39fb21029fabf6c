/*
 * Drives EchoSchedule on a fake clock: the tests pass in each time point, so nothing sleeps and
 * exact instants can be checked to the nanosecond. The test plays the socket. NextToSend offers an
 * echo, MarkSent, MarkBusy or MarkRefused tells what became of it, and MarkAnswered brings in
 * replies. ExpireDue applies the time-outs and retry intervals that have passed, so it is called
 * before sending wherever a test counts on a freed slot or a due retry. TakeReports then hands out
 * decided addresses in index order, and NextWake names the next instant worth looking at.
 */
#include "net/EchoSchedule.h"

#include <gtest/gtest.h>

#include <map>
#include <utility>
#include <vector>

namespace vantrel {
namespace {

using namespace std::chrono_literals;
using Echo = EchoSchedule::Echo;
using TimePoint = EchoSchedule::TimePoint;
using Reports = std::vector<std::pair<std::size_t, bool>>;

const TimePoint kStart{};  // the fake clock's zero

// The floor of 100 ms for the retry interval is fixed here, and the instants in the retry tests
// (100, 200, 300 ms) rest on it. Without a `retries` argument an address gets a single echo.
EchoSettings Settings(int rate, int maxInFlight, std::chrono::milliseconds timeout = 1000ms, int retries = 0) {
  EchoSettings settings;
  settings.sendRate = rate;
  settings.maxInFlight = maxInFlight;
  settings.timeout = timeout;
  settings.retries = retries;
  settings.minRetryInterval = 100ms;
  return settings;
}

// Sends everything the schedule allows at `now`; returns the echoes sent.
std::vector<Echo> SendAll(EchoSchedule& schedule, TimePoint now) {
  std::vector<Echo> sent;
  // The loop ends on nullopt, which may mean the pace, the bound in flight, a pause or an empty
  // list. Callers tell these apart through NextWake or the echoes returned.
  while (auto echo = schedule.NextToSend(now)) {
    schedule.MarkSent(*echo, now);
    sent.push_back(*echo);
  }
  return sent;
}

// Attempts count from 0, so these are first echoes; a first retry is written {index, 1}.
std::vector<Echo> Firsts(std::initializer_list<std::size_t> indices) {
  std::vector<Echo> echoes;
  for (std::size_t index : indices) echoes.push_back({index, 0});
  return echoes;
}

// ---- One echo per address (retries 0) ----

TEST(EchoSchedule, AllAnsweringFinishesWithoutWaitingForATimeOut) {
  // At a million per second a 2 ms burst is 2,000 echoes, so the pace never holds back the short
  // lists used with this rate.
  EchoSchedule schedule(4, Settings(1'000'000, 100), kStart);
  const TimePoint now = kStart + 1ms;
  EXPECT_EQ(SendAll(schedule, now), Firsts({0, 1, 2, 3}));
  // Replies arrive out of index order on purpose; the reports below must still come out as 0, 1,
  // 2, 3.
  for (std::size_t i : {3, 1, 0, 2}) schedule.MarkAnswered(i, 0, now);
  schedule.ExpireDue(now);
  EXPECT_EQ(schedule.TakeReports(), (Reports{{0, true}, {1, true}, {2, true}, {3, true}}));
  EXPECT_TRUE(schedule.Finished());
  EXPECT_EQ(schedule.NextWake(now), std::nullopt);
}

TEST(EchoSchedule, ReportsStrictlyInOrderAsSoonAsDecided) {
  EchoSchedule schedule(3, Settings(1'000'000, 100), kStart);
  const TimePoint sentAt = kStart + 1ms;
  SendAll(schedule, sentAt);
  schedule.MarkAnswered(2, 0, sentAt);
  EXPECT_TRUE(schedule.TakeReports().empty()) << "index 0 is undecided, so nothing may be reported";
  schedule.MarkAnswered(0, 0, sentAt);
  // Reports stop before the first undecided index: 2 is answered but stays held behind 1.
  EXPECT_EQ(schedule.TakeReports(), (Reports{{0, true}}));
  EXPECT_EQ(schedule.NextWake(sentAt), sentAt + 1000ms);  // index 1's time-out
  // One nanosecond short and then the exact instant: the time-out is over at sentAt + 1000 ms
  // itself, not after it.
  schedule.ExpireDue(sentAt + 1000ms - 1ns);
  EXPECT_TRUE(schedule.TakeReports().empty());
  schedule.ExpireDue(sentAt + 1000ms);
  // The silence of index 1 also releases the answer of index 2, which had been waiting since
  // sentAt.
  EXPECT_EQ(schedule.TakeReports(), (Reports{{1, false}, {2, true}}));
  EXPECT_TRUE(schedule.TakeReports().empty()) << "each outcome is handed out once";
  schedule.MarkAnswered(1, 0, sentAt + 1001ms);  // a late reply changes nothing
  EXPECT_TRUE(schedule.Finished());
}

TEST(EchoSchedule, PacesSendsAtTheRate) {
  // 1,000 per second with a 2 ms burst: two at once at most, then one every millisecond.
  EchoSchedule schedule(10, Settings(1000, 100), kStart);
  EXPECT_EQ(SendAll(schedule, kStart).size(), 2u);
  EXPECT_EQ(schedule.NextWake(kStart), kStart + 1ms);
  // Half a millisecond is worth half an echo, so nothing leaves, but it is not lost: the other
  // half at 1 ms makes it whole.
  EXPECT_EQ(SendAll(schedule, kStart + 500us).size(), 0u);
  EXPECT_EQ(SendAll(schedule, kStart + 1ms).size(), 1u);
  // Nine milliseconds have passed since the last send, worth nine echoes, yet only the burst of
  // two may go.
  EXPECT_EQ(SendAll(schedule, kStart + 10ms).size(), 2u) << "an idle pause does not bank more than a burst";
}

TEST(EchoSchedule, BoundsEchoesInFlight) {
  // The bound of 2 is the limit under test; the rate would let all five out at once.
  EchoSchedule schedule(5, Settings(1'000'000, 2), kStart);
  const TimePoint now = kStart + 1ms;
  EXPECT_EQ(SendAll(schedule, now), Firsts({0, 1}));
  EXPECT_EQ(schedule.InFlight(), 2u);
  EXPECT_EQ(schedule.NextWake(now), now + 1000ms) << "only a reply or a time-out frees a slot";
  schedule.MarkAnswered(1, 0, now);
  EXPECT_EQ(SendAll(schedule, now), Firsts({2}));
  // Indices 0 and 2 both left at `now`, so both time out here and free the two slots for 3 and 4.
  schedule.ExpireDue(now + 1000ms);
  EXPECT_EQ(SendAll(schedule, now + 1000ms), Firsts({3, 4}));
}

TEST(EchoSchedule, BusyKernelRetriesTheSameAddressAndStartsItsTimeOutOnlyWhenSent) {
  EchoSchedule schedule(3, Settings(1'000'000, 100), kStart);
  const TimePoint first = kStart + 1ms;
  ASSERT_EQ(schedule.NextToSend(first), (Echo{0, 0}));
  schedule.MarkSent({0, 0}, first);
  ASSERT_EQ(schedule.NextToSend(first), (Echo{1, 0}));
  // A busy echo has not left: it keeps its turn and is offered again under the same attempt
  // number. The pause holds the whole schedule, so index 2 is not offered in its place.
  schedule.MarkBusy({1, 0}, first);
  EXPECT_EQ(schedule.NextToSend(first), std::nullopt) << "pause after back-pressure";
  const TimePoint resume = first + EchoSchedule::kFirstBackOff;
  EXPECT_EQ(schedule.NextWake(first), resume);
  ASSERT_EQ(schedule.NextToSend(resume), (Echo{1, 0}));
  schedule.MarkBusy({1, 0}, resume);
  EXPECT_EQ(schedule.NextToSend(resume + EchoSchedule::kFirstBackOff), std::nullopt) << "the pause grows";
  // The second pause is twice the first, so index 1 leaves three times kFirstBackOff after index
  // 0.
  const TimePoint sent = resume + 2 * EchoSchedule::kFirstBackOff;
  ASSERT_EQ(schedule.NextToSend(sent), (Echo{1, 0}));
  schedule.MarkSent({1, 0}, sent);
  EXPECT_EQ(schedule.NextToSend(sent), (Echo{2, 0}));
  schedule.MarkSent({2, 0}, sent);

  // Only index 0 is out of time here. The time-out of index 1 started at `sent`, not when it was
  // first offered.
  schedule.ExpireDue(first + 1000ms);
  EXPECT_EQ(schedule.TakeReports(), (Reports{{0, false}}));
  schedule.MarkAnswered(1, 0, first + 1000ms);  // within its own second, counted from when it left
  schedule.ExpireDue(sent + 1000ms);
  EXPECT_EQ(schedule.TakeReports(), (Reports{{1, true}, {2, false}}));
}

TEST(EchoSchedule, RefusalsAndErrorsDecideSilenceEarly) {
  EchoSchedule schedule(3, Settings(1'000'000, 100), kStart);
  const TimePoint now = kStart + 1ms;
  ASSERT_EQ(schedule.NextToSend(now), (Echo{0, 0}));
  schedule.MarkRefused(0);  // the kernel would not send to it
  schedule.MarkRefused(2);  // not being tried yet: a stray error must not skip it
  ASSERT_EQ(schedule.NextToSend(now), (Echo{1, 0}));
  schedule.MarkSent({1, 0}, now);
  // Index 2 is still offered although MarkRefused(2) came earlier, since a refusal counts only for
  // an address whose echo has been offered.
  ASSERT_EQ(schedule.NextToSend(now), (Echo{2, 0}));
  schedule.MarkSent({2, 0}, now);
  schedule.MarkRefused(1);  // an error came back for it
  // Index 1 was already decided as silent by the refusal, so this reply changes nothing and the
  // report stays false.
  schedule.MarkAnswered(1, 0, now);
  schedule.MarkAnswered(2, 0, now);
  EXPECT_EQ(schedule.TakeReports(), (Reports{{0, false}, {1, false}, {2, true}}));
  // Index 0 never left, 1 was refused after sending and 2 was answered: none of the three may go
  // on holding a slot.
  EXPECT_EQ(schedule.InFlight(), 0u);
  EXPECT_TRUE(schedule.Finished());
}

TEST(EchoSchedule, AddressesKnownNotToBeThereAreSkippedAndReportedInOrder) {
  EchoSchedule schedule(5, Settings(1'000'000, 100), kStart);
  const TimePoint now = kStart + 1ms;
  for (std::size_t i : {0, 2, 3}) schedule.MarkUnreachable(i);
  EXPECT_EQ(SendAll(schedule, now), Firsts({1, 4}));
  schedule.MarkUnreachable(1);  // already sent: only its reply or time-out decides it
  schedule.MarkAnswered(4, 0, now);
  // Indices 2 and 3 are decided from the start and 4 is answered, but all wait behind 1, whose
  // late MarkUnreachable had no effect.
  EXPECT_EQ(schedule.TakeReports(), (Reports{{0, false}}));
  schedule.MarkAnswered(1, 0, now);
  EXPECT_EQ(schedule.TakeReports(), (Reports{{1, true}, {2, false}, {3, false}, {4, true}}));
  EXPECT_TRUE(schedule.Finished());
}

TEST(EchoSchedule, EmptyListIsFinishedAtOnce) {
  // With no addresses there is nothing to decide, so the default settings play no part and a
  // caller's loop ends before its first send.
  EchoSchedule schedule(0, EchoSettings{}, kStart);
  EXPECT_TRUE(schedule.Finished());
  EXPECT_EQ(schedule.NextToSend(kStart), std::nullopt);
  EXPECT_EQ(schedule.NextWake(kStart), std::nullopt);
}

// ---- Asking silent addresses again ----

TEST(EchoScheduleRetries, OnlySilentAddressesAreAskedAgainOneIntervalApart) {
  EchoSchedule schedule(3, Settings(1'000'000, 100, 1000ms, 2), kStart);
  EXPECT_EQ(SendAll(schedule, kStart), Firsts({0, 1, 2}));
  schedule.MarkAnswered(1, 0, kStart + 1ms);
  EXPECT_EQ(schedule.RetryInterval(), 100ms) << "a 1 ms round trip: the floor";
  // The interval runs from the sending at kStart, not from the reply that came in at 1 ms.
  EXPECT_EQ(schedule.NextWake(kStart + 1ms), kStart + 100ms);

  schedule.ExpireDue(kStart + 100ms - 1ns);
  EXPECT_TRUE(SendAll(schedule, kStart + 100ms - 1ns).empty());
  schedule.ExpireDue(kStart + 100ms);
  // Both silent addresses go out as attempt 1; index 1 is answered and left out.
  EXPECT_EQ(SendAll(schedule, kStart + 100ms), (std::vector<Echo>{{0, 1}, {2, 1}}));
  schedule.ExpireDue(kStart + 200ms);
  EXPECT_EQ(SendAll(schedule, kStart + 200ms), (std::vector<Echo>{{0, 2}, {2, 2}}));
  schedule.ExpireDue(kStart + 300ms);
  EXPECT_TRUE(SendAll(schedule, kStart + 300ms).empty()) << "two retries, no more";

  // The last retry left at 200 ms and its interval ends at 300 ms. The remaining 700 ms still wait
  // for late replies, and retries do not restart the time-out.
  EXPECT_EQ(schedule.NextWake(kStart + 300ms), kStart + 1000ms) << "decided at the time-out after the first echo";
  schedule.ExpireDue(kStart + 1000ms);
  EXPECT_EQ(schedule.TakeReports(), (Reports{{0, false}, {1, true}, {2, false}}));
}

TEST(EchoScheduleRetries, TheIntervalFollowsTheRoundTripsSeen) {
  struct Case {
    const char* name;
    std::vector<std::chrono::milliseconds> roundTrips;
    std::chrono::milliseconds timeout;
    EchoSchedule::Duration expected;
  };
  const Case cases[] = {
      {"none_seen_yet", {}, 3000ms, 100ms},
      {"fast_lan_gets_the_floor", {1ms, 2ms, 1ms}, 3000ms, 100ms},
      // First sample: smoothed 200, variation 100: 200 + 4 * 100.
      {"slow_link", {200ms}, 3000ms, 600ms},
      // Second sample 100: variation (3 * 100 + 100) / 4 = 100, smoothed (7 * 200 + 100) / 8.
      {"smoothed", {200ms, 100ms}, 3000ms, 187500us + 400ms},
      // Three echoes must fit into the time-out: at most a third of it.
      {"capped_by_the_time_out", {200ms}, 1200ms, 400ms},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // One address per round trip, so each sample comes from a first echo. An empty list of samples
    // makes an empty schedule, which must still give the floor.
    EchoSchedule schedule(c.roundTrips.size(), Settings(1'000'000, 100, c.timeout, 2), kStart);
    SendAll(schedule, kStart);
    // Replies are handed over in table order, so in "smoothed" the second carries an earlier time
    // than the first. Each sample is measured from its own sending at kStart.
    for (std::size_t i = 0; i < c.roundTrips.size(); ++i) schedule.MarkAnswered(i, 0, kStart + c.roundTrips[i]);
    EXPECT_EQ(schedule.RetryInterval(), c.expected);
  }
}

TEST(EchoScheduleRetries, ARetryLeavesAtTheAdaptedInterval) {
  EchoSchedule schedule(2, Settings(1'000'000, 100, 3000ms, 1), kStart);
  SendAll(schedule, kStart);
  // One sample of 200 ms gives 200 + 4 * 100 = 600 ms. The echo to index 0 is still waiting under
  // the 100 ms floor, and its retry moves to 600 ms as well.
  schedule.MarkAnswered(1, 0, kStart + 200ms);  // interval 600 ms from now on
  schedule.ExpireDue(kStart + 200ms);
  EXPECT_EQ(schedule.NextWake(kStart + 200ms), kStart + 600ms);
  schedule.ExpireDue(kStart + 599ms);
  EXPECT_TRUE(SendAll(schedule, kStart + 599ms).empty());
  schedule.ExpireDue(kStart + 600ms);
  EXPECT_EQ(SendAll(schedule, kStart + 600ms), (std::vector<Echo>{{0, 1}}));
}

TEST(EchoScheduleRetries, ALateReplyToTheFirstEchoStillCounts) {
  EchoSchedule schedule(1, Settings(1'000'000, 100, 1000ms, 2), kStart);
  SendAll(schedule, kStart);
  schedule.ExpireDue(kStart + 100ms);
  EXPECT_EQ(SendAll(schedule, kStart + 100ms), (std::vector<Echo>{{0, 1}}));
  // Measured as a round trip, these 150 ms would give 150 + 4 * 75 = 450 ms, cut to a third of the
  // time-out, about 333 ms. The interval must stay at 100 ms.
  schedule.MarkAnswered(0, 0, kStart + 150ms);
  EXPECT_EQ(schedule.TakeReports(), (Reports{{0, true}}));
  EXPECT_EQ(schedule.RetryInterval(), 100ms) << "a reply to an older echo measures no round trip";
  schedule.ExpireDue(kStart + 200ms);
  EXPECT_TRUE(SendAll(schedule, kStart + 200ms).empty()) << "no retry after the answer";
}

TEST(EchoScheduleRetries, AReplyToARetryListsTheAddressOnce) {
  EchoSchedule schedule(2, Settings(1'000'000, 100, 1000ms, 2), kStart);
  SendAll(schedule, kStart);
  schedule.ExpireDue(kStart + 100ms);
  SendAll(schedule, kStart + 100ms);
  schedule.MarkAnswered(0, 1, kStart + 101ms);
  schedule.MarkAnswered(0, 0, kStart + 102ms);  // the first echo's reply, late
  schedule.MarkAnswered(0, 1, kStart + 103ms);  // a duplicate
  schedule.MarkAnswered(1, 1, kStart + 104ms);
  EXPECT_EQ(schedule.TakeReports(), (Reports{{0, true}, {1, true}}));
  // Index 0 is decided, so even a reply naming an attempt that was never sent must not report it
  // again.
  schedule.MarkAnswered(0, 2, kStart + 300ms);
  EXPECT_TRUE(schedule.TakeReports().empty());
  // A slot given back once for each duplicate reply would show up here.
  EXPECT_EQ(schedule.InFlight(), 0u);
  EXPECT_TRUE(schedule.Finished());
}

TEST(EchoScheduleRetries, RetriesStayWithinTheBoundOnEchoesInFlight) {
  EchoSchedule schedule(4, Settings(1'000'000, 2, 1000ms, 1), kStart);
  EXPECT_EQ(SendAll(schedule, kStart), Firsts({0, 1}));
  schedule.ExpireDue(kStart + 100ms);  // their retry interval is over: they no longer count
  EXPECT_EQ(schedule.InFlight(), 0u);
  EXPECT_EQ(SendAll(schedule, kStart + 100ms), Firsts({2, 3})) << "first echoes go first";
  EXPECT_EQ(schedule.InFlight(), 2u);
  schedule.MarkAnswered(2, 0, kStart + 101ms);
  EXPECT_EQ(SendAll(schedule, kStart + 101ms), (std::vector<Echo>{{0, 1}})) << "one slot free";
  schedule.ExpireDue(kStart + 200ms);
  // Index 3's first echo no longer counts; index 0's retry, its last echo, does until decided.
  EXPECT_EQ(SendAll(schedule, kStart + 200ms), (std::vector<Echo>{{1, 1}}));
  EXPECT_EQ(schedule.InFlight(), 2u);
  schedule.ExpireDue(kStart + 1000ms);  // index 0 is decided: a slot for index 3's retry
  // The first echo to index 3 left at 100 ms, so its time-out runs until 1100 ms and a retry at
  // 1000 ms is still in time.
  EXPECT_EQ(SendAll(schedule, kStart + 1000ms), (std::vector<Echo>{{3, 1}}));
}

TEST(EchoScheduleRetries, NoRetryAfterTheTimeOutAndTheLastOneGetsItsInterval) {
  // Five retries asked for, but the time-out of 250 ms leaves room for two at 100 ms apart.
  EchoSchedule schedule(1, Settings(1'000'000, 100, 250ms, 5), kStart);
  SendAll(schedule, kStart);
  for (auto at : {100ms, 200ms}) {
    schedule.ExpireDue(kStart + at);
    EXPECT_EQ(SendAll(schedule, kStart + at).size(), 1u);
  }
  schedule.ExpireDue(kStart + 300ms - 1ns);
  EXPECT_TRUE(SendAll(schedule, kStart + 300ms - 1ns).empty());
  EXPECT_TRUE(schedule.TakeReports().empty()) << "the retry at 200 ms still has its 100 ms";
  // A third retry would fall due now, but the time-out ended at 250 ms. The address is decided at
  // the later of the two: the time-out, or the last retry plus its interval.
  schedule.ExpireDue(kStart + 300ms);
  EXPECT_TRUE(SendAll(schedule, kStart + 300ms).empty());
  EXPECT_EQ(schedule.TakeReports(), (Reports{{0, false}})) << "time-out plus one interval at most";
}

// A whole silent /16 at 100,000 echoes per second with two retries, on the fake clock: every
// address gets its three echoes within the time-out after its first, one interval apart at
// least; the pace is kept; and first echoes are spread so that the sweep ends soon after the
// 196,608 echoes are out, not a whole time-out after that.
TEST(EchoScheduleRetries, ASilentBlockFitsEveryRetryIntoItsTimeOutAtThePace) {
  constexpr std::size_t kCount = 65536;
  // The bound in flight equals the number of addresses, so only the pace and the intervals shape
  // the sweep.
  const EchoSettings settings = Settings(100'000, 65536, 1000ms, 2);
  EchoSchedule schedule(kCount, settings, kStart);
  std::vector<std::vector<TimePoint>> sent(kCount);
  std::size_t total = 0;
  TimePoint now = kStart;
  // Kept apart from `now`, which runs on to the last decision. A burst of 200 may go ahead, which
  // leaves 196,408 echoes at the pace, or 1964.08 ms: hence the lower limit below.
  TimePoint lastSend = kStart;
  while (!schedule.Finished()) {
    schedule.ExpireDue(now);
    while (const auto echo = schedule.NextToSend(now)) {
      // The attempt must equal the number of echoes this address has had, so none is skipped,
      // repeated or out of order.
      ASSERT_EQ(echo->attempt, static_cast<int>(sent[echo->index].size()));
      schedule.MarkSent(*echo, now);
      sent[echo->index].push_back(now);
      lastSend = now;
      ++total;
    }
    schedule.TakeReports();
    // Checked again before asking for a wake time, since a finished schedule has none and the
    // assertion below would fail.
    if (schedule.Finished()) break;
    const auto wake = schedule.NextWake(now);
    ASSERT_TRUE(wake);
    // At least 1 us forward, so the loop cannot stand still on a wake time that is not in the
    // future. That is well under the 10 us between echoes at this pace.
    now = std::max(*wake, now + 1us);
  }
  EXPECT_EQ(total, 3 * kCount);
  for (std::size_t i = 0; i < kCount; ++i) {
    ASSERT_EQ(sent[i].size(), 3u) << i;
    EXPECT_LE(sent[i][2] - sent[i][0], 1000ms) << i;
    EXPECT_GE(sent[i][1] - sent[i][0], 100ms) << i;
    EXPECT_GE(sent[i][2] - sent[i][1], 100ms) << i;
  }
  // 196,608 echoes at 100,000 per second take 1.97 s (a burst may run 2 ms ahead). One echo per
  // address would end at 0.66 s + 1 s.
  EXPECT_GE(lastSend - kStart, 1964ms);
  // Sending ends near 1.97 s, so a whole time-out after the last echo would end near 2.97 s.
  EXPECT_LE(now - kStart, 2300ms);
}

}  // namespace
}  // namespace vantrel
