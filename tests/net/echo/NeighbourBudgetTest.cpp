// The neighbour budget on made-up tables and times: which entries the kernel cannot reclaim yet,
// how many echoes to new addresses may go, and how sends between two reads count. Then the paced
// channel in the probe loop, over a fake table that fills as echoes go and empties on request.
#include <gtest/gtest.h>
#include <linux/neighbour.h>

#include <set>
#include <stop_token>
#include <vector>

#include "io/Notifier.h"
#include "net/echo/NeighbourBudget.h"
#include "net/echo/NeighbourPacedChannel.h"

namespace vantrel {
namespace {

using namespace std::chrono_literals;
using TimePoint = EchoTimePoint;

const TimePoint kStart{};

Ipv4Address Host(int n) { return Ipv4Address::FromOctets(198, 18, 16 + n / 256, n % 256); }

NeighbourEntry Entry(int host, std::uint16_t state, std::uint32_t holders, std::chrono::milliseconds sinceUpdate) {
  return {Host(host), state, holders, sinceUpdate};
}

TEST(NeighbourBudget, WhatTheKernelCannotReclaimYet) {
  const struct {
    const char* name;
    NeighbourEntry entry;
    bool unreclaimable;
  } cases[] = {
      {"incomplete: resolving", Entry(1, NUD_INCOMPLETE, 1, 2000ms), true},
      {"reachable: its timer holds it, however old", Entry(1, NUD_REACHABLE, 1, 20'000ms), true},
      {"reachable even if no holder is reported", Entry(1, NUD_REACHABLE, 0, 20'000ms), true},
      {"delay", Entry(1, NUD_DELAY, 1, 9000ms), true},
      {"probe", Entry(1, NUD_PROBE, 1, 9000ms), true},
      {"stale, updated just now", Entry(1, NUD_STALE, 0, 4999ms), true},
      {"stale, updated 5 s ago", Entry(1, NUD_STALE, 0, 5000ms), false},
      {"stale but held by a packet", Entry(1, NUD_STALE, 1, 60'000ms), true},
      {"failed just now: goes at once", Entry(1, NUD_FAILED, 0, 0ms), false},
      {"failed, still held", Entry(1, NUD_FAILED, 1, 0ms), true},
      {"noarp, old", Entry(1, NUD_NOARP, 0, 6000ms), false},
      {"permanent: outside the limit", Entry(1, NUD_PERMANENT, 1, 0ms), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(NeighbourBudget::Unreclaimable(c.entry), c.unreclaimable);
  }
}

TEST(NeighbourBudget, MarginForOtherNamespaces) {
  const struct { std::size_t limit, margin; } cases[] = {{1024, 128}, {4096, 512}, {256, 64}, {64, 64}, {0, 64}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.limit);
    EXPECT_EQ(NeighbourBudget::MarginFor(c.limit), c.margin);
    const NeighbourBudget budget(c.limit);
    EXPECT_EQ(budget.Available(), c.limit > c.margin ? c.limit - c.margin : 0);
  }
}

TEST(NeighbourBudget, HeldEntriesAndSendsSinceTheLastReadLeaveTheRest) {
  NeighbourBudget budget(1024);  // 896 usable
  std::vector<NeighbourEntry> table;
  for (int i = 0; i < 500; ++i) table.push_back(Entry(i, NUD_REACHABLE, 1, 1000ms));
  for (int i = 500; i < 700; ++i) table.push_back(Entry(i, NUD_FAILED, 0, 100ms));  // reclaimable
  for (int i = 700; i < 800; ++i) table.push_back(Entry(i, NUD_STALE, 0, 8000ms));  // reclaimable
  for (int i = 800; i < 850; ++i) table.push_back(Entry(i, NUD_INCOMPLETE, 1, 500ms));
  budget.Update(table, kStart);
  EXPECT_EQ(budget.Held(), 550u);
  EXPECT_EQ(budget.Available(), 346u);

  // A held address costs nothing more; a reclaimable one and a new one cost an entry each.
  EXPECT_FALSE(budget.NeedsEntry(Host(10)));
  EXPECT_TRUE(budget.NeedsEntry(Host(600)));
  EXPECT_TRUE(budget.NeedsEntry(Host(2000)));
  budget.Sent(Host(10));
  budget.Sent(Host(600));
  budget.Sent(Host(2000));
  budget.Sent(Host(2000));  // its retry: the entry is held already
  EXPECT_EQ(budget.Available(), 344u);

  // Until the table is full, less the margin.
  for (int i = 3000; i < 3400; ++i) budget.Sent(Host(i));
  EXPECT_EQ(budget.Available(), 0u);

  // The next read replaces the counts: entries that went stale long enough ago are free again.
  for (int i = 0; i < 500; ++i) table[static_cast<std::size_t>(i)] = Entry(i, NUD_STALE, 0, 5000ms);
  budget.Update(table, kStart + 200ms);
  EXPECT_EQ(budget.Held(), 50u);
  EXPECT_EQ(budget.Available(), 846u);
}

TEST(NeighbourBudget, ReadsAtMostOnceAnInterval) {
  NeighbourBudget budget(1024);
  EXPECT_TRUE(budget.ReadDue(kStart));
  budget.Update({}, kStart);
  EXPECT_FALSE(budget.ReadDue(kStart + 199ms));
  // Every 200 ms, as the manual pages say.
  EXPECT_TRUE(budget.ReadDue(kStart + 200ms));
  EXPECT_EQ(budget.NextRead(), kStart + 200ms);
  // A failed read keeps the counts and tries again one interval later.
  budget.Sent(Host(1));
  budget.ReadFailed(kStart + 300ms);
  EXPECT_EQ(budget.Held(), 1u);
  EXPECT_FALSE(budget.ReadDue(kStart + 499ms));
  EXPECT_TRUE(budget.ReadDue(kStart + 500ms));
}

// ---- The paced channel in the probe loop ----

// A neighbour table that gets an INCOMPLETE entry for every address sent to, as the kernel's
// does, and counts its reads; `Drain` marks every entry FAILED (reclaimable).
class FakeTable final : public NeighbourTable {
 public:
  std::optional<std::vector<NeighbourEntry>> Read() override {
    ++reads;
    return entries;
  }
  void SentTo(Ipv4Address address) {
    for (const auto& entry : entries)
      if (entry.address == address) return;
    entries.push_back({address, NUD_INCOMPLETE, 1, 0ms});
  }
  void Drain() {
    for (auto& entry : entries) entry = {entry.address, NUD_FAILED, 0, 0ms};
  }
  std::vector<NeighbourEntry> entries;
  int reads = 0;
};

// Every echo is answered at once; the table is drained whenever `drainAfter` echoes have gone
// since the last drain, and the most entries held at once is kept.
class AnsweringChannel final : public ProbeChannel {
 public:
  AnsweringChannel(std::span<const Ipv4Address> addresses, FakeTable& table) : addresses_(addresses), table_(table) {}
  int Descriptor() const override { return arrived_.Descriptor(); }
  SendOutcome Send(ProbeSchedule::Echo echo) override {
    table_.SentTo(addresses_[echo.index]);
    std::size_t held = 0;
    for (const auto& entry : table_.entries) held += NeighbourBudget::Unreclaimable(entry) ? 1 : 0;
    mostHeld = std::max(mostHeld, held);
    waiting_.push_back(echo);
    arrived_.Notify();
    return SendOutcome::Sent;
  }
  void Receive(short, ProbeSchedule& schedule, ProbeSchedule::TimePoint now) override {
    arrived_.Drain();
    for (const auto echo : waiting_) schedule.MarkAnswered(echo.index, echo.attempt, now);
    waiting_.clear();
    // Once the table is full, the kernel lets entries go: the next read sees room.
    if (table_.entries.size() % 64 == 0) table_.Drain();
  }
  std::size_t mostHeld = 0;

 private:
  std::span<const Ipv4Address> addresses_;
  FakeTable& table_;
  std::vector<ProbeSchedule::Echo> waiting_;
  const Notifier arrived_;
};

TEST(NeighbourPacedChannel, KeepsHeldEntriesUnderTheLimitLessTheMarginAndFindsEveryHost) {
  constexpr std::size_t kLimit = 128;  // 64 usable
  std::vector<Ipv4Address> addresses;
  for (int i = 0; i < 300; ++i) addresses.push_back(Host(i));
  FakeTable table;
  AnsweringChannel inner(addresses, table);
  NeighbourPacedChannel paced(inner, addresses, table, kLimit);
  EchoSettings settings;
  settings.retries = 0;
  ProbeSchedule schedule(addresses.size(), settings, ProbeSchedule::Clock::now());
  std::set<std::size_t> answered;
  std::stop_source stop;
  EXPECT_EQ(RunProbeLoop(schedule, paced, stop.get_token(),
                         [&](std::size_t index, bool ok) {
                           if (ok) answered.insert(index);
                         }),
            LoopEnd::Finished);
  EXPECT_EQ(answered.size(), addresses.size());
  EXPECT_LE(inner.mostHeld, kLimit - NeighbourBudget::MarginFor(kLimit));
  // Held back until the table had room again, several times, and not read per echo.
  EXPECT_GE(table.reads, 4);
  EXPECT_LT(table.reads, static_cast<int>(addresses.size()));
}

}  // namespace
}  // namespace vantrel
