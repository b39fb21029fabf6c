// The behaviour of the range list, as a typed test suite, so that the same cases also run on a
// list that something watches (the window's model, which must follow every change without
// disturbing it). Include this header in exactly one source file of a test program and instantiate
// it with a setup type that owns a new, empty list and whatever watches it:
//
//   struct PlainList {
//     vantrel::RangeList& List() { return list; }
//     vantrel::RangeList list;
//   };
//   INSTANTIATE_TYPED_TEST_SUITE_P(Plain, RangeListContract, ::testing::Types<PlainList>);
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "ranges/RangeList.h"
#include "tests/ranges/RangeListItems.h"

namespace vantrel::testing {

// Exercises a range list through its public operations and compares its items, check marks and
// selected index after them. Rig is the setup type that owns the list, and the tests reach the
// list only through List(). googletest builds a new fixture for each test, so each starts with a
// new rig. The macros must keep their order: the suite is declared, its tests are defined, and
// their names are then registered, after which an including source file can instantiate the suite.
template <typename Rig>
class RangeListContract : public ::testing::Test {
 protected:
  RangeList& List() { return rig_.List(); }

 private:
  Rig rig_;
};

TYPED_TEST_SUITE_P(RangeListContract);

TYPED_TEST_P(RangeListContract, AppendAddsUncheckedItemsInOrderAndKeepsSelection) {
  // The fixture is a base class that depends on the template parameter, so List() is only found
  // through this->.
  RangeList& list = this->List();
  EXPECT_EQ(list.Count(), 0);
  EXPECT_EQ(list.SelectedIndex(), -1);

  list.Append("10.0.0.1        - 10.0.0.9");
  // Text that is no range still becomes an item, and the list keeps its place.
  list.Append("");
  list.Append("10.0.0.1        - 10.0.0.9");  // equal entries are allowed
  EXPECT_EQ(ListItems(list),
            (std::vector<std::string>{"10.0.0.1        - 10.0.0.9", "", "10.0.0.1        - 10.0.0.9"}));
  EXPECT_EQ(list.SelectedIndex(), -1);

  // Sets a selection and a check mark first, to show that the next Append disturbs neither and
  // does not pass the check on to the new item.
  list.SetSelectedIndex(1);
  list.SetChecked(2, true);
  list.Append("192.168.0.1     - 192.168.0.1");
  EXPECT_EQ(list.SelectedIndex(), 1);
  EXPECT_EQ(ListItems(list), (std::vector<std::string>{"10.0.0.1        - 10.0.0.9", "", "10.0.0.1        - 10.0.0.9*",
                                                       "192.168.0.1     - 192.168.0.1"}));
  list.SetChecked(2, false);
  EXPECT_FALSE(list.Checked(2));
  // -1 is a valid argument here and clears the selection.
  list.SetSelectedIndex(-1);
  EXPECT_EQ(list.SelectedIndex(), -1);
}

TYPED_TEST_P(RangeListContract, DeleteAndMoveKeepSelectionOnItsItem) {
  struct Case {
    const char* name;
    bool move;  // false: Delete(from)
    // The position to is counted after the move: moving 0 to 3 in a list of four puts A last.
    // Delete cases ignore it.
    int from, to, selectedBefore;
    std::vector<std::string> after;
    int selectedAfter;
  };
  // The selection follows its item and not its index: with C selected at 2, moving A from 0 to 3
  // leaves C selected at 1. Deleting the selected item itself leaves nothing selected; choosing a
  // neighbour is done by DeleteSelectedRange, not by the list.
  const std::vector<std::string> before{"A", "B*", "C", "D"};
  const Case cases[] = {
      {"delete the selected item", false, 1, 0, 1, {"A", "C", "D"}, -1},
      {"delete before the selection", false, 0, 0, 2, {"B*", "C", "D"}, 1},
      {"delete after the selection", false, 3, 0, 1, {"A", "B*", "C"}, 1},
      {"delete with nothing selected", false, 2, 0, -1, {"A", "B*", "D"}, -1},
      {"move the selected item down", true, 1, 2, 1, {"A", "C", "B*", "D"}, 2},
      {"move the selected item up", true, 1, 0, 1, {"B*", "A", "C", "D"}, 0},
      {"move far down past the selection", true, 0, 3, 2, {"B*", "C", "D", "A"}, 1},
      {"move far up past the selection", true, 3, 0, 1, {"D", "A", "B*", "C"}, 2},
      {"move onto itself", true, 2, 2, 1, {"A", "B*", "C", "D"}, 1},
  };
  RangeList& list = this->List();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // FillList clears the list first, so one list serves all cases, and anything watching it has
    // to follow the refills too.
    FillList(list, before, c.selectedBefore);
    if (c.move)
      list.Move(c.from, c.to);
    else
      list.Delete(c.from);
    EXPECT_EQ(ListItems(list), c.after);
    EXPECT_EQ(list.SelectedIndex(), c.selectedAfter);
  }
}

TYPED_TEST_P(RangeListContract, IndexThatNamesNoItemThrowsAndChangesNothing) {
  RangeList& list = this->List();
  FillList(list, {"A*", "B"}, 1);
  // The list holds two items, so 2 is the first index past the end. Move checks its target as well
  // as its source. For the selection the lowest bad index is -2, as -1 means none.
  const struct {
    const char* name;
    std::function<void(RangeList&)> call;
  } cases[] = {
      {"Text(-1)", [](RangeList& l) { (void)l.Text(-1); }},
      {"Text(Count)", [](RangeList& l) { (void)l.Text(2); }},
      {"Checked(Count)", [](RangeList& l) { (void)l.Checked(2); }},
      {"SetChecked(Count)", [](RangeList& l) { l.SetChecked(2, true); }},
      {"Delete(Count)", [](RangeList& l) { l.Delete(2); }},
      {"Delete(-1)", [](RangeList& l) { l.Delete(-1); }},
      {"Move(Count, 0)", [](RangeList& l) { l.Move(2, 0); }},
      {"Move(0, Count)", [](RangeList& l) { l.Move(0, 2); }},
      {"SetSelectedIndex(Count)", [](RangeList& l) { l.SetSelectedIndex(2); }},
      {"SetSelectedIndex(-2)", [](RangeList& l) { l.SetSelectedIndex(-2); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_THROW(c.call(list), ListIndexError);
    // Checked after each call, because the next case goes on with the same list.
    EXPECT_EQ(ListItems(list), (std::vector<std::string>{"A*", "B"}));
    EXPECT_EQ(list.SelectedIndex(), 1);
  }
}

TYPED_TEST_P(RangeListContract, ClearEmptiesTheListAndTheSelection) {
  RangeList& list = this->List();
  FillList(list, {"A*", "B", "C"}, 2);
  list.Clear();
  EXPECT_EQ(list.Count(), 0);
  EXPECT_EQ(list.SelectedIndex(), -1);
  // An item added after Clear starts unchecked, although the item that was at index 0 before was
  // checked.
  list.Append("D");
  EXPECT_EQ(ListItems(list), std::vector<std::string>{"D"});
}

// A new TYPED_TEST_P must be added to this list as well; googletest reports an error for a test
// that is defined but not registered.
REGISTER_TYPED_TEST_SUITE_P(RangeListContract, AppendAddsUncheckedItemsInOrderAndKeepsSelection,
                            DeleteAndMoveKeepSelectionOnItsItem, IndexThatNamesNoItemThrowsAndChangesNothing,
                            ClearEmptiesTheListAndTheSelection);

}  // namespace vantrel::testing
