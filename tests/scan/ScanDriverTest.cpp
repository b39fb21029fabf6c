#include "scan/ScanDriver.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>

#include "ranges/AddressText.h"
#include "ranges/RangeEntry.h"
#include "scan/Export.h"
#include "tests/scan/ScanFakes.h"

namespace vantrel {
namespace {

using testing::FakeProber;
using testing::FakeResolver;
using testing::RecordingCommands;

class ScanDriverTest : public ::testing::Test {
 protected:
  ScanDriverTest() { WriteResultsHeader(table); }

  void AddRange(const std::string& start, const std::string& end, bool checked = true) {
    ranges.Append(BuildRangeEntry(start, end));
    ranges.SetChecked(ranges.Count() - 1, checked);
  }

  // Pumps until the driver has nothing left to do; the bound only keeps a broken driver from
  // hanging the suite.
  void RunUntilIdle() {
    for (int turn = 0; turn < 2000 && driver.Busy(); ++turn) {
      WaitForWake();
      driver.Pump();
    }
    ASSERT_FALSE(driver.Busy());
  }

  void WaitForWake() {
    std::unique_lock lock(wakeMutex);
    wakeSignal.wait_for(lock, std::chrono::milliseconds(5), [this] { return woken; });
    woken = false;
  }

  std::vector<std::pair<std::string, std::string>> Rows() const {
    std::vector<std::pair<std::string, std::string>> rows;
    for (int row = 1; row < driver.ResultRowCount(); ++row) rows.emplace_back(table.Cell(0, row), table.Cell(1, row));
    return rows;
  }

  void ExpectState(ScanState state) const {
    RecordingCommands expected;
    ApplyScanState(state, expected);
    EXPECT_EQ(commands.display, expected.display);
    EXPECT_EQ(commands.abort, expected.abort);
    EXPECT_EQ(commands.exportEnabled, expected.exportEnabled);
    EXPECT_EQ(commands.caption, expected.caption);
    EXPECT_EQ(driver.State(), state);
  }

