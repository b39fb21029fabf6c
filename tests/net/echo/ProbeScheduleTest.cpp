#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <optional>
#include <random>
#include <utility>
#include <vector>

#include "net/echo/ProbeSchedule.h"

namespace vantrel {
namespace {

using namespace std::chrono_literals;
using Echo = ProbeSchedule::Echo;
using TimePoint = ProbeSchedule::TimePoint;
using Reports = std::vector<std::pair<std::size_t, bool>>;

const TimePoint kStart{};  // the fake clock's zero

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
std::vector<Echo> SendAll(ProbeSchedule& schedule, TimePoint now) {
  std::vector<Echo> sent;
  while (auto echo = schedule.NextToSend(now)) {
    schedule.MarkSent(*echo, now);
    sent.push_back(*echo);
  }
  return sent;
}

std::vector<Echo> Firsts(std::initializer_list<std::size_t> indices) {
  std::vector<Echo> echoes;
  for (std::size_t index : indices) echoes.push_back({index, 0});
  return echoes;
}

// ---- One echo per address (retries 0) ----

TEST(ProbeSchedule, AllAnsweringFinishesWithoutWaitingForATimeOut) {
  ProbeSchedule schedule(4, Settings(1'000'000, 100), kStart);
  const TimePoint now = kStart + 1ms;
  EXPECT_EQ(SendAll(schedule, now), Firsts({0, 1, 2, 3}));
  for (std::size_t i : {3, 1, 0, 2}) schedule.MarkAnswered(i, 0, now);
  schedule.ExpireDue(now);
  EXPECT_EQ(schedule.TakeReports(), (Reports{{0, true}, {1, true}, {2, true}, {3, true}}));
  EXPECT_TRUE(schedule.Finished());
  EXPECT_EQ(schedule.NextWake(now), std::nullopt);
}

TEST(ProbeSchedule, ReportsStrictlyInOrderAsSoonAsDecided) {
  ProbeSchedule schedule(3, Settings(1'000'000, 100), kStart);
  const TimePoint sentAt = kStart + 1ms;
  SendAll(schedule, sentAt);
  schedule.MarkAnswered(2, 0, sentAt);
  EXPECT_TRUE(schedule.TakeReports().empty()) << "index 0 is undecided, so nothing may be reported";
  schedule.MarkAnswered(0, 0, sentAt);
  EXPECT_EQ(schedule.TakeReports(), (Reports{{0, true}}));
  EXPECT_EQ(schedule.NextWake(sentAt), sentAt + 1000ms);  // index 1's time-out
  schedule.ExpireDue(sentAt + 1000ms - 1ns);
  EXPECT_TRUE(schedule.TakeReports().empty());
  schedule.ExpireDue(sentAt + 1000ms);
  EXPECT_EQ(schedule.TakeReports(), (Reports{{1, false}, {2, true}}));
  EXPECT_TRUE(schedule.TakeReports().empty()) << "each outcome is handed out once";
  schedule.MarkAnswered(1, 0, sentAt + 1001ms);  // a late reply changes nothing
  EXPECT_TRUE(schedule.Finished());
}

TEST(ProbeSchedule, PacesSendsAtTheRate) {
  // 1,000 per second with a 2 ms burst: two at once at most, then one every millisecond.
  ProbeSchedule schedule(10, Settings(1000, 100), kStart);
  EXPECT_EQ(SendAll(schedule, kStart).size(), 2u);
  EXPECT_EQ(schedule.NextWake(kStart), kStart + 1ms);
  EXPECT_EQ(SendAll(schedule, kStart + 500us).size(), 0u);
  EXPECT_EQ(SendAll(schedule, kStart + 1ms).size(), 1u);
  EXPECT_EQ(SendAll(schedule, kStart + 10ms).size(), 2u) << "an idle pause does not bank more than a burst";
}

TEST(ProbeSchedule, BoundsEchoesInFlight) {
  ProbeSchedule schedule(5, Settings(1'000'000, 2), kStart);
  const TimePoint now = kStart + 1ms;
  EXPECT_EQ(SendAll(schedule, now), Firsts({0, 1}));
  EXPECT_EQ(schedule.InFlight(), 2u);
  EXPECT_EQ(schedule.NextWake(now), now + 1000ms) << "only a reply or a time-out frees a slot";
  schedule.MarkAnswered(1, 0, now);
  EXPECT_EQ(SendAll(schedule, now), Firsts({2}));
  schedule.ExpireDue(now + 1000ms);
  EXPECT_EQ(SendAll(schedule, now + 1000ms), Firsts({3, 4}));
}

TEST(ProbeSchedule, BusyKernelRetriesTheSameAddressAndStartsItsTimeOutOnlyWhenSent) {
  ProbeSchedule schedule(3, Settings(1'000'000, 100), kStart);
  const TimePoint first = kStart + 1ms;
  ASSERT_EQ(schedule.NextToSend(first), (Echo{0, 0}));
  schedule.MarkSent({0, 0}, first);
  ASSERT_EQ(schedule.NextToSend(first), (Echo{1, 0}));
  schedule.MarkBusy({1, 0}, first);
  EXPECT_EQ(schedule.NextToSend(first), std::nullopt) << "pause after back-pressure";
  const TimePoint resume = first + ProbeSchedule::kFirstBackOff;
  EXPECT_EQ(schedule.NextWake(first), resume);
  ASSERT_EQ(schedule.NextToSend(resume), (Echo{1, 0}));
  schedule.MarkBusy({1, 0}, resume);
  EXPECT_EQ(schedule.NextToSend(resume + ProbeSchedule::kFirstBackOff), std::nullopt) << "the pause grows";
  const TimePoint sent = resume + 2 * ProbeSchedule::kFirstBackOff;
  ASSERT_EQ(schedule.NextToSend(sent), (Echo{1, 0}));
  schedule.MarkSent({1, 0}, sent);
  EXPECT_EQ(schedule.NextToSend(sent), (Echo{2, 0}));
  schedule.MarkSent({2, 0}, sent);

  schedule.ExpireDue(first + 1000ms);
  EXPECT_EQ(schedule.TakeReports(), (Reports{{0, false}}));
  schedule.MarkAnswered(1, 0, first + 1000ms);  // within its own second, counted from when it left
  schedule.ExpireDue(sent + 1000ms);
  EXPECT_EQ(schedule.TakeReports(), (Reports{{1, true}, {2, false}}));
}

// A kernel that pushes back every echo for good (a firewall rule dropping everything at the
// interface answers ENOBUFS): the first echo waits its time-out, every later one is given up at
// its first push-back, and the whole list ends soon after one time-out, not after one each.
TEST(ProbeSchedule, AKernelThatNeverTakesAnEchoCostsOneTimeOutNotOneEach) {
  ProbeSchedule schedule(50, Settings(1'000'000, 100, 1000ms, 2), kStart);
  TimePoint now = kStart;
  int tries = 0;
  std::size_t reported = 0;
  while (!schedule.Finished() && now < kStart + 60s) {
    if (const auto echo = schedule.NextToSend(now)) {
      schedule.MarkBusy(*echo, now);
      ++tries;
    } else if (const auto wake = schedule.NextWake(now)) {
      now = std::max(*wake, now + 1ms);
    } else {
      schedule.ExpireDue(now);
      now += 1ms;
    }
    schedule.ExpireDue(now);
    reported += schedule.TakeReports().size();
  }
  ASSERT_TRUE(schedule.Finished());
  EXPECT_LT(now, kStart + 2000ms) << "one time-out and the pauses after each push-back";
  EXPECT_EQ(reported, 50u);
  EXPECT_GE(tries, 50);
}

TEST(ProbeSchedule, LimitedFirstEchoesLeaveRetriesAndPushedBackEchoesFree) {
  ProbeSchedule schedule(6, Settings(1'000'000, 100, 1000ms, 2), kStart);
  schedule.LimitFirstEchoes(2);
  EXPECT_EQ(SendAll(schedule, kStart), Firsts({0, 1}));
  EXPECT_EQ(schedule.NextWake(kStart), kStart + 100ms) << "no first echo may go: only the retries wake it";

  // Retries go while first echoes wait; a limit of 0 holds the next one back.
  schedule.LimitFirstEchoes(0);
  schedule.ExpireDue(kStart + 100ms);
  EXPECT_EQ(SendAll(schedule, kStart + 100ms), (std::vector<Echo>{{0, 1}, {1, 1}}));

  // A first echo the kernel pushed back goes again whatever the limit.
  schedule.LimitFirstEchoes(1);
  ASSERT_EQ(schedule.NextToSend(kStart + 110ms), (Echo{2, 0}));
  schedule.MarkBusy({2, 0}, kStart + 110ms);
  schedule.LimitFirstEchoes(0);
  const TimePoint resume = kStart + 110ms + ProbeSchedule::kFirstBackOff;
  EXPECT_EQ(SendAll(schedule, resume), Firsts({2}));

  // No limit: the rest as the pace allows.
  schedule.LimitFirstEchoes(std::nullopt);
  EXPECT_EQ(SendAll(schedule, resume), Firsts({3, 4, 5}));
  for (std::size_t i = 0; i < 6; ++i) schedule.MarkAnswered(i, std::nullopt, resume + 1ms);
  schedule.ExpireDue(resume + 1ms);
  EXPECT_EQ(schedule.TakeReports(), (Reports{{0, true}, {1, true}, {2, true}, {3, true}, {4, true}, {5, true}}));
  EXPECT_TRUE(schedule.Finished());
}

TEST(ProbeSchedule, RefusalsAndErrorsDecideSilenceEarly) {
  ProbeSchedule schedule(4, Settings(1'000'000, 100, 1000ms, 2), kStart);
  const TimePoint now = kStart + 1ms;
  ASSERT_EQ(schedule.NextToSend(now), (Echo{0, 0}));
  schedule.MarkRefused(0);  // the kernel would not send to it
  schedule.MarkRefused(2);  // not being tried yet: a stray refusal must not skip it
  // An error quoting an echo that has not left, even the next one's, is forged or stale.
  schedule.MarkErrorReturned(1, now);
  schedule.MarkErrorReturned(2, now);
  ASSERT_EQ(SendAll(schedule, now), Firsts({1, 2, 3}));
  EXPECT_EQ(schedule.TakeReports(), (Reports{{0, false}}));

  // Errors come back for 1 and 2; 2's reply comes after its error and still counts.
  schedule.MarkErrorReturned(1, now + 1ms);
  schedule.MarkErrorReturned(2, now + 1ms);
  schedule.MarkAnswered(2, 0, now + 2ms);
  EXPECT_EQ(schedule.NextWake(now + 2ms), now + 100ms) << "1 is decided a retry interval after its echo";
  schedule.ExpireDue(now + 100ms - 1ns);
  EXPECT_TRUE(schedule.TakeReports().empty());
  schedule.ExpireDue(now + 100ms);
  EXPECT_EQ(SendAll(schedule, now + 100ms), (std::vector<Echo>{{3, 1}})) << "1 is not asked again";
  EXPECT_EQ(schedule.TakeReports(), (Reports{{1, false}, {2, true}}));
  schedule.MarkAnswered(3, 1, now + 101ms);
  EXPECT_EQ(schedule.TakeReports(), (Reports{{3, true}}));
  EXPECT_EQ(schedule.InFlight(), 0u);
  EXPECT_TRUE(schedule.Finished());
}

TEST(ProbeSchedule, AddressesKnownNotToBeThereAreSkippedAndReportedInOrder) {
  ProbeSchedule schedule(5, Settings(1'000'000, 100), kStart);
  const TimePoint now = kStart + 1ms;
  for (std::size_t i : {0, 2, 3}) schedule.MarkUnreachable(i);
  EXPECT_EQ(SendAll(schedule, now), Firsts({1, 4}));
  schedule.MarkUnreachable(1);  // already sent: only its reply or time-out decides it
  schedule.MarkAnswered(4, 0, now);
  EXPECT_EQ(schedule.TakeReports(), (Reports{{0, false}}));
  schedule.MarkAnswered(1, 0, now);
  EXPECT_EQ(schedule.TakeReports(), (Reports{{1, true}, {2, false}, {3, false}, {4, true}}));
  EXPECT_TRUE(schedule.Finished());
}

TEST(ProbeSchedule, EmptyListIsFinishedAtOnce) {
  ProbeSchedule schedule(0, EchoSettings{}, kStart);
  EXPECT_TRUE(schedule.Finished());
  EXPECT_EQ(schedule.NextToSend(kStart), std::nullopt);
  EXPECT_EQ(schedule.NextWake(kStart), std::nullopt);
}

// ---- Answers told before their turn, and what a stop leaves ----

TEST(ProbeScheduleAnswers, AnAnswerIsToldAsItArrivesBeforeTheAddressesBelowAreDecided) {
  ProbeSchedule schedule(4, Settings(1'000'000, 100, 1000ms, 1), kStart);
  SendAll(schedule, kStart);
  EXPECT_TRUE(schedule.TakeAnswered().empty());
  schedule.MarkAnswered(2, 0, kStart + 1ms);
  EXPECT_EQ(schedule.TakeAnswered(), (std::vector<std::size_t>{2}));
  EXPECT_TRUE(schedule.TakeReports().empty()) << "index 0 is undecided";
  schedule.MarkAnswered(2, 0, kStart + 2ms);  // a duplicate
  schedule.MarkAnswered(3, std::nullopt, kStart + 2ms);
  EXPECT_EQ(schedule.TakeAnswered(), (std::vector<std::size_t>{3})) << "each address once";
  // Index 1 answers only its retry; index 0 stays silent and is never told.
  schedule.ExpireDue(kStart + 100ms);
  EXPECT_EQ(SendAll(schedule, kStart + 100ms), (std::vector<Echo>{{0, 1}, {1, 1}}));
  schedule.MarkAnswered(1, 1, kStart + 101ms);
  EXPECT_EQ(schedule.TakeAnswered(), (std::vector<std::size_t>{1}));
  schedule.ExpireDue(kStart + 1100ms);
  EXPECT_EQ(schedule.TakeReports(), (Reports{{0, false}, {1, true}, {2, true}, {3, true}}));
  schedule.MarkAnswered(0, 1, kStart + 1101ms);  // too late: decided
  EXPECT_TRUE(schedule.TakeAnswered().empty());
  EXPECT_TRUE(schedule.Finished());
}

TEST(ProbeScheduleAnswers, AStopLeavesTheAnsweredButUnreportedInAddressOrder) {
  ProbeSchedule schedule(6, Settings(1'000'000, 100), kStart);
  SendAll(schedule, kStart);
  schedule.MarkAnswered(0, 0, kStart + 1ms);
  schedule.MarkAnswered(4, 0, kStart + 1ms);
  schedule.MarkAnswered(2, 0, kStart + 2ms);
  EXPECT_EQ(schedule.TakeReports(), (Reports{{0, true}}));
  EXPECT_EQ(schedule.TakeAnswered(), (std::vector<std::size_t>{0, 4, 2}));
  // A stop now: index 1 is undecided, so 2 and 4 have not been reported.
  EXPECT_EQ(schedule.TakeAnsweredUnreported(), (std::vector<std::size_t>{2, 4}));
  EXPECT_TRUE(schedule.TakeAnsweredUnreported().empty()) << "each once";
  // Were it to go on, neither is reported again.
  schedule.MarkAnswered(5, 0, kStart + 3ms);
  schedule.ExpireDue(kStart + 1000ms);
  EXPECT_EQ(schedule.TakeReports(), (Reports{{1, false}, {3, false}, {5, true}}));
  EXPECT_TRUE(schedule.Finished());
}

// ---- Asking silent addresses again ----

TEST(ProbeScheduleRetries, OnlySilentAddressesAreAskedAgainOneIntervalApart) {
  ProbeSchedule schedule(4, Settings(1'000'000, 100, 1000ms, 2), kStart);
  EXPECT_EQ(SendAll(schedule, kStart), Firsts({0, 1, 2, 3}));
  schedule.MarkAnswered(1, 0, kStart + 1ms);
  EXPECT_EQ(schedule.RetryInterval(), 100ms) << "a 1 ms round trip: the floor";
  EXPECT_EQ(schedule.NextWake(kStart + 1ms), kStart + 100ms);

  schedule.ExpireDue(kStart + 100ms - 1ns);
  EXPECT_TRUE(SendAll(schedule, kStart + 100ms - 1ns).empty());
  schedule.ExpireDue(kStart + 100ms);
  EXPECT_EQ(SendAll(schedule, kStart + 100ms), (std::vector<Echo>{{0, 1}, {2, 1}, {3, 1}}));
  schedule.MarkAnswered(3, 1, kStart + 101ms);  // the link loses packets: a second retry is worth it
  schedule.ExpireDue(kStart + 200ms);
  EXPECT_EQ(SendAll(schedule, kStart + 200ms), (std::vector<Echo>{{0, 2}, {2, 2}}));
  schedule.ExpireDue(kStart + 300ms);
  EXPECT_TRUE(SendAll(schedule, kStart + 300ms).empty()) << "two retries, no more";

  EXPECT_EQ(schedule.NextWake(kStart + 300ms), kStart + 1000ms) << "decided at the time-out after the first echo";
  schedule.ExpireDue(kStart + 1000ms);
  EXPECT_EQ(schedule.TakeReports(), (Reports{{0, false}, {1, true}, {2, false}, {3, true}}));
}

TEST(ProbeScheduleRetries, WithoutASignOfLossASilentAddressIsAskedOnceMore) {
  ProbeSchedule schedule(3, Settings(1'000'000, 100, 1000ms, 2), kStart);
  SendAll(schedule, kStart);
  schedule.MarkAnswered(1, 0, kStart + 1ms);
  schedule.ExpireDue(kStart + 100ms);
  EXPECT_EQ(SendAll(schedule, kStart + 100ms), (std::vector<Echo>{{0, 1}, {2, 1}}));
  schedule.MarkAnswered(2, 0, kStart + 150ms);  // a late reply to a first echo shows no loss
  schedule.ExpireDue(kStart + 200ms);
  EXPECT_TRUE(SendAll(schedule, kStart + 200ms).empty());
  EXPECT_EQ(schedule.InFlight(), 1u) << "index 0's last echo awaits its answer until decided";
  schedule.ExpireDue(kStart + 1000ms);
  EXPECT_EQ(schedule.TakeReports(), (Reports{{0, false}, {1, true}, {2, true}}));
}

TEST(ProbeScheduleRetries, TheIntervalFollowsTheRoundTripsSeen) {
  struct Case {
    const char* name;
    std::vector<std::chrono::milliseconds> roundTrips;
    std::chrono::milliseconds timeout;
    ProbeSchedule::Duration expected;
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
    ProbeSchedule schedule(c.roundTrips.size(), Settings(1'000'000, 100, c.timeout, 2), kStart);
    SendAll(schedule, kStart);
    for (std::size_t i = 0; i < c.roundTrips.size(); ++i) schedule.MarkAnswered(i, 0, kStart + c.roundTrips[i]);
    EXPECT_EQ(schedule.RetryInterval(), c.expected);
  }
}

TEST(ProbeScheduleRetries, ARetryLeavesAtTheAdaptedInterval) {
  ProbeSchedule schedule(2, Settings(1'000'000, 100, 3000ms, 1), kStart);
  SendAll(schedule, kStart);
  schedule.MarkAnswered(1, 0, kStart + 200ms);  // interval 600 ms from now on
  schedule.ExpireDue(kStart + 200ms);
  EXPECT_EQ(schedule.NextWake(kStart + 200ms), kStart + 600ms);
  schedule.ExpireDue(kStart + 599ms);
  EXPECT_TRUE(SendAll(schedule, kStart + 599ms).empty());
  schedule.ExpireDue(kStart + 600ms);
  EXPECT_EQ(SendAll(schedule, kStart + 600ms), (std::vector<Echo>{{0, 1}}));
}

TEST(ProbeScheduleRetries, ALateReplyToTheFirstEchoStillCounts) {
  ProbeSchedule schedule(1, Settings(1'000'000, 100, 1000ms, 2), kStart);
  SendAll(schedule, kStart);
  schedule.ExpireDue(kStart + 100ms);
  EXPECT_EQ(SendAll(schedule, kStart + 100ms), (std::vector<Echo>{{0, 1}}));
  schedule.MarkAnswered(0, 0, kStart + 150ms);
  EXPECT_EQ(schedule.TakeReports(), (Reports{{0, true}}));
  EXPECT_EQ(schedule.RetryInterval(), 100ms) << "a reply to an older echo measures no round trip";
  schedule.ExpireDue(kStart + 200ms);
  EXPECT_TRUE(SendAll(schedule, kStart + 200ms).empty()) << "no retry after the answer";
}

TEST(ProbeScheduleRetries, AReplyToARetryListsTheAddressOnce) {
  ProbeSchedule schedule(2, Settings(1'000'000, 100, 1000ms, 2), kStart);
  SendAll(schedule, kStart);
  schedule.ExpireDue(kStart + 100ms);
  SendAll(schedule, kStart + 100ms);
  schedule.MarkAnswered(0, 1, kStart + 101ms);
  schedule.MarkAnswered(0, 0, kStart + 102ms);  // the first echo's reply, late
  schedule.MarkAnswered(0, 1, kStart + 103ms);  // a duplicate
  schedule.MarkAnswered(1, 1, kStart + 104ms);
  EXPECT_EQ(schedule.TakeReports(), (Reports{{0, true}, {1, true}}));
  schedule.MarkAnswered(0, 2, kStart + 300ms);
  EXPECT_TRUE(schedule.TakeReports().empty());
  EXPECT_EQ(schedule.InFlight(), 0u);
  EXPECT_TRUE(schedule.Finished());
}

TEST(ProbeScheduleRetries, RetriesStayWithinTheBoundOnEchoesInFlight) {
  ProbeSchedule schedule(4, Settings(1'000'000, 2, 1000ms, 1), kStart);
  EXPECT_EQ(SendAll(schedule, kStart), Firsts({0, 1}));
  schedule.ExpireDue(kStart + 100ms);  // their retry interval is over: they no longer count
  EXPECT_EQ(schedule.InFlight(), 0u);
  // Nothing tells yet how lossy the link is: retries go first, so that their answers soon do.
  EXPECT_EQ(SendAll(schedule, kStart + 100ms), (std::vector<Echo>{{0, 1}, {1, 1}}));
  EXPECT_EQ(schedule.InFlight(), 2u) << "a last echo counts until its address is decided";
  schedule.MarkAnswered(0, 1, kStart + 101ms);
  EXPECT_EQ(SendAll(schedule, kStart + 101ms), Firsts({2})) << "one slot free";
  schedule.ExpireDue(kStart + 201ms);  // index 2's first echo has had its interval
  EXPECT_EQ(SendAll(schedule, kStart + 201ms), (std::vector<Echo>{{2, 1}}));
  EXPECT_TRUE(SendAll(schedule, kStart + 999ms).empty()) << "no slot for index 3";
  schedule.ExpireDue(kStart + 1000ms);  // index 1 is decided: a slot for index 3
  EXPECT_EQ(SendAll(schedule, kStart + 1000ms), Firsts({3}));
  EXPECT_EQ(schedule.TakeReports(), (Reports{{0, true}, {1, false}}));
}

TEST(ProbeScheduleRetries, NoRetryAfterTheTimeOutAndTheLastOneGetsItsInterval) {
  // Five retries asked for, but the time-out of 250 ms leaves room for two at 100 ms apart.
  ProbeSchedule schedule(2, Settings(1'000'000, 100, 250ms, 5), kStart);
  SendAll(schedule, kStart);
  schedule.ExpireDue(kStart + 100ms);
  EXPECT_EQ(SendAll(schedule, kStart + 100ms).size(), 2u);
  schedule.MarkAnswered(1, 1, kStart + 101ms);
  schedule.ExpireDue(kStart + 200ms);
  EXPECT_EQ(SendAll(schedule, kStart + 200ms), (std::vector<Echo>{{0, 2}}));
  schedule.ExpireDue(kStart + 300ms - 1ns);
  EXPECT_TRUE(SendAll(schedule, kStart + 300ms - 1ns).empty());
  EXPECT_EQ(schedule.TakeReports(), (Reports{})) << "the retry at 200 ms still has its 100 ms";
  schedule.ExpireDue(kStart + 300ms);
  EXPECT_TRUE(SendAll(schedule, kStart + 300ms).empty());
  EXPECT_EQ(schedule.TakeReports(), (Reports{{0, false}, {1, true}})) << "time-out plus one interval at most";
}

// A sweep on the fake clock: every echo the schedule allows is sent (each taking `sendCost` of
// fake time), and `answerAt(index)` says which echo of an address gets an answer, 1 ms after it
// left (nullopt: none does). Returns when each echo left, per address, and the reports.
struct FakeSweep {
  std::vector<std::vector<TimePoint>> sent;
  Reports reports;
  TimePoint lastSend = kStart;
  TimePoint end = kStart;
  std::size_t total = 0;
};

FakeSweep RunFakeSweep(ProbeSchedule& schedule, std::size_t count, std::chrono::microseconds sendCost,
                       const std::function<std::optional<int>(std::size_t)>& answerAt) {
  FakeSweep sweep;
  sweep.sent.resize(count);
  std::multimap<TimePoint, Echo> replies;
  TimePoint now = kStart;
  const auto deliver = [&] {
    while (!replies.empty() && replies.begin()->first <= now) {
      schedule.MarkAnswered(replies.begin()->second.index, replies.begin()->second.attempt, replies.begin()->first);
      replies.erase(replies.begin());
    }
  };
  while (!schedule.Finished()) {
    deliver();
    schedule.ExpireDue(now);
    while (const auto echo = schedule.NextToSend(now)) {
      now += sendCost;
      EXPECT_EQ(echo->attempt, static_cast<int>(sweep.sent[echo->index].size())) << "attempts in order";
      schedule.MarkSent(*echo, now);
      sweep.sent[echo->index].push_back(now);
      sweep.lastSend = now;
      ++sweep.total;
      if (answerAt(echo->index) == echo->attempt) replies.emplace(now + 1ms, *echo);
      if (sendCost > 0us) {
        deliver();
        schedule.ExpireDue(now);
      }
    }
    for (const auto& report : schedule.TakeReports()) sweep.reports.push_back(report);
    if (schedule.Finished()) break;
    auto wake = schedule.NextWake(now);
    if (!replies.empty()) wake = wake ? std::min(*wake, replies.begin()->first) : replies.begin()->first;
    if (!wake) {
      ADD_FAILURE() << "the schedule waits for nothing";
      break;
    }
    now = std::max(*wake, now + 1us);
  }
  sweep.end = now;
  return sweep;
}

// How many echoes a silent address gets follows the loss seen on the answering ones. Every 16th
// address is live; a share of the live ones answers only a retry (the first, the second, ...), as
// on a link that loses that share of round trips. Up to five retries allowed. Addresses decided
// before much was seen may get more; none gets fewer, and the later ones get what the loss calls
// for: a live host missed in fewer than 3 in 1,000. A small sweep's few answers are not taken at
// their word: 6 of 46 echoes lost could well be one in five.
TEST(ProbeScheduleRetries, TheRetriesFollowTheLossSeen) {
  struct Case {
    const char* name;
    std::size_t count;
    std::vector<int> answeringAttempt;  // how many live hosts answer echo 0, 1, 2, ...
    std::size_t echoesPerSilentAddress;
  };
  const Case cases[] = {
      {"nothing_lost", 4096, {256}, 2},          {"one_in_ten", 4096, {230, 23, 3}, 3},
      {"one_in_five", 4096, {205, 41, 8, 2}, 4}, {"two_in_five_more_than_allowed", 4096, {154, 61, 25, 10, 4, 2}, 6},
      {"few_answers", 640, {35, 4, 1}, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<int> attempts;
    for (std::size_t a = 0; a < c.answeringAttempt.size(); ++a)
      attempts.insert(attempts.end(), c.answeringAttempt[a], static_cast<int>(a));
    ASSERT_EQ(attempts.size(), c.count / 16);
    std::shuffle(attempts.begin(), attempts.end(), std::mt19937(7));
    const auto answerAt = [&](std::size_t index) -> std::optional<int> {
      if (index % 16 != 0) return std::nullopt;
      return attempts[index / 16];
    };
    ProbeSchedule schedule(c.count, Settings(100'000, 65536, 1000ms, 5), kStart);
    const FakeSweep sweep = RunFakeSweep(schedule, c.count, 0us, answerAt);
    ASSERT_EQ(sweep.reports.size(), c.count);
    for (std::size_t i = 0; i < c.count; ++i) {
      ASSERT_EQ(sweep.reports[i], std::make_pair(i, i % 16 == 0)) << "each address once, in order";
      if (i % 16 == 0) continue;
      ASSERT_GE(sweep.sent[i].size(), c.echoesPerSilentAddress) << i;
      if (i >= c.count / 2) {
        ASSERT_EQ(sweep.sent[i].size(), c.echoesPerSilentAddress) << i;
      }
    }
  }
}

// A whole /16 at 100,000 echoes per second with two retries. Address 0 answers its first retry
// (the link loses packets), so every other address gets three echoes: within the time-out after
// its first, one interval apart at least, at the pace; and the sweep ends soon after the 196,607
// echoes are out, not a whole time-out after that. Without a sign of loss, two echoes per
// address, and the sweep is hardly longer than one echo per address would be (0.66 s + 1 s). On
// a machine that manages only one send in 15 us, first echoes are spread to the pace it keeps,
// and still every retry fits; its echoes then take about as long as the time-out, and the sweep
// ends within one time-out after the last of them.
struct BlockCase {
  const char* name;
  bool lossSeen;
  std::chrono::microseconds sendCost;  // fake time each send takes; 0: none
  std::size_t echoesPerSilentAddress;
  std::chrono::milliseconds lastSendAtLeast;
  std::chrono::milliseconds endAtMost;
};

class SilentBlock : public testing::TestWithParam<BlockCase> {};

TEST_P(SilentBlock, EveryRetryFitsIntoItsTimeOutAtThePace) {
  const BlockCase& c = GetParam();
  constexpr std::size_t kCount = 65536;
  ProbeSchedule schedule(kCount, Settings(100'000, 65536, 1000ms, 2), kStart);
  const FakeSweep sweep = RunFakeSweep(schedule, kCount, c.sendCost, [&](std::size_t index) -> std::optional<int> {
    if (c.lossSeen && index == 0) return 1;
    return std::nullopt;
  });
  for (std::size_t i = 1; i < kCount; ++i) {
    ASSERT_EQ(sweep.sent[i].size(), c.echoesPerSilentAddress) << i;
    EXPECT_LE(sweep.sent[i].back() - sweep.sent[i][0], 1000ms) << i;
    for (std::size_t k = 1; k < sweep.sent[i].size(); ++k)
      EXPECT_GE(sweep.sent[i][k] - sweep.sent[i][k - 1], 100ms) << i;
  }
  // The echoes at 100,000 per second, less a burst of 2 ms that may run ahead.
  EXPECT_GE(sweep.lastSend - kStart, std::chrono::microseconds(10) * (sweep.total - 200));
  EXPECT_GE(sweep.lastSend - kStart, c.lastSendAtLeast);
  EXPECT_LE(sweep.end - kStart, c.endAtMost);
  EXPECT_LE(sweep.end - sweep.lastSend, 1000ms);
}

INSTANTIATE_TEST_SUITE_P(Cases, SilentBlock,
                         testing::Values(BlockCase{"loss_seen", true, 0us, 3, 1964ms, 2300ms},
                                         BlockCase{"no_loss_seen", false, 0us, 2, 1300ms, 1900ms},
                                         BlockCase{"slow_machine", true, 15us, 3, 2940ms, 3950ms}),
                         [](const testing::TestParamInfo<BlockCase>& info) { return info.param.name; });

}  // namespace
}  // namespace vantrel
