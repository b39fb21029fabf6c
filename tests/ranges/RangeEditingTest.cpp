// Add, Delete, Up and Down of the range page, by before/after lists.
#include "ranges/RangeEditing.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "tests/ranges/RangeListItems.h"

namespace vantrel::testing {
namespace {

constexpr Ipv4Address Value(int a, int b, int c, int d) { return Ipv4Address::FromOctets(a, b, c, d); }

const std::vector<std::string> kExisting{"10.0.0.1        - 10.0.0.5*", "10.0.0.9        - 10.0.0.10"};

struct RefusalCase {
  const char* name;
  Ipv4Address start, end;
  AddRefusal refusal;
  const char* message;
};

// Test listings show the case name rather than the bytes of the case.
void PrintTo(const RefusalCase& c, std::ostream* out) { *out << c.name; }

class AddRefusalTest : public ::testing::TestWithParam<RefusalCase> {};

TEST_P(AddRefusalTest, ReportsTheFirstFailingCheckAndLeavesTheListAlone) {
  MemoryRangeList list;
  FillList(list, kExisting, 1);
  EXPECT_EQ(AddRange(list, GetParam().start, GetParam().end), GetParam().refusal);
  EXPECT_EQ(RefusalMessage(GetParam().refusal), GetParam().message);
  EXPECT_EQ(ListItems(list), kExisting);
  EXPECT_EQ(list.SelectedIndex(), 1);
}

INSTANTIATE_TEST_SUITE_P(
    Checks, AddRefusalTest,
    ::testing::Values(
        RefusalCase{"BothBlank", {}, {}, AddRefusal::StartMissing, "開始ＩＰアドレスを入力してください。"},
        RefusalCase{"StartBlank", {}, Value(10, 0, 0, 1), AddRefusal::StartMissing,
                    "開始ＩＰアドレスを入力してください。"},
        RefusalCase{"EndBlank", Value(10, 0, 0, 1), {}, AddRefusal::EndMissing, "終了ＩＰアドレスを入力してください。"},
        RefusalCase{"StartAboveEnd", Value(10, 0, 1, 0), Value(10, 0, 0, 255), AddRefusal::StartAboveEnd,
                    "ＩＰアドレスの範囲が異常です。"},
        RefusalCase{"StartAboveEndByTheLastOctetAsNumbers", Value(10, 0, 0, 10), Value(10, 0, 0, 9),
                    AddRefusal::StartAboveEnd, "ＩＰアドレスの範囲が異常です。"},
        // Also too large, but the order is checked first.
        RefusalCase{"StartAboveEndInAnotherBlock", Value(11, 0, 0, 0), Value(10, 0, 0, 1), AddRefusal::StartAboveEnd,
                    "ＩＰアドレスの範囲が異常です。"},
        RefusalCase{"SecondOctetDiffers", Value(10, 0, 0, 1), Value(10, 1, 0, 1), AddRefusal::RangeTooLarge,
                    "ＩＰアドレスの範囲が大きすぎます。"},
        RefusalCase{"FirstOctetDiffers", Value(10, 0, 0, 1), Value(11, 0, 0, 0), AddRefusal::RangeTooLarge,
                    "ＩＰアドレスの範囲が大きすぎます。"}),
    [](const auto& info) { return std::string(info.param.name); });

struct AcceptCase {
  const char* name;
  Ipv4Address start, end;
  const char* entry;
};

void PrintTo(const AcceptCase& c, std::ostream* out) { *out << c.name; }

class AddAcceptTest : public ::testing::TestWithParam<AcceptCase> {};

TEST_P(AddAcceptTest, AppendsTheEntrySelectedAndChecked) {
  MemoryRangeList list;
  FillList(list, kExisting, 0);
  EXPECT_EQ(AddRange(list, GetParam().start, GetParam().end), std::nullopt);
  std::vector<std::string> expected = kExisting;
  expected.push_back(std::string(GetParam().entry) + "*");
  EXPECT_EQ(ListItems(list), expected);
  EXPECT_EQ(list.SelectedIndex(), 2);
}

INSTANTIATE_TEST_SUITE_P(
    Ranges, AddAcceptTest,
    ::testing::Values(
        AcceptCase{"KeysCompareNumerically", Value(10, 0, 0, 9), Value(10, 0, 0, 10), "10.0.0.9        - 10.0.0.10"},
        AcceptCase{"OneAddress", Value(192, 168, 1, 7), Value(192, 168, 1, 7), "192.168.1.7     - 192.168.1.7"},
        AcceptCase{"PartlyFilledFieldsReadAsZero", Value(192, 168, 0, 0), Value(192, 168, 0, 0),
                   "192.168.0.0     - 192.168.0.0"},
        AcceptCase{"DuplicateOfAnExistingItem", Value(10, 0, 0, 1), Value(10, 0, 0, 5), "10.0.0.1        - 10.0.0.5"},
        AcceptCase{"WholeBlock", Value(172, 16, 0, 1), Value(172, 16, 255, 255), "172.16.0.1      - 172.16.255.255"}),
    [](const auto& info) { return std::string(info.param.name); });

enum class Edit { Delete, Up, Down };

struct EditCase {
  const char* name;
  Edit edit;
  std::vector<std::string> before;
  int selectedBefore;
  std::vector<std::string> after;
  int selectedAfter;
};

void PrintTo(const EditCase& c, std::ostream* out) { *out << c.name; }

class EditTest : public ::testing::TestWithParam<EditCase> {};

TEST_P(EditTest, GivesTheExpectedListAndSelection) {
  const EditCase& c = GetParam();
  MemoryRangeList list;
  FillList(list, c.before, c.selectedBefore);
  switch (c.edit) {
    case Edit::Delete: DeleteSelectedRange(list); break;
    case Edit::Up: MoveSelectedRangeUp(list); break;
    case Edit::Down: MoveSelectedRangeDown(list); break;
  }
  EXPECT_EQ(ListItems(list), c.after);
  EXPECT_EQ(list.SelectedIndex(), c.selectedAfter);
}

INSTANTIATE_TEST_SUITE_P(
    Lists, EditTest,
    ::testing::Values(
        EditCase{"DeleteOnlyItem", Edit::Delete, {"A*"}, 0, {}, -1},
        EditCase{"DeleteFirstSelectsNewFirst", Edit::Delete, {"A", "B*", "C"}, 0, {"B*", "C"}, 0},
        EditCase{"DeleteItem3SelectsItem2", Edit::Delete, {"A", "B", "C", "D*", "E"}, 3, {"A", "B", "C", "E"}, 2},
        EditCase{"DeleteLastSelectsNewLast", Edit::Delete, {"A", "B", "C"}, 2, {"A", "B"}, 1},
        EditCase{"DeleteWithNothingSelected", Edit::Delete, {"A", "B"}, -1, {"A", "B"}, -1},
        EditCase{"DeleteOnEmptyList", Edit::Delete, {}, -1, {}, -1},
        EditCase{"UpOnFirstItem", Edit::Up, {"A", "B*"}, 0, {"A", "B*"}, 0},
        EditCase{"UpCarriesUncheckedItem", Edit::Up, {"A*", "B", "C"}, 1, {"B", "A*", "C"}, 0},
        EditCase{"UpCarriesCheckedItem", Edit::Up, {"A", "B", "C*"}, 2, {"A", "C*", "B"}, 1},
        EditCase{"UpWithNothingSelected", Edit::Up, {"A", "B"}, -1, {"A", "B"}, -1},
        EditCase{"DownOnLastItem", Edit::Down, {"A", "B*"}, 1, {"A", "B*"}, 1},
        EditCase{"DownOnOnlyItem", Edit::Down, {"A"}, 0, {"A"}, 0},
        EditCase{"DownCarriesCheckedItem", Edit::Down, {"A*", "B", "C"}, 0, {"B", "A*", "C"}, 1},
        EditCase{"DownCarriesUncheckedItem", Edit::Down, {"A*", "B", "C*"}, 1, {"A*", "C*", "B"}, 2},
        EditCase{"DownWithNothingSelected", Edit::Down, {"A", "B"}, -1, {"A", "B"}, -1},
        EditCase{"DownOnEmptyList", Edit::Down, {}, -1, {}, -1}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace vantrel::testing
