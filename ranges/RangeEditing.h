// The four edits of the range page (Add, Delete, Up, Down) as operations on the range list, so
// the window's buttons only forward to them and the rules can be tested without widgets.
#pragma once

#include <cstdint>
#include <string>

#include "ranges/RangeList.h"

namespace vantrel {

// Where a refused Add is reported. The window shows a modal box with the caption "エラー",
// the error icon and an OK button; tests record the messages.
class ErrorBox {
 public:
  virtual ~ErrorBox() = default;
  virtual void ShowError(const std::string& message) = 0;
};

// Adds the range startValue..endValue (entry values of the two address fields; 0 = not entered).
// Checks, in this order, that the start was entered, that the end was entered, that the start
// does not lie above the end, and that both share their first two octets; the first check that
// fails is reported through `errors` and the list stays as it was. Otherwise the range entry is
// appended, selected and checked. Duplicates and overlaps are allowed.
void AddRange(RangeList& list, std::uint32_t startValue, std::uint32_t endValue, ErrorBox& errors);

// Deletes the selected item, then selects the item before it (or the new first item). Does
// nothing when nothing is selected.
void DeleteSelectedRange(RangeList& list);

// Moves the selected item one place up, with its check mark, and keeps it selected. Does nothing
// when nothing is selected or the first item is.
void MoveSelectedRangeUp(RangeList& list);

// Moves the selected item one place down, with its check mark, and keeps it selected. Does
// nothing when nothing is selected or the last item is.
void MoveSelectedRangeDown(RangeList& list);

}  // namespace vantrel
