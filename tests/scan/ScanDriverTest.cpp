#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "io/Notifier.h"
#include "ranges/AddressText.h"
#include "scan/Export.h"
#include "scan/ScanDriver.h"
#include "tests/scan/ScanFakes.h"

namespace vantrel {
namespace {

using testing::FakeProber;
using testing::FakeResolver;
using testing::ManualExecutor;
using testing::RecordingEvents;

using Rows = std::vector<std::pair<std::string, std::string>>;

constexpr auto kBound = std::chrono::seconds(10);  // only keeps a broken driver from hanging the suite

TEST(ScanStateMachineTest, AllowsOnlyTheMovesOfAScan) {
  constexpr auto kBefore = ScanState::BeforeFirstScan;
  constexpr auto kScanning = ScanState::Scanning;
  constexpr auto kAfter = ScanState::AfterScan;
  const struct {
    ScanState from, to;
    bool allowed;
  } cases[] = {
      {kBefore, kScanning, true},  {kScanning, kAfter, true}, {kAfter, kScanning, true},
      {kBefore, kBefore, false},   {kBefore, kAfter, false},  {kScanning, kScanning, false},
      {kScanning, kBefore, false}, {kAfter, kAfter, false},   {kAfter, kBefore, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(ScanStateName(c.from)) + " -> " + std::string(ScanStateName(c.to)));
    EXPECT_EQ(ScanStateMachine::Allowed(c.from, c.to), c.allowed);
  }
}

TEST(ScanStateMachineTest, StartsBeforeTheFirstScanAndStaysPutOnAnIllegalMove) {
  ScanStateMachine machine;
  EXPECT_EQ(machine.State(), ScanState::BeforeFirstScan);
  EXPECT_THROW(machine.MoveTo(ScanState::AfterScan), IllegalScanTransition);
  EXPECT_EQ(machine.State(), ScanState::BeforeFirstScan);
  machine.MoveTo(ScanState::Scanning);
  try {
    machine.MoveTo(ScanState::Scanning);
    ADD_FAILURE() << "no IllegalScanTransition";
  } catch (const IllegalScanTransition& error) {
    EXPECT_STREQ(error.what(), "scan state cannot go from scanning to scanning");
  }
  EXPECT_EQ(machine.State(), ScanState::Scanning);
  machine.MoveTo(ScanState::AfterScan);
  machine.MoveTo(ScanState::Scanning);
  EXPECT_EQ(machine.State(), ScanState::Scanning);
}

class ScanDriverTest : public ::testing::Test {
 protected:
  void AddRange(const std::string& start, const std::string& end, bool checked = true) {
    ranges.Append(RangeEntryText(AddressRange(ParseIpv4Address(start), ParseIpv4Address(end))));
    ranges.SetChecked(ranges.Count() - 1, checked);
  }
  void AddEntry(const std::string& entry) {
    ranges.Append(entry);
    ranges.SetChecked(ranges.Count() - 1, true);
  }

  // Pumps until the driver has nothing left to do.
  void RunUntilIdle() {
    ASSERT_TRUE(PumpUntil([this] { return !driver.Busy(); }));
  }

  // Pumps at each wake until `done` holds; false when no wake comes for kBound meanwhile.
  bool PumpUntil(const std::function<bool()>& done, ScanDriver* target = nullptr) {
    while (!done()) {
      if (!PumpOnWake(target)) return false;
    }
    return true;
  }

  // Pumps until the driver is idle, collecting what Pump throws.
  template <typename Error>
  std::vector<std::string> PumpCollecting() {
    std::vector<std::string> errors;
    while (driver.Busy()) {
      try {
        if (!PumpOnWake()) return {"no wake while the driver was busy"};
      } catch (const Error& error) {
        errors.push_back(error.what());
      }
    }
    return errors;
  }

