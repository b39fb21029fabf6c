// The four edits of the range page (Add, Delete, Up, Down) as operations on the range list, so
// the window's buttons only forward to them and the rules can be tested without widgets.
#pragma once

#include <optional>
#include <string_view>

#include "base/Ipv4Address.h"
#include "ranges/RangeList.h"

namespace vantrel {

// Why Add left the list alone.
enum class AddRefusal {
  StartMissing,   // the start field is blank (0.0.0.0)
  EndMissing,     // the end field is blank
  StartAboveEnd,  // the start lies above the end
  RangeTooLarge,  // start and end differ in their first two octets
};

// The text the user is shown for a refusal.
std::string_view RefusalMessage(AddRefusal refusal);

// Adds the range start..end as the two address fields give it (0.0.0.0 = not entered). Checks,
// in this order, that the start was entered, that the end was entered, that the start does not
// lie above the end, and that both share their first two octets; returns the first check that
// fails and leaves the list as it was. Otherwise appends the range's entry, selects it and checks
// it. Duplicates and overlaps are allowed.
std::optional<AddRefusal> AddRange(RangeList& list, Ipv4Address start, Ipv4Address end);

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
