#include "net/EchoSchedule.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

namespace vantrel {
namespace {

using namespace std::chrono_literals;
using TimePoint = EchoSchedule::TimePoint;
using Reports = std::vector<std::pair<std::size_t, bool>>;

const TimePoint kStart{};  // the fake clock's zero

EchoSettings Settings(int rate, int maxInFlight, std::chrono::milliseconds timeout = 1000ms) {
  EchoSettings settings;
  settings.sendRate = rate;
  settings.maxInFlight = maxInFlight;
  settings.timeout = timeout;
  return settings;
}

// Sends everything the schedule allows at `now`; returns the indices sent.
std::vector<std::size_t> SendAll(EchoSchedule& schedule, TimePoint now) {
  std::vector<std::size_t> sent;
  while (auto index = schedule.NextToSend(now)) {
    schedule.MarkSent(*index, now);
    sent.push_back(*index);
  }
  return sent;
}

TEST(EchoSchedule, AllAnsweringFinishesWithoutWaitingForATimeOut) {
  EchoSchedule schedule(4, Settings(1'000'000, 100), kStart);
  const TimePoint now = kStart + 1ms;
  EXPECT_EQ(SendAll(schedule, now), (std::vector<std::size_t>{0, 1, 2, 3}));
  for (std::size_t i : {3, 1, 0, 2}) schedule.MarkAnswered(i);
  schedule.ExpireDue(now);
  EXPECT_EQ(schedule.TakeReports(), (Reports{{0, true}, {1, true}, {2, true}, {3, true}}));
  EXPECT_TRUE(schedule.Finished());
  EXPECT_EQ(schedule.NextWake(now), std::nullopt);
}

TEST(EchoSchedule, ReportsStrictlyInOrderAsSoonAsDecided) {
  EchoSchedule schedule(3, Settings(1'000'000, 100), kStart);
  const TimePoint sentAt = kStart + 1ms;
  SendAll(schedule, sentAt);
  schedule.MarkAnswered(2);
  EXPECT_TRUE(schedule.TakeReports().empty()) << "index 0 is undecided, so nothing may be reported";
  schedule.MarkAnswered(0);
  EXPECT_EQ(schedule.TakeReports(), (Reports{{0, true}}));
  EXPECT_EQ(schedule.NextWake(sentAt), sentAt + 1000ms);  // index 1's time-out
  schedule.ExpireDue(sentAt + 1000ms - 1ns);
  EXPECT_TRUE(schedule.TakeReports().empty());
  schedule.ExpireDue(sentAt + 1000ms);
  EXPECT_EQ(schedule.TakeReports(), (Reports{{1, false}, {2, true}}));
  EXPECT_TRUE(schedule.TakeReports().empty()) << "each outcome is handed out once";
  schedule.MarkAnswered(1);  // a late reply changes nothing
  EXPECT_TRUE(schedule.Finished());
}

TEST(EchoSchedule, PacesSendsAtTheRate) {
  // 1,000 per second with a 2 ms burst: two at once at most, then one every millisecond.
  EchoSchedule schedule(10, Settings(1000, 100), kStart);
  EXPECT_EQ(SendAll(schedule, kStart).size(), 2u);
  EXPECT_EQ(schedule.NextWake(kStart), kStart + 1ms);
  EXPECT_EQ(SendAll(schedule, kStart + 500us).size(), 0u);
  EXPECT_EQ(SendAll(schedule, kStart + 1ms).size(), 1u);
  EXPECT_EQ(SendAll(schedule, kStart + 10ms).size(), 2u) << "an idle pause does not bank more than a burst";
}

TEST(EchoSchedule, BoundsEchoesInFlight) {
  EchoSchedule schedule(5, Settings(1'000'000, 2), kStart);
  const TimePoint now = kStart + 1ms;
  EXPECT_EQ(SendAll(schedule, now), (std::vector<std::size_t>{0, 1}));
  EXPECT_EQ(schedule.InFlight(), 2u);
  EXPECT_EQ(schedule.NextWake(now), now + 1000ms) << "only a reply or a time-out frees a slot";
  schedule.MarkAnswered(1);
  EXPECT_EQ(SendAll(schedule, now), (std::vector<std::size_t>{2}));
  schedule.ExpireDue(now + 1000ms);
  EXPECT_EQ(SendAll(schedule, now + 1000ms), (std::vector<std::size_t>{3, 4}));
}

TEST(EchoSchedule, BusyKernelRetriesTheSameAddressAndStartsItsTimeOutOnlyWhenSent) {
  EchoSchedule schedule(3, Settings(1'000'000, 100), kStart);
  const TimePoint first = kStart + 1ms;
  ASSERT_EQ(schedule.NextToSend(first), std::optional<std::size_t>(0));
  schedule.MarkSent(0, first);
  ASSERT_EQ(schedule.NextToSend(first), std::optional<std::size_t>(1));
  schedule.MarkBusy(1, first);
  EXPECT_EQ(schedule.NextToSend(first), std::nullopt) << "pause after back-pressure";
  const TimePoint resume = first + EchoSchedule::kFirstBackOff;
  EXPECT_EQ(schedule.NextWake(first), resume);
  ASSERT_EQ(schedule.NextToSend(resume), std::optional<std::size_t>(1));
  schedule.MarkBusy(1, resume);
  EXPECT_EQ(schedule.NextToSend(resume + EchoSchedule::kFirstBackOff), std::nullopt) << "the pause grows";
  const TimePoint sent = resume + 2 * EchoSchedule::kFirstBackOff;
  ASSERT_EQ(schedule.NextToSend(sent), std::optional<std::size_t>(1));
  schedule.MarkSent(1, sent);
  EXPECT_EQ(schedule.NextToSend(sent), std::optional<std::size_t>(2));
  schedule.MarkSent(2, sent);

  schedule.ExpireDue(first + 1000ms);
  EXPECT_EQ(schedule.TakeReports(), (Reports{{0, false}}));
  schedule.MarkAnswered(1);  // within its own second, counted from when it left
  schedule.ExpireDue(sent + 1000ms);
  EXPECT_EQ(schedule.TakeReports(), (Reports{{1, true}, {2, false}}));
}

TEST(EchoSchedule, RefusalsAndErrorsDecideSilenceEarly) {
  EchoSchedule schedule(3, Settings(1'000'000, 100), kStart);
  const TimePoint now = kStart + 1ms;
  ASSERT_EQ(schedule.NextToSend(now), std::optional<std::size_t>(0));
  schedule.MarkRefused(0);  // the kernel would not send to it
  schedule.MarkRefused(2);  // not being tried yet: a stray error must not skip it
  ASSERT_EQ(schedule.NextToSend(now), std::optional<std::size_t>(1));
  schedule.MarkSent(1, now);
  ASSERT_EQ(schedule.NextToSend(now), std::optional<std::size_t>(2));
  schedule.MarkSent(2, now);
  schedule.MarkRefused(1);  // an error came back for it
  schedule.MarkAnswered(1);
  schedule.MarkAnswered(2);
  EXPECT_EQ(schedule.TakeReports(), (Reports{{0, false}, {1, false}, {2, true}}));
  EXPECT_EQ(schedule.InFlight(), 0u);
  EXPECT_TRUE(schedule.Finished());
}

TEST(EchoSchedule, AddressesKnownNotToBeThereAreSkippedAndReportedInOrder) {
  EchoSchedule schedule(5, Settings(1'000'000, 100), kStart);
  const TimePoint now = kStart + 1ms;
  for (std::size_t i : {0, 2, 3}) schedule.MarkUnreachable(i);
  EXPECT_EQ(SendAll(schedule, now), (std::vector<std::size_t>{1, 4}));
  schedule.MarkUnreachable(1);  // already sent: only its reply or time-out decides it
  schedule.MarkAnswered(4);
  EXPECT_EQ(schedule.TakeReports(), (Reports{{0, false}}));
  schedule.MarkAnswered(1);
  EXPECT_EQ(schedule.TakeReports(), (Reports{{1, true}, {2, false}, {3, false}, {4, true}}));
  EXPECT_TRUE(schedule.Finished());
}

TEST(EchoSchedule, EmptyListIsFinishedAtOnce) {
  EchoSchedule schedule(0, EchoSettings{}, kStart);
  EXPECT_TRUE(schedule.Finished());
  EXPECT_EQ(schedule.NextToSend(kStart), std::nullopt);
  EXPECT_EQ(schedule.NextWake(kStart), std::nullopt);
}

}  // namespace
}  // namespace vantrel