  MemoryRangeList ranges;
  MemoryResultsTable table;
  RecordingCommands commands;
  FakeProber prober;
  FakeResolver resolver{{{"10.0.0.1", "alpha"}, {"10.0.1.2", "beta"}, {"172.16.0.9", "gamma"}}};
  std::mutex wakeMutex;
  std::condition_variable wakeSignal;
  bool woken = false;
  ScanDriver driver{ScanSeams{ranges, table, commands, prober, &resolver,
                              [this] {
                                {
                                  std::lock_guard lock(wakeMutex);
                                  woken = true;
                                }
                                wakeSignal.notify_one();
                              },
                              4}};
};

TEST(ScanStateTable, CommandsAndCaptionPerState) {
  struct Case {
    ScanState state;
    bool display, abort, exportEnabled;
    const char* caption;
  };
  const Case cases[] = {
      {ScanState::BeforeFirstScan, true, false, false, "Vantrel"},
      {ScanState::Scanning, false, true, false, "Vantrel－検索中"},
      {ScanState::AfterScan, true, false, true, "Vantrel"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.state));
    RecordingCommands commands;
    ApplyScanState(c.state, commands);
    EXPECT_EQ(commands.display, c.display);
    EXPECT_EQ(commands.abort, c.abort);
    EXPECT_EQ(commands.exportEnabled, c.exportEnabled);
    EXPECT_EQ(commands.caption, c.caption);
  }
}

TEST_F(ScanDriverTest, RowsFollowListOrderAcrossCheckedItemsWithNames) {
  AddRange("172.16.0.1", "172.16.0.20");
  AddRange("10.0.0.1", "10.0.0.5", false);  // unchecked: skipped
  AddRange("10.0.0.250", "10.0.1.3");       // wraps from .255 to the next .0
  AddRange("10.0.1.2", "10.0.1.2");         // overlaps: the row repeats
  prober.live = {"172.16.0.9", "172.16.0.3", "10.0.0.1", "10.0.0.255", "10.0.1.0", "10.0.1.2"};

  driver.Display();
  ExpectState(ScanState::Scanning);
  RunUntilIdle();

  const std::vector<std::pair<std::string, std::string>> expected = {
      {"172.16.0.3", ""},   {"172.16.0.9", "gamma"}, {"10.0.0.255", ""},
      {"10.0.1.0", ""},     {"10.0.1.2", "beta"},    {"10.0.1.2", "beta"}};
  EXPECT_EQ(Rows(), expected);
  EXPECT_EQ(driver.ResultRowCount(), 7);
  EXPECT_EQ(table.RowCount(), 7);
  ExpectState(ScanState::AfterScan);

  const std::vector<std::string> wrapped = {"10.0.0.250", "10.0.0.251", "10.0.0.252", "10.0.0.253", "10.0.0.254",
                                            "10.0.0.255", "10.0.1.0",   "10.0.1.1",   "10.0.1.2",   "10.0.1.3"};
  const auto probed = prober.Probed();
  ASSERT_EQ(probed.size(), 20u + 10u + 1u);
  EXPECT_EQ(std::vector<std::string>(probed.begin() + 20, probed.begin() + 30), wrapped);
  EXPECT_EQ(driver.Progress().walked, 31);
  EXPECT_EQ(driver.Progress().total, 31);
}

TEST_F(ScanDriverTest, EndBelowStartProbesTheStartOnce) {
  ranges.Append("10.0.0.9        - 10.0.0.3");
  ranges.SetChecked(0, true);
  prober.live = {"10.0.0.9"};
  driver.Display();
  RunUntilIdle();
  EXPECT_EQ(prober.Probed(), std::vector<std::string>{"10.0.0.9"});
  EXPECT_EQ(Rows().size(), 1u);
}

TEST_F(ScanDriverTest, NothingAnsweringLeavesHeaderAndOneEmptyRow) {
  AddRange("10.0.0.1", "10.0.0.30");
  driver.Display();
  RunUntilIdle();
  EXPECT_EQ(driver.ResultRowCount(), 1);
  EXPECT_EQ(table.RowCount(), 2);
  EXPECT_EQ(table.Cell(0, 1), "");
  EXPECT_EQ(FormatExportText(table, driver.ResultRowCount()), "ＩＰアドレス,コンピュータ名\r\n");
  ExpectState(ScanState::AfterScan);
}

TEST_F(ScanDriverTest, DisplayOnEmptyListAfterAScanExportsOnlyTheHeader) {
  AddRange("10.0.0.1", "10.0.0.1");
  prober.live = {"10.0.0.1"};
  driver.Display();
  RunUntilIdle();
  ASSERT_EQ(driver.ResultRowCount(), 2);

  ranges.Clear();
  driver.Display();
  EXPECT_EQ(driver.ResultRowCount(), 1);
  EXPECT_EQ(table.RowCount(), 2);
  EXPECT_EQ(table.Cell(0, 1), "");
  EXPECT_EQ(FormatExportText(table, driver.ResultRowCount()), "ＩＰアドレス,コンピュータ名\r\n");
  ExpectState(ScanState::AfterScan);  // the commands stay as the last scan left them
}

TEST_F(ScanDriverTest, InvalidItemReportsItsErrorAndReturnsToIdleKeepingRows) {
  AddRange("10.0.0.1", "10.0.0.2");
  ranges.Append("10.0.x.1        - 10.0.0.5");
  ranges.SetChecked(1, true);
  AddRange("10.0.1.2", "10.0.1.2");
  prober.live = {"10.0.0.1", "10.0.1.2"};

  driver.Display();
  bool reported = false;
  for (int turn = 0; turn < 2000 && driver.Busy(); ++turn) {
    WaitForWake();
    try {
      driver.Pump();
    } catch (const ConversionError& error) {
      EXPECT_EQ(error.Text(), "x");
      reported = true;
    }
  }
  EXPECT_TRUE(reported);
  ExpectState(ScanState::AfterScan);
  ASSERT_EQ(Rows().size(), 1u);
  EXPECT_EQ(Rows()[0].first, "10.0.0.1");
  EXPECT_EQ(Rows()[0].second, "alpha");  // its lookup still fills in
}

TEST_F(ScanDriverTest, InvalidFirstItemIsReportedByDisplayItself) {
  ranges.Append("garbage");
  ranges.SetChecked(0, true);
  EXPECT_THROW(driver.Display(), ConversionError);
  ExpectState(ScanState::AfterScan);
}

TEST_F(ScanDriverTest, AbortStopsProbingAtOnceAndKeepsRowsAndTheirNames) {
  AddRange("10.0.0.1", "10.0.0.200");
  AddRange("10.0.1.1", "10.0.1.5");
  prober.live = {"10.0.0.1", "10.0.0.150"};
  prober.HoldAt("10.0.0.100");

  driver.Display();
  ASSERT_TRUE(prober.WaitUntilHeld());
  driver.Pump();
  driver.Abort();
  EXPECT_TRUE(driver.AbortRequested());
  ExpectState(ScanState::AfterScan);
  RunUntilIdle();

  ASSERT_EQ(Rows().size(), 1u);
  EXPECT_EQ(Rows()[0], (std::pair<std::string, std::string>{"10.0.0.1", "alpha"}));
  EXPECT_EQ(prober.Probed().size(), 99u);  // nothing after the abort, not the second item either
}

TEST_F(ScanDriverTest, ItemsEditedDuringAScanCountFromTheNextItemOn) {
  AddRange("10.0.0.1", "10.0.0.4");
  AddRange("10.0.0.5", "10.0.0.6");  // deleted during the scan: never walked
  prober.live = {"10.0.0.1", "10.0.0.6", "10.0.1.2"};
  prober.HoldAt("10.0.0.3");

  driver.Display();
  ASSERT_TRUE(prober.WaitUntilHeld());
  ranges.Delete(1);
  AddRange("10.0.1.2", "10.0.1.2");   // appended during the scan: walked
  ranges.SetChecked(0, false);        // the range being walked was read at its start
  prober.Release();
  RunUntilIdle();

  const std::vector<std::pair<std::string, std::string>> expected = {{"10.0.0.1", "alpha"}, {"10.0.1.2", "beta"}};
  EXPECT_EQ(Rows(), expected);
}

TEST_F(ScanDriverTest, NoIcmpSocketIsReportedAndTheScanReturnsToIdle) {
  AddRange("10.0.0.1", "10.0.0.2");
  prober.unavailable = true;
  driver.Display();
  bool reported = false;
  for (int turn = 0; turn < 2000 && driver.Busy(); ++turn) {
    WaitForWake();
    try {
      driver.Pump();
    } catch (const IcmpUnavailable& error) {
      EXPECT_EQ(std::string(error.what()).rfind("Unable to get ping handle", 0), 0u);
      reported = true;
    }
  }
  EXPECT_TRUE(reported);
  ExpectState(ScanState::AfterScan);
  EXPECT_EQ(ranges.Count(), 1);
}

TEST_F(ScanDriverTest, LookupsOfAnAbortedScanNeverWriteIntoTheNextOne) {
  AddRange("10.0.0.1", "10.0.0.1");
  prober.live = {"10.0.0.1"};
  resolver.Hold();
  driver.Display();
  while (driver.ResultRowCount() < 2) {
    WaitForWake();
    driver.Pump();
  }
  driver.Abort();
  EXPECT_TRUE(driver.Busy());  // its lookup is still out
  ranges.Clear();
  AddRange("10.0.0.2", "10.0.0.2");
  prober.live = {"10.0.0.2"};
  driver.Display();
  resolver.Release();
  RunUntilIdle();
  const std::vector<std::pair<std::string, std::string>> expected = {{"10.0.0.2", ""}};
  EXPECT_EQ(Rows(), expected);
}

}  // namespace
}  // namespace vantrel

