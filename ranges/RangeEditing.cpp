/*
 * Turns the user's edits into calls on a RangeList. Adding runs the checks first and touches the
 * list only when none refuses; deleting and moving work on the selected index and return quietly
 * when it gives them nothing to do. An edit that goes through ends by placing the selection,
 * unless the list is now empty.
 */
#include "ranges/RangeEditing.h"

#include "ranges/AddressText.h"

namespace vantrel {
namespace {

// An address field left blank reads as 0.0.0.0.
constexpr Ipv4Address kNotEntered;

constexpr bool SameBlock(Ipv4Address a, Ipv4Address b) { return a.Octet(1) == b.Octet(1) && a.Octet(2) == b.Octet(2); }

std::optional<AddRefusal> CheckRange(Ipv4Address start, Ipv4Address end) {
  if (start == kNotEntered) return AddRefusal::StartMissing;
  if (end == kNotEntered) return AddRefusal::EndMissing;
  // Equal addresses are a one-address range and are accepted.
  if (start > end) return AddRefusal::StartAboveEnd;
  // The scan never reads the end's first two octets, so a range stays within one block.
  if (!SameBlock(start, end)) return AddRefusal::RangeTooLarge;
  return std::nullopt;
}

}  // namespace

std::string_view RefusalMessage(AddRefusal refusal) {
  switch (refusal) {
    case AddRefusal::StartMissing:
      return "開始ＩＰアドレスを入力してください。";
    case AddRefusal::EndMissing:
      return "終了ＩＰアドレスを入力してください。";
    case AddRefusal::StartAboveEnd:
      return "ＩＰアドレスの範囲が異常です。";
    case AddRefusal::RangeTooLarge:
      return "ＩＰアドレスの範囲が大きすぎます。";
  }
  return {};
}

std::optional<AddRefusal> AddRange(RangeList& list, Ipv4Address start, Ipv4Address end) {
  if (const auto refusal = CheckRange(start, end)) return refusal;
  list.Append(RangeItem(AddressRange(start, end), true));
  // Append leaves the selection alone, and the new index is valid only once the item is in.
  list.SetSelectedIndex(list.Count() - 1);
  return std::nullopt;
}

void DeleteSelectedRange(RangeList& list) {
  const int selected = list.SelectedIndex();
  if (selected < 0 || selected >= list.Count()) return;
  list.Delete(selected);
  // Delete has cleared the selection by now. Removing index 2 selects 1; removing index 0 selects
  // the new 0.
  if (list.Count() > 0) list.SetSelectedIndex(selected > 0 ? selected - 1 : 0);
}

void MoveSelectedRangeUp(RangeList& list) {
  const int selected = list.SelectedIndex();
  if (selected <= 0 || selected >= list.Count()) return;
  list.Move(selected, selected - 1);
  list.SetSelectedIndex(selected - 1);
}

void MoveSelectedRangeDown(RangeList& list) {
  const int selected = list.SelectedIndex();
  if (selected < 0 || selected >= list.Count() - 1) return;
  list.Move(selected, selected + 1);
  list.SetSelectedIndex(selected + 1);
}

}  // namespace vantrel
