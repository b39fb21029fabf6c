/*
 * Keeps the items, the selected index and a watcher in step. Edits to the items go through Notify,
 * which calls the watcher before and after; the selection is corrected once that is done and
 * reported by a separate SelectionChanged. Indexes are checked first, so a bad one throws before
 * anything is touched or reported.
 */
#include "ranges/RangeList.h"

#include <algorithm>
#include <utility>

namespace vantrel {
namespace {

// Turning the exception into a value lets the list hold entries that do not parse.
std::variant<AddressRange, ConversionError> Read(std::string_view text) {
  try {
    return ParseRangeEntry(text);
  } catch (const ConversionError& error) {
    return error;
  }
}

}  // namespace

ListIndexError::ListIndexError(int index)
    : std::out_of_range("List index out of bounds (" + std::to_string(index) + ")"), index_(index) {}

// parsed_ is read from text_, not from the moved-from parameter, so text_ must stay declared
// before parsed_.
RangeItem::RangeItem(std::string text, bool checked)
    : text_(std::move(text)), checked_(checked), parsed_(Read(text_)) {}

RangeItem::RangeItem(const AddressRange& range, bool checked)
    : text_(RangeEntryText(range)), checked_(checked), parsed_(range) {}

template <typename Edit>
void RangeList::Notify(Watcher::Change change, int first, int to, Edit edit) {
  if (watcher_ != nullptr) watcher_->Changing(change, first, to);
  edit();
  if (watcher_ != nullptr) watcher_->Changed(change, first, to);
}

void RangeList::CheckIndex(int index) const {
  if (index < 0 || index >= Count()) throw ListIndexError(index);
}

const RangeItem& RangeList::Item(int index) const {
  CheckIndex(index);
  return items_[static_cast<std::size_t>(index)];
}

void RangeList::SetChecked(int index, bool checked) {
  CheckIndex(index);
  Notify(Watcher::Change::CheckMark, index, index,
         [&] { items_[static_cast<std::size_t>(index)].SetChecked(checked); });
}

void RangeList::Append(RangeItem item) {
  Notify(Watcher::Change::Append, Count(), Count(), [&] { items_.push_back(std::move(item)); });
}

void RangeList::Delete(int index) {
  CheckIndex(index);
  Notify(Watcher::Change::Remove, index, index, [&] { items_.erase(items_.begin() + index); });
  if (selected_ == index)
    SetSelectedIndex(-1);
  else if (selected_ > index)
    SetSelectedIndex(selected_ - 1);
}

void RangeList::Move(int from, int to) {
  CheckIndex(from);
  CheckIndex(to);
  if (from == to) return;
  // With items A B C D, moving 1 to 3 gives A C D B, and a selection on C goes from 2 to 1.
  Notify(Watcher::Change::Move, from, to, [&] {
    const auto first = items_.begin();
    if (from < to)
      std::rotate(first + from, first + from + 1, first + to + 1);
    else
      std::rotate(first + to, first + from, first + from + 1);
  });
  // A selection of -1 matches none of these branches and stays.
  if (selected_ == from)
    SetSelectedIndex(to);
  else if (from < selected_ && selected_ <= to)
    SetSelectedIndex(selected_ - 1);
  else if (to <= selected_ && selected_ < from)
    SetSelectedIndex(selected_ + 1);
}

void RangeList::Assign(std::vector<RangeItem> items) {
  // Cleared while the old items still exist, so the index never points past the new ones.
  SetSelectedIndex(-1);
  Notify(Watcher::Change::Reset, 0, 0, [&] { items_ = std::move(items); });
}

void RangeList::SetSelectedIndex(int index) {
  if (index != -1) CheckIndex(index);
  selected_ = index;
  if (watcher_ != nullptr) watcher_->SelectionChanged(index);
}

}  // namespace vantrel
