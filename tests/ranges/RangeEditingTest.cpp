// Add, Delete, Up and Down of the range page, by before/after lists; Add by the shared table of
// its rules.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "ranges/RangeEditing.h"
#include "tests/ranges/AddRuleCases.h"
#include "tests/ranges/RangeListItems.h"

namespace vantrel::testing {
namespace {

// Runs the range page's edits on a RangeList and compares the items and the selected index
// afterwards. Cases for Add come from the shared table through ReadAddRuleCases, with Typed
// turning the field text into addresses, while the cases for Delete, Up and Down are parameters of
// EditTest. FillList sets up a new list before each edit, and ListItems turns the result back into
// the same short notation, so that before and after can be compared directly.
constexpr Ipv4Address Value(int a, int b, int c, int d) { return Ipv4Address::FromOctets(a, b, c, d); }

// One checked and one unchecked item, so that a lost or misplaced check mark shows up in the
// comparison.
const std::vector<std::string> kExisting{"10.0.0.1        - 10.0.0.5*", "10.0.0.9        - 10.0.0.10"};

// Left-out parts become 0 before Add sees them: "192.168" arrives as 192.168.0.0. Text that is no
// address throws std::runtime_error out of the test.
Ipv4Address Typed(const std::string& typed) {
  const auto octets = TypedOctets(typed);
  return Value(octets[0], octets[1], octets[2], octets[3]);
}

// Every case of Add's rules: a refusal leaves the list and its selection alone; an accepted range
// is appended, checked and selected.
TEST(AddRangeTest, FollowsTheAddRulesTable) {
  for (const AddRuleCase& c : ReadAddRuleCases()) {
    SCOPED_TRACE(c.name);
    RangeList list;
    // Item 1 is selected so that the outcomes differ: the index stays 1 after a refusal and
    // becomes 2 when the range is appended.
    FillList(list, kExisting, 1);
    const std::optional<AddRefusal> refusal = AddRange(list, Typed(c.start), Typed(c.end));
    if (c.Refused()) {
      // Ends the test before an empty optional is dereferenced below.
      ASSERT_TRUE(refusal.has_value());
      EXPECT_EQ(RefusalMessage(*refusal), c.refusal);
      EXPECT_EQ(ListItems(list), kExisting);
      EXPECT_EQ(list.SelectedIndex(), 1);
    } else {
      // Not fatal, so the list is still compared and the failure also shows what Add did to it.
      if (refusal) ADD_FAILURE() << "refused: " << RefusalMessage(*refusal);
      std::vector<std::string> expected = kExisting;
      expected.push_back(c.entry + "*");
      EXPECT_EQ(ListItems(list), expected);
      EXPECT_EQ(list.SelectedIndex(), 2);
    }
  }
}

// Each refusal has a text of its own, so the table's texts tell the refusals apart.
TEST(AddRangeTest, EachRefusalHasItsText) {
  const struct {
    AddRefusal refusal;
    const char* text;
  } cases[] = {
      {AddRefusal::StartMissing, "開始ＩＰアドレスを入力してください。"},
      {AddRefusal::EndMissing, "終了ＩＰアドレスを入力してください。"},
      {AddRefusal::StartAboveEnd, "ＩＰアドレスの範囲が異常です。"},
      {AddRefusal::RangeTooLarge, "ＩＰアドレスの範囲が大きすぎます。"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(RefusalMessage(c.refusal), c.text);
  }
}

// The list may hold the same range twice: Add does not look at what is there.
TEST(AddRangeTest, AcceptsARangeTheListHoldsAlready) {
  RangeList list;
  FillList(list, kExisting, 0);
  EXPECT_EQ(AddRange(list, Value(10, 0, 0, 1), Value(10, 0, 0, 5)), std::nullopt);
  EXPECT_EQ(ListItems(list), (std::vector<std::string>{kExisting[0], kExisting[1], "10.0.0.1        - 10.0.0.5*"}));
  EXPECT_EQ(list.SelectedIndex(), 2);
}

enum class Edit { Delete, Up, Down };

struct EditCase {
  const char* name;
  Edit edit;
  // Items are in FillList's notation, with "*" for checked. The texts need not be ranges, as these
  // edits only move or remove items.
  std::vector<std::string> before;
  // -1 stands for nothing selected, here and in selectedAfter.
  int selectedBefore;
  std::vector<std::string> after;
  int selectedAfter;
};

// googletest finds this by argument-dependent lookup, so it has to stay in the namespace of
// EditCase.
void PrintTo(const EditCase& c, std::ostream* out) { *out << c.name; }

class EditTest : public ::testing::TestWithParam<EditCase> {};

TEST_P(EditTest, GivesTheExpectedListAndSelection) {
  const EditCase& c = GetParam();
  RangeList list;
  FillList(list, c.before, c.selectedBefore);
  switch (c.edit) {
    case Edit::Delete:
      DeleteSelectedRange(list);
      break;
    case Edit::Up:
      MoveSelectedRangeUp(list);
      break;
    case Edit::Down:
      MoveSelectedRangeDown(list);
      break;
  }
  EXPECT_EQ(ListItems(list), c.after);
  EXPECT_EQ(list.SelectedIndex(), c.selectedAfter);
}

// Delete selects the item before the removed one, or the new first item if the first was removed:
// deleting index 3 of five selects 2, deleting index 0 selects 0, and deleting the only item gives
// -1. Up and Down take the check mark and the selection along with the item, and do nothing at the
// ends of the list or without a selection. The last argument makes test names from the case names,
// so these must be unique and hold only letters, digits and underscores.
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