  // Runs the walks handed over so far, then waits for a wake and pumps once. The driver wakes its
  // owner whenever work waits for Pump, and a wake that came before the wait is kept, so a busy
  // driver that gives no wake is broken. Only name lookups (the resolver's thread) can keep the
  // wait for a wake open at all; kBound keeps a broken driver from hanging the suite.
  bool PumpOnWake(ScanDriver* target = nullptr) {
    while (walks.RunNext()) {
    }
    if (!wake.Wait(Notifier::Clock::now() + kBound)) return false;
    (target != nullptr ? *target : driver).Pump();
    return true;
  }

  // The driver's rows; the row sink's copy, made from the events alone, must be the same.
  Rows RowTexts() const {
    EXPECT_EQ(events.rows, driver.Rows()) << "the row sink's copy differs from the driver's rows";
    Rows rows;
    for (const ScanRow& row : driver.Rows()) rows.emplace_back(row.address.ToString(), row.name);
    return rows;
  }

  RangeList ranges;
  ManualExecutor walks;
  FakeProber prober;
  RecordingEvents events;
  FakeResolver resolver{{{"10.0.0.1", "alpha"}, {"10.0.1.2", "beta"}, {"172.16.0.9", "gamma"}}};
  const Notifier wake;
  ScanDriver driver{ScanSeams{.ranges = ranges,
                              .prober = prober,
                              .events = events,
                              .rowSink = &events,
                              .resolver = &resolver,
                              .wake = [this] { wake.Notify(); },
                              .executor = &walks}};
};

TEST_F(ScanDriverTest, RowsFollowListOrderAcrossCheckedItemsWithNames) {
  AddRange("172.16.0.1", "172.16.0.20");
  AddRange("10.0.0.1", "10.0.0.5", false);  // unchecked: skipped
  AddRange("10.0.0.250", "10.0.1.3");       // wraps from .255 to the next .0
  AddRange("10.0.1.2", "10.0.1.2");         // overlaps: the row repeats
  prober.live = {"172.16.0.9", "172.16.0.3", "10.0.0.1", "10.0.0.255", "10.0.1.0", "10.0.1.2"};

  EXPECT_EQ(driver.State(), ScanState::BeforeFirstScan);
  driver.Start();
  EXPECT_EQ(driver.State(), ScanState::Scanning);
  RunUntilIdle();

  const Rows expected = {{"172.16.0.3", ""}, {"172.16.0.9", "gamma"}, {"10.0.0.255", ""},
                         {"10.0.1.0", ""},   {"10.0.1.2", "beta"},    {"10.0.1.2", "beta"}};
  EXPECT_EQ(RowTexts(), expected);
  EXPECT_EQ(driver.State(), ScanState::AfterScan);
  EXPECT_EQ(events.States(), (std::vector<std::string>{"scanning", "after a scan"}));

  const std::vector<std::string> wrapped = {"10.0.0.250", "10.0.0.251", "10.0.0.252", "10.0.0.253", "10.0.0.254",
                                            "10.0.0.255", "10.0.1.0",   "10.0.1.1",   "10.0.1.2",   "10.0.1.3"};
  const auto probed = prober.Probed();
  ASSERT_EQ(probed.size(), 20u + 10u + 1u);
  EXPECT_EQ(std::vector<std::string>(probed.begin() + 20, probed.begin() + 30), wrapped);
  EXPECT_EQ(driver.Progress(), (ScanProgress{31, 31}));
  ASSERT_FALSE(events.progressLog.empty());
  // The walk runs only once Start has returned, so the first report counts nothing walked yet.
  EXPECT_EQ(events.progressLog.front(), (ScanProgress{0, 31}));
  EXPECT_EQ(events.progressLog.back(), (ScanProgress{31, 31}));
  for (std::size_t i = 1; i < events.progressLog.size(); ++i)
    EXPECT_LE(events.progressLog[i - 1].walked, events.progressLog[i].walked);
}

TEST_F(ScanDriverTest, EventsTellTheOwnerWhichRowsCameAndWhichNamesArrived) {
  AddRange("10.0.0.1", "10.0.0.3");
  prober.live = {"10.0.0.1", "10.0.0.3"};
  resolver.Hold();
  driver.Start();
  ASSERT_TRUE(PumpUntil([this] { return driver.Rows().size() >= 2; }));
  resolver.Release();
  RunUntilIdle();
  // Rows arrive in one or more batches, each name after its row, the end after the last name.
  ASSERT_GE(events.log.size(), 5u);
  EXPECT_EQ(events.log[0], "cleared");
  EXPECT_EQ(events.log[1], "state scanning");
  std::size_t appended = 0;
  for (std::size_t count : events.appendedCounts) appended += count;
  EXPECT_EQ(appended, 2u);
  const auto at = [this](const std::string& line) {
    return std::find(events.log.begin(), events.log.end(), line) - events.log.begin();
  };
  EXPECT_LT(at("named 0"), at("named 1"));
  EXPECT_LT(at("named 1"), at("state after a scan"));
  EXPECT_EQ(events.log.back(), "state after a scan");
  EXPECT_EQ(RowTexts(), (Rows{{"10.0.0.1", "alpha"}, {"10.0.0.3", ""}}));
}

TEST_F(ScanDriverTest, ScanEndsOnlyWhenTheNamesOfItsRowsHaveArrived) {
  AddRange("10.0.0.1", "10.0.0.2");
  prober.live = {"10.0.0.1"};
  resolver.Hold();
  // At the walk's last address the row is in and its lookup waits; nothing else is on its way.
  prober.OnReaching("10.0.0.2", [this] { ASSERT_TRUE(PumpUntil([this] { return resolver.Waiting() == 1; })); });
  driver.Start();
  ASSERT_TRUE(walks.RunNext());
  ASSERT_EQ(resolver.Waiting(), 1u);
  ASSERT_EQ(prober.SweepsEnded(), 1);
  // The end of the walk is the last thing it hands over, into an empty queue, so it wakes the
  // owner; once that is pumped the walk has nothing more to give.
  ASSERT_TRUE(PumpOnWake(&driver));
  EXPECT_EQ(driver.State(), ScanState::Scanning);
  EXPECT_EQ(driver.Progress(), (ScanProgress{2, 2}));
  resolver.Release();
  RunUntilIdle();
  EXPECT_EQ(driver.State(), ScanState::AfterScan);
  EXPECT_EQ(RowTexts(), (Rows{{"10.0.0.1", "alpha"}}));
}

TEST_F(ScanDriverTest, EndBelowStartProbesTheStartOnce) {
  AddEntry("10.0.0.9        - 10.0.0.3");
  prober.live = {"10.0.0.9"};
  driver.Start();
  RunUntilIdle();
  EXPECT_EQ(prober.Probed(), std::vector<std::string>{"10.0.0.9"});
  EXPECT_EQ(RowTexts(), (Rows{{"10.0.0.9", ""}}));
}

TEST_F(ScanDriverTest, NothingAnsweringLeavesNoRowsAndAnExportOfTheHeaderAlone) {
  AddRange("10.0.0.1", "10.0.0.30");
  driver.Start();
  RunUntilIdle();
  EXPECT_TRUE(driver.Rows().empty());
  EXPECT_EQ(FormatExportText(driver.Rows()), "ＩＰアドレス,コンピュータ名\r\n");
  EXPECT_EQ(driver.State(), ScanState::AfterScan);
}

TEST_F(ScanDriverTest, StartOnAnEmptyListEmptiesTheRowsAndKeepsTheState) {
  AddRange("10.0.0.1", "10.0.0.1");
  prober.live = {"10.0.0.1"};
  driver.Start();
  RunUntilIdle();
  ASSERT_EQ(driver.Rows().size(), 1u);

  ranges.Clear();
  events.log.clear();
  driver.Start();
  EXPECT_TRUE(driver.Rows().empty());
  EXPECT_EQ(events.log, std::vector<std::string>{"cleared"});
  EXPECT_EQ(driver.State(), ScanState::AfterScan);  // as the last scan left it
  EXPECT_FALSE(driver.Busy());
  EXPECT_EQ(FormatExportText(driver.Rows()), "ＩＰアドレス,コンピュータ名\r\n");

  ScanDriver fresh{ScanSeams{.ranges = ranges, .prober = prober, .events = events, .executor = &walks}};
  fresh.Start();
  EXPECT_EQ(fresh.State(), ScanState::BeforeFirstScan);
}

// A checked item that is not a range ends the scan where the walk reaches it: the items before it
// are swept and listed first (their names still arrive), the progress total counts only them, and
// the error says which item it is.
TEST_F(ScanDriverTest, BadCheckedItemEndsTheScanAfterTheItemsBeforeItAndIsNamed) {
  AddRange("10.0.0.1", "10.0.0.2");
  ranges.Append("garbage");  // not checked: never read
  AddEntry("10.0.x.1        - 10.0.0.5");
  AddRange("10.0.1.2", "10.0.1.2");
  prober.live = {"10.0.0.1", "10.0.1.2"};
  driver.Start();
  EXPECT_EQ(driver.Progress().total, 2);
  std::vector<std::string> errors;
  while (driver.Busy()) {
    try {
      ASSERT_TRUE(PumpOnWake());
    } catch (const RangeItemError& error) {
      EXPECT_EQ(error.Index(), 2);
      EXPECT_EQ(error.Entry(), "10.0.x.1        - 10.0.0.5");
      EXPECT_EQ(error.Text(), "x");
      errors.push_back(error.what());
    }
  }
  EXPECT_EQ(errors, std::vector<std::string>{
                        "item 3 \"10.0.x.1        - 10.0.0.5\" is not a range: 'x' is not a valid integer value"});
  EXPECT_EQ(prober.Probed(), (std::vector<std::string>{"10.0.0.1", "10.0.0.2"}));  // never the item after it
  EXPECT_EQ(RowTexts(), (Rows{{"10.0.0.1", "alpha"}}));
  EXPECT_EQ(driver.State(), ScanState::AfterScan);
}

// A walk whose every address the kernel refused is told apart from one where nothing answered,
// with its item and the reason, and the scan goes on to the next item.
TEST_F(ScanDriverTest, ARangeTheKernelRefusedWholeIsNoticedAndTheNextItemIsSwept) {
  AddRange("10.9.0.0", "10.9.0.3");
  AddRange("10.0.0.1", "10.0.0.1");
  AddRange("10.0.0.5", "10.0.0.6");
  prober.live = {"10.0.0.1"};
  prober.unsendable = {{"10.9.0.0", "network unreachable"}};
  driver.Start();
  RunUntilIdle();
  EXPECT_EQ(RowTexts(), (Rows{{"10.0.0.1", "alpha"}}));
  EXPECT_EQ(driver.Notices(), (std::vector<ScanNotice>{{0, "network unreachable"}}));
  EXPECT_EQ(events.Notices(), driver.Notices());
  driver.Start();  // a new scan starts without them
  EXPECT_TRUE(driver.Notices().empty());
}

// A walk that loses its link hands over what had answered, and the error follows the rows.
TEST_F(ScanDriverTest, ALinkLostUnderAWalkKeepsItsRowsAndEndsTheScan) {
  AddRange("10.0.0.1", "10.0.0.200");
  AddRange("10.0.1.2", "10.0.1.2");
  prober.live = {"10.0.0.1", "10.0.0.150"};
  prober.arrivedEarly = {"10.0.0.150"};
  prober.linkLostAt = "10.0.0.100";
  driver.Start();
  const auto errors = PumpCollecting<LinkLost>();
  EXPECT_EQ(errors, std::vector<std::string>{"the link eth0 went down during the sweep and did not come back within "
                                             "the time-out"});
  EXPECT_EQ(RowTexts(), (Rows{{"10.0.0.1", "alpha"}, {"10.0.0.150", ""}}));
  EXPECT_EQ(driver.State(), ScanState::AfterScan);
  EXPECT_EQ(prober.Probed().size(), 99u);  // never the next item
}

// An item that turns bad while the scan runs is met only when the walk reaches it: the rows found
// so far stay, and the error comes once the scan is back to AfterScan.
TEST_F(ScanDriverTest, ItemMadeBadDuringTheScanIsReportedWhenReachedAndRowsStay) {
  AddRange("10.0.0.1", "10.0.0.2");
  AddRange("10.0.1.2", "10.0.1.2");
  prober.live = {"10.0.0.1", "10.0.1.2"};
  prober.OnReaching("10.0.0.2", [this] {
    ranges.Delete(1);
    AddEntry("10.0.x.1        - 10.0.0.5");
  });
  ScanState stateWhenThrown = ScanState::Scanning;

  driver.Start();
  bool reported = false;
  while (driver.Busy()) {
    try {
      ASSERT_TRUE(PumpOnWake());
    } catch (const RangeItemError& error) {
      EXPECT_EQ(error.Index(), 1);
      EXPECT_EQ(error.Text(), "x");
      stateWhenThrown = driver.State();
      reported = true;
    }
  }
  EXPECT_TRUE(reported);
  EXPECT_EQ(stateWhenThrown, ScanState::AfterScan);
  EXPECT_EQ(driver.State(), ScanState::AfterScan);
  EXPECT_EQ(RowTexts(), (Rows{{"10.0.0.1", "alpha"}}));  // its lookup still fills in
  EXPECT_EQ(prober.Probed().size(), 2u);
}

TEST_F(ScanDriverTest, InvalidFirstItemIsReportedByStartItself) {
  AddEntry("garbage");
  EXPECT_THROW(driver.Start(), ConversionError);
  EXPECT_EQ(driver.State(), ScanState::AfterScan);
  EXPECT_EQ(events.States(), (std::vector<std::string>{"scanning", "after a scan"}));
}

TEST_F(ScanDriverTest, StopEndsProbingAtOnceAndKeepsRowsWhoseNamesStillArrive) {
  AddRange("10.0.0.1", "10.0.0.200");
  AddRange("10.0.1.1", "10.0.1.5");
  prober.live = {"10.0.0.1", "10.0.0.150"};
  resolver.Hold();
  prober.OnReaching("10.0.0.100", [this] {
    ASSERT_TRUE(PumpUntil([this] { return !driver.Rows().empty(); }));
    driver.Stop();
    EXPECT_EQ(driver.State(), ScanState::AfterScan);
    EXPECT_TRUE(driver.Busy());  // the name of its row is still to come
  });

  driver.Start();
  ASSERT_TRUE(walks.RunNext());
  EXPECT_EQ(walks.Pending(), 0u);  // the second item never gets a walk
  resolver.Release();
  RunUntilIdle();

  EXPECT_EQ(RowTexts(), (Rows{{"10.0.0.1", "alpha"}}));
  EXPECT_EQ(prober.Probed().size(), 99u);  // nothing after the stop, not the second item either
  EXPECT_EQ(events.States(), (std::vector<std::string>{"scanning", "after a scan"}));
  EXPECT_EQ(driver.Progress().walked, 99);
}

// Abort keeps every answer that had arrived: those the walk had handed over but no Pump had
// applied yet, and those the prober hands over as it stops (above a lower address still
// undecided), in address order, with their names.
TEST_F(ScanDriverTest, StopKeepsTheAnswersThatHadArrived) {
  AddRange("10.0.0.1", "10.0.0.8");
  prober.live = {"10.0.0.1", "10.0.0.2", "10.0.0.6"};
  prober.arrivedEarly = {"10.0.0.6"};
  prober.OnReaching("10.0.0.4", [this] { driver.Stop(); });  // before any Pump

  driver.Start();
  ASSERT_TRUE(walks.RunNext());
  EXPECT_EQ(driver.State(), ScanState::AfterScan);
  RunUntilIdle();

  EXPECT_EQ(RowTexts(), (Rows{{"10.0.0.1", "alpha"}, {"10.0.0.2", ""}, {"10.0.0.6", ""}}));
  EXPECT_EQ(events.States(), (std::vector<std::string>{"scanning", "after a scan"}));
  // .6 was asked for as its answer arrived, and not again when its row came.
  auto asked = resolver.Answered();
  std::sort(asked.begin(), asked.end());
  EXPECT_EQ(asked, (std::vector<std::string>{"10.0.0.1", "10.0.0.2", "10.0.0.6"}));
}

// An address that answers ahead of the silent addresses below it is asked for its name at once;
// its row still waits for its turn in address order, and gets the name whether the name came
// before the row or after it. No address is asked for twice.
TEST_F(ScanDriverTest, AHighAddressAnsweringEarlyIsNamedBeforeTheSilentOnesBelowItAreDecided) {
  for (const bool nameBeforeRow : {true, false}) {
    SCOPED_TRACE(nameBeforeRow ? "the name comes before the row" : "the row comes before the name");
    ranges.Clear();
    AddRange("10.0.0.1", "10.0.1.2");
    prober.live = {"10.0.0.1", "10.0.1.2"};
    prober.arrivedEarly = {"10.0.1.2"};
    const std::size_t askedBefore = resolver.Answered().size();
    if (!nameBeforeRow) resolver.Hold();
    // Half-way through the silent addresses below it, .1.2 has been looked up (or waits in the
    // held resolver) beside .0.1, whose row is in.
    prober.OnReaching("10.0.0.100", [&] {
      ASSERT_TRUE(PumpUntil([&] {
        if (!nameBeforeRow) return resolver.Waiting() == 2;
        return resolver.Answered().size() - askedBefore == 2 && driver.Rows().size() == 1 &&
               driver.Rows()[0].name == "alpha";
      }));
      EXPECT_EQ(RowTexts(), (Rows{{"10.0.0.1", nameBeforeRow ? "alpha" : ""}})) << "no row for 10.0.1.2 yet";
      EXPECT_EQ(driver.State(), ScanState::Scanning);
    });
    events.log.clear();
    driver.Start();
    ASSERT_TRUE(walks.RunNext());
    resolver.Release();
    RunUntilIdle();

    EXPECT_EQ(RowTexts(), (Rows{{"10.0.0.1", "alpha"}, {"10.0.1.2", "beta"}}));
    EXPECT_EQ(driver.State(), ScanState::AfterScan);
    auto asked = resolver.Answered();
    asked.erase(asked.begin(), asked.begin() + static_cast<std::ptrdiff_t>(askedBefore));
    std::sort(asked.begin(), asked.end());
    EXPECT_EQ(asked, (std::vector<std::string>{"10.0.0.1", "10.0.1.2"})) << "each asked once";
    // Each name after its row, the end after the last name.
    const auto at = [this](const std::string& line) {
      return std::find(events.log.begin(), events.log.end(), line) - events.log.begin();
    };
    EXPECT_LT(at("appended 1+1"), at("named 1"));
    EXPECT_LT(at("named 1"), at("state after a scan"));
  }
}

TEST_F(ScanDriverTest, StartAfterStopDoesNotWaitForTheOldScansWork) {
  AddRange("10.0.0.1", "10.0.0.10");
  prober.live = {"10.0.0.1", "10.0.0.2", "10.0.0.3", "10.0.1.2"};
  // The first walk is still out after its stop, as a prober slow to notice one would be, and the
  // lookups of its three rows stay queued, while the next scan starts and runs to its end.
  resolver.Hold();
  prober.OnReaching("10.0.0.5", [this] {
    ASSERT_TRUE(PumpUntil([this] { return driver.Rows().size() >= 3; }));
    driver.Stop();

    ranges.Clear();
    AddRange("10.0.1.2", "10.0.1.2");
    // Start runs on another thread only so that a driver that waits cannot hang the suite; the
    // test thread does not touch the driver meanwhile.
    auto started = std::async(std::launch::async, [this] { driver.Start(); });
    if (started.wait_for(kBound) != std::future_status::ready) {
      resolver.Release();
      started.wait();
      FAIL() << "Start waited for the old scan's walk or lookups";
    }
    started.get();
    EXPECT_TRUE(driver.Rows().empty());
    EXPECT_EQ(prober.SweepsEnded(), 0);  // the old walk is still out

    resolver.Release();
    RunUntilIdle();
    EXPECT_EQ(RowTexts(), (Rows{{"10.0.1.2", "beta"}}));
    ASSERT_TRUE(resolver.WaitUntilIdle());
    // The old scan's queued lookups were dropped without running.
    EXPECT_EQ(resolver.Dropped(), (std::vector<std::string>{"10.0.0.1", "10.0.0.2", "10.0.0.3"}));
    EXPECT_EQ(resolver.Answered(), std::vector<std::string>{"10.0.1.2"});
  });
  driver.Start();
  ASSERT_TRUE(walks.RunNext());

  // The old walk went on to its end, which it handed over into the empty queue, waking the owner;
  // once that is pumped nothing of the old scan is left to arrive.
  ASSERT_EQ(prober.SweepsEnded(), 2);
  ASSERT_TRUE(PumpOnWake(&driver));
  EXPECT_EQ(RowTexts(), (Rows{{"10.0.1.2", "beta"}}));
  EXPECT_EQ(driver.State(), ScanState::AfterScan);
  EXPECT_EQ(prober.Probed(), (std::vector<std::string>{"10.0.0.1", "10.0.0.2", "10.0.0.3", "10.0.0.4", "10.0.1.2"}));
}

TEST_F(ScanDriverTest, StartDuringAScanStopsItAndStartsAnew) {
  AddRange("10.0.0.1", "10.0.0.10");
  prober.live = {"10.0.0.1", "10.0.0.7"};
  prober.OnReaching("10.0.0.5", [this] {
    driver.Start();
    EXPECT_EQ(driver.State(), ScanState::Scanning);
    EXPECT_TRUE(driver.Rows().empty());
  });
  driver.Start();
  RunUntilIdle();
  EXPECT_EQ(RowTexts(), (Rows{{"10.0.0.1", "alpha"}, {"10.0.0.7", ""}}));
  EXPECT_EQ(events.States(), (std::vector<std::string>{"scanning", "after a scan", "scanning", "after a scan"}));
}

TEST_F(ScanDriverTest, ItemsEditedDuringAScanCountFromTheNextItemOn) {
  AddRange("10.0.0.1", "10.0.0.4");
  AddRange("10.0.0.5", "10.0.0.6");  // deleted during the scan: never walked
  prober.live = {"10.0.0.1", "10.0.0.6", "10.0.1.2"};
  prober.OnReaching("10.0.0.3", [this] {
    ranges.Delete(1);
    AddRange("10.0.1.2", "10.0.1.2");  // appended during the scan: walked
    ranges.SetChecked(0, false);       // the range being walked was read at its start
  });

  driver.Start();
  RunUntilIdle();

  EXPECT_EQ(RowTexts(), (Rows{{"10.0.0.1", "alpha"}, {"10.0.1.2", "beta"}}));
  EXPECT_EQ(driver.Progress(), (ScanProgress{5, 6}));  // counted at the start: 4 + 2
}

TEST_F(ScanDriverTest, NoIcmpSocketIsReportedAfterReturningToIdle) {
  AddRange("10.0.0.1", "10.0.0.2");
  prober.unavailable = true;
  driver.Start();
  const auto errors = PumpCollecting<IcmpUnavailable>();
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0].rfind("Unable to get ping handle", 0), 0u);
  EXPECT_EQ(driver.State(), ScanState::AfterScan);
  EXPECT_EQ(ranges.Count(), 1);
}

