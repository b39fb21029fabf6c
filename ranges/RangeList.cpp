#include "ranges/RangeList.h"

#include <algorithm>

namespace vantrel {

ListIndexError::ListIndexError(int index)
    : std::out_of_range("List index out of bounds (" + std::to_string(index) + ")"), index_(index) {}

void MemoryRangeList::CheckIndex(int index) const {
  if (index < 0 || index >= Count()) throw ListIndexError(index);
}

int MemoryRangeList::Count() const { return static_cast<int>(items_.size()); }

std::string MemoryRangeList::Text(int index) const {
  CheckIndex(index);
  return items_[static_cast<std::size_t>(index)].text;
}

bool MemoryRangeList::Checked(int index) const {
  CheckIndex(index);
  return items_[static_cast<std::size_t>(index)].checked;
}

void MemoryRangeList::SetChecked(int index, bool checked) {
  CheckIndex(index);
  items_[static_cast<std::size_t>(index)].checked = checked;
}

void MemoryRangeList::Append(const std::string& text) { items_.push_back({text, false}); }

void MemoryRangeList::Delete(int index) {
  CheckIndex(index);
  items_.erase(items_.begin() + index);
  if (selected_ == index)
    selected_ = -1;
  else if (selected_ > index)
    --selected_;
}

void MemoryRangeList::Move(int from, int to) {
  CheckIndex(from);
  CheckIndex(to);
  const auto first = items_.begin();
  if (from < to)
    std::rotate(first + from, first + from + 1, first + to + 1);
  else
    std::rotate(first + to, first + from, first + from + 1);
  if (selected_ == from)
    selected_ = to;
  else if (from < selected_ && selected_ <= to)
    --selected_;
  else if (to <= selected_ && selected_ < from)
    ++selected_;
}

void MemoryRangeList::Clear() {
  items_.clear();
  selected_ = -1;
}

int MemoryRangeList::SelectedIndex() const { return selected_; }

void MemoryRangeList::SetSelectedIndex(int index) {
  if (index != -1) CheckIndex(index);
  selected_ = index;
}

}  // namespace vantrel
