/*
 * Checks the bookkeeping that accepts outcomes in any order and hands them out by address. Decide
 * records an outcome. TakeReports then gives the decided run up to the first undecided index,
 * TakeAnswered the answered indices in the order they came, and TakeAnsweredUnreported the
 * answered ones still held up behind a gap. What the last one takes is gone for TakeReports too,
 * while TakeAnswered is not affected by either.
 */
#include <gtest/gtest.h>

#include <cstddef>
#include <vector>

#include "net/echo/InOrderReports.h"

namespace vantrel {
namespace {

using Reports = std::vector<InOrderReports::Report>;
using Indices = std::vector<std::size_t>;

TEST(InOrderReports, AnOutcomeWaitsUntilEveryLowerAddressIsDecided) {
  InOrderReports reports(4);
  reports.Decide(2, true);
  reports.Decide(3, false);
  EXPECT_TRUE(reports.TakeReports().empty()) << "index 0 is undecided";
  reports.Decide(0, false);
  EXPECT_EQ(reports.TakeReports(), (Reports{{0, false}}));
  EXPECT_FALSE(reports.AllHandedOut());
  // Index 1 was the gap: deciding it releases 2 and 3 as well, in one batch.
  reports.Decide(1, true);
  EXPECT_EQ(reports.TakeReports(), (Reports{{1, true}, {2, true}, {3, false}}));
  EXPECT_TRUE(reports.TakeReports().empty()) << "each once";
  EXPECT_TRUE(reports.AllHandedOut());
}

TEST(InOrderReports, OnlyTheFirstDecisionCounts) {
  InOrderReports reports(2);
  reports.Decide(0, true);
  reports.Decide(0, false);
  reports.Decide(1, false);
  reports.Decide(1, true);
  reports.Decide(2, true);  // beyond the list: ignored
  EXPECT_EQ(reports.TakeReports(), (Reports{{0, true}, {1, false}}));
  // Index 1 was first decided silent, so the later `true` must not make it an answer here either.
  EXPECT_EQ(reports.TakeAnswered(), (Indices{0}));
}

TEST(InOrderReports, EmptyListIsHandedOutAtOnce) {
  InOrderReports reports(0);
  EXPECT_TRUE(reports.AllHandedOut());
  EXPECT_TRUE(reports.TakeReports().empty());
  EXPECT_TRUE(reports.TakeAnsweredUnreported().empty());
}

TEST(InOrderReports, AnsweredAddressesAreToldAsTheyAnswerEachOnce) {
  InOrderReports reports(5);
  reports.Decide(3, true);
  reports.Decide(1, false);
  reports.Decide(4, true);
  EXPECT_EQ(reports.TakeAnswered(), (Indices{3, 4})) << "before index 0 is decided, silent ones left out";
  EXPECT_TRUE(reports.TakeReports().empty());
  EXPECT_TRUE(reports.TakeAnswered().empty());
  reports.Decide(0, true);
  EXPECT_EQ(reports.TakeAnswered(), (Indices{0}));
  EXPECT_EQ(reports.TakeReports(), (Reports{{0, true}, {1, false}}));
}

TEST(InOrderReports, AStopTakesTheAnsweredNotYetReportedInAddressOrder) {
  InOrderReports reports(6);
  reports.Decide(0, true);
  reports.Decide(4, true);
  reports.Decide(2, true);
  reports.Decide(3, false);
  EXPECT_EQ(reports.TakeReports(), (Reports{{0, true}}));
  EXPECT_EQ(reports.TakeAnsweredUnreported(), (Indices{2, 4})) << "index 1 is undecided";
  EXPECT_TRUE(reports.TakeAnsweredUnreported().empty()) << "each once";
  // Were the sweep to go on, the ones taken are not reported again.
  reports.Decide(1, false);
  reports.Decide(5, true);
  // 2 and 4 went out with the stop and are skipped. The silent 3 was not taken then, so it is
  // still reported once 1 is decided.
  EXPECT_EQ(reports.TakeReports(), (Reports{{1, false}, {3, false}, {5, true}}));
  EXPECT_TRUE(reports.AllHandedOut());
  EXPECT_EQ(reports.TakeAnswered(), (Indices{0, 4, 2, 5})) << "the answered events are a stream of their own";
}

}  // namespace
}  // namespace vantrel