namespace vantrel {
namespace {

class AllAnswer final : public Prober {
 public:
  void Sweep(std::span<const Ipv4Address> addresses, std::stop_token, const OutcomeSink& report) override {
    for (std::size_t i = 0; i < addresses.size(); ++i) report(i, true);
  }
};

TEST(ScanDriverLargeRange, AWholeBlockAnsweringFillsTheTableInAddressOrder) {
  MemoryRangeList ranges;
  ranges.Append(BuildRangeEntry("10.1.0.0", "10.1.255.255"));
  ranges.SetChecked(0, true);
  MemoryResultsTable table;
  testing::RecordingCommands commands;
  AllAnswer prober;
  ScanDriver driver{ScanSeams{ranges, table, commands, prober, nullptr, {}, 1}};
  driver.Display();
  for (int turn = 0; turn < 100000 && driver.Busy(); ++turn) driver.Pump();
  ASSERT_FALSE(driver.Busy());
  ASSERT_EQ(driver.ResultRowCount(), 65537);
  for (int row = 1; row < 65537; row += 4099) EXPECT_EQ(ParseAddress(table.Cell(0, row)), 0x0A010000u + static_cast<std::uint32_t>(row - 1));
  EXPECT_EQ(table.Cell(0, 65536), "10.1.255.255");
}

}  // namespace
}  // namespace vantrel
