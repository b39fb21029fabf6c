#include "ranges/RangeEditing.h"

#include "ranges/AddressText.h"
#include "ranges/RangeEntry.h"

namespace vantrel {
namespace {

// A blank address field reads as 0, which formats as this text.
constexpr const char* kBlankAddress = "0.0.0.0";

}  // namespace

void AddRange(RangeList& list, std::uint32_t startValue, std::uint32_t endValue, ErrorBox& errors) {
  const std::string startText = FormatEntryValue(startValue);
  const std::string endText = FormatEntryValue(endValue);
  if (startText == kBlankAddress) {
    errors.ShowError("開始ＩＰアドレスを入力してください。");
    return;
  }
  if (endText == kBlankAddress) {
    errors.ShowError("終了ＩＰアドレスを入力してください。");
    return;
  }
  // Equal keys are a one-address range and are accepted.
  if (IPSortKey(startText) > IPSortKey(endText)) {
    errors.ShowError("ＩＰアドレスの範囲が異常です。");
    return;
  }
  // A range stays within one block of 65,536 addresses: the scan never reads the end's first
  // two octets.
  if (GetOctet(startText, 1) != GetOctet(endText, 1) || GetOctet(startText, 2) != GetOctet(endText, 2)) {
    errors.ShowError("ＩＰアドレスの範囲が大きすぎます。");
    return;
  }
  list.Append(BuildRangeEntry(startText, endText));
  const int added = list.Count() - 1;
  list.SetSelectedIndex(added);
  list.SetChecked(added, true);
}

void DeleteSelectedRange(RangeList& list) {
  const int selected = list.SelectedIndex();
  if (selected < 0 || selected >= list.Count()) return;
  list.Delete(selected);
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