TEST_F(ScanDriverTest, DestroyedMidScanItReturnsAndLateAnswersReachNothing) {
  AddRange("10.0.0.1", "10.0.0.20");
  prober.live = {"10.0.0.1"};
  resolver.Hold();
  {
    RecordingEvents ownEvents;
    auto doomed = std::make_unique<ScanDriver>(ScanSeams{.ranges = ranges,
                                                         .prober = prober,
                                                         .events = ownEvents,
                                                         .rowSink = &ownEvents,
                                                         .resolver = &resolver,
                                                         .wake = [this] { wake.Notify(); },
                                                         .executor = &walks});
    // The driver goes while its walk is at 10.0.0.10; the walk then returns on its stop, and
    // what it hands over after that reaches nothing.
    prober.OnReaching("10.0.0.10", [&] {
      ASSERT_TRUE(PumpUntil([&doomed] { return !doomed->Rows().empty(); }, doomed.get()));
      ASSERT_EQ(doomed->Rows().size(), 1u);
      doomed.reset();
    });
    doomed->Start();
    ASSERT_TRUE(walks.RunNext());
    EXPECT_EQ(doomed, nullptr);
  }
  EXPECT_EQ(prober.Probed().size(), 9u);  // nothing after the driver went
  // The lookup of its row was dropped with the driver; releasing it must not reach the driver.
  resolver.Release();
  ASSERT_TRUE(resolver.WaitUntilIdle());
  EXPECT_EQ(resolver.Dropped(), std::vector<std::string>{"10.0.0.1"});
}

