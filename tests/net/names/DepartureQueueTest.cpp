// The departure queue on a clock of the test's own: datagrams waiting in two lanes per source,
// and each source's second try and deadline counted from the departure of its first datagram.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "net/names/DepartureQueue.h"

namespace vantrel {
namespace {

using namespace std::chrono_literals;
using Lane = DepartureQueue::Lane;
using Due = DepartureQueue::Due;

const DepartureQueue::Clock::time_point kStart{};  // the test's time zero
constexpr QueryId Query(std::uint32_t serial) { return {0xC6120107u, serial}; }

DepartureQueue MakeQueue() {
  // DNS as its source times it for 900 ms, NetBIOS and multicast DNS for 1 s.
  return DepartureQueue({QueryTiming{300ms, 900ms}, QueryTiming{500ms, 1000ms}, QueryTiming{500ms, 1000ms}});
}

std::vector<std::string> Describe(const std::vector<Due>& due) {
  std::vector<std::string> described;
  for (const Due& one : due) {
    described.push_back(std::to_string(static_cast<int>(one.source)) +
                        (one.what == Due::What::Resend ? " resend " : " deadline ") + std::to_string(one.query.serial));
  }
  return described;
}

TEST(DepartureQueueTest, LanesGiveTheirQueriesInOrderAndTakeBackAtTheFront) {
  DepartureQueue queue = MakeQueue();
  EXPECT_FALSE(queue.HasQueued(NameSource::NetBios));
  for (std::uint32_t serial = 1; serial <= 3; ++serial) queue.Queue(NameSource::NetBios, Lane::First, Query(serial));
  queue.Queue(NameSource::NetBios, Lane::Again, Query(9));
  EXPECT_TRUE(queue.HasQueued(NameSource::NetBios));
  EXPECT_FALSE(queue.HasQueued(NameSource::Dns));
  EXPECT_EQ(queue.Pop(NameSource::NetBios, Lane::First), Query(1));
  EXPECT_EQ(queue.Pop(NameSource::NetBios, Lane::First), Query(2));
  queue.PutBack(NameSource::NetBios, Lane::First, Query(2));
  queue.PutBack(NameSource::NetBios, Lane::First, Query(1));
  std::vector<std::uint32_t> order;
  while (const auto id = queue.Pop(NameSource::NetBios, Lane::First)) order.push_back(id->serial);
  EXPECT_EQ(order, (std::vector<std::uint32_t>{1, 2, 3}));
  EXPECT_FALSE(queue.HasQueued(NameSource::NetBios, Lane::First));
  EXPECT_EQ(queue.Pop(NameSource::NetBios, Lane::Again), Query(9));
  EXPECT_FALSE(queue.Pop(NameSource::NetBios, Lane::Again));
}

TEST(DepartureQueueTest, TimersComeDueFromEachDepartureSourceBySource) {
  DepartureQueue queue = MakeQueue();
  EXPECT_FALSE(queue.NextTimer());
  queue.Departed(NameSource::Dns, Query(1), kStart);
  queue.Departed(NameSource::Dns, Query(2), kStart + 100ms);
  queue.Departed(NameSource::NetBios, Query(1), kStart + 50ms);
  struct Step {
    std::chrono::milliseconds at;
    std::vector<std::string> due;
    std::optional<std::chrono::milliseconds> next;  // the next timer after it
  };
  for (const auto& step : std::vector<Step>{
           {0ms, {}, 300ms},
           {299ms, {}, 300ms},
           {300ms, {"0 resend 1"}, 400ms},
           {450ms, {"0 resend 2"}, 550ms},
           // NetBIOS's second try, then DNS's first deadline: each source's timers in turn.
           {900ms, {"0 deadline 1", "1 resend 1"}, 1000ms},
           {5000ms, {"0 deadline 2", "1 deadline 1"}, std::nullopt},
       }) {
    SCOPED_TRACE(step.at.count());
    EXPECT_EQ(Describe(queue.TakeDue(kStart + step.at)), step.due);
    EXPECT_EQ(queue.NextTimer(), step.next ? std::optional(kStart + *step.next) : std::nullopt);
  }
}

// A query whose second try and deadline both passed unseen gets both, the second try first.
TEST(DepartureQueueTest, ALateLookGivesTheSecondTryBeforeTheDeadline) {
  DepartureQueue queue = MakeQueue();
  queue.Departed(NameSource::MulticastDns, Query(1), kStart);
  queue.Departed(NameSource::MulticastDns, Query(2), kStart + 600ms);
  EXPECT_EQ(Describe(queue.TakeDue(kStart + 1200ms)),
            (std::vector<std::string>{"2 resend 1", "2 resend 2", "2 deadline 1"}));
  EXPECT_EQ(queue.NextTimer(), kStart + 1600ms);
}

}  // namespace
}  // namespace vantrel