TEST(ThreadPerTaskTest, RunsEachTaskOffTheCallersThreadAndWaitsForThemWhenItGoes) {
  std::mutex mutex;
  std::vector<std::thread::id> threads;
  {
    ThreadPerTask executor;
    for (int task = 0; task < 3; ++task) {
      executor.Run([&] {
        const std::lock_guard lock(mutex);
        threads.push_back(std::this_thread::get_id());
      });
    }
  }
  // A thread's id may come again once it has been joined, so only the count is known.
  ASSERT_EQ(threads.size(), 3u);
  EXPECT_EQ(std::count(threads.begin(), threads.end(), std::this_thread::get_id()), 0);
}

// Answers every address at once.
class AllAnswer final : public Prober {
 public:
  SweepSummary Sweep(std::span<const Ipv4Address> addresses, std::stop_token, const OutcomeSink& report) override {
    for (std::size_t i = 0; i < addresses.size(); ++i) report(i, true);
    return {};
  }
};

TEST(ScanDriverLargeRange, AWholeBlockAnsweringArrivesInAddressOrderInBoundedBatches) {
  RangeList ranges;
  ranges.Append("10.1.0.0        - 10.1.255.255");
  ranges.SetChecked(0, true);
  AllAnswer prober;
  RecordingEvents events;
  ManualExecutor walks;
  ScanDriver driver{
      ScanSeams{.ranges = ranges, .prober = prober, .events = events, .rowSink = &events, .executor = &walks}};
  driver.Start();
  ASSERT_TRUE(walks.RunNext());  // the whole block answers before the first Pump
  for (int turn = 0; turn < 100000 && driver.Busy(); ++turn) driver.Pump();
  ASSERT_FALSE(driver.Busy());
  ASSERT_EQ(driver.Rows().size(), 65536u);
  for (std::size_t row = 0; row < driver.Rows().size(); ++row)
    ASSERT_EQ(driver.Rows()[row].address, Ipv4Address(0x0A010000u + static_cast<std::uint32_t>(row)));
  // Each Pump takes at most kResultsPerPump results, so one turn of the owner stays short.
  ASSERT_FALSE(events.appendedCounts.empty());
  for (std::size_t count : events.appendedCounts) EXPECT_LE(count, ScanDriver::kResultsPerPump);
  EXPECT_GE(events.appendedCounts.size(), 65536u / ScanDriver::kResultsPerPump);
  EXPECT_EQ(events.rows, driver.Rows());  // the batches join up in the sink
}

}  // namespace
}  // namespace vantrel
