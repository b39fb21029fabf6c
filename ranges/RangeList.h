// The range list: the ordered, checkable ranges a scan walks, with at most one selected item.
//
// Each item is a value: the text it was stored or entered with (kept byte for byte, so a
// hand-edited entry, or one that is not UTF-8, is saved back unchanged), its check mark, and what
// that text was read as when it came in: a range, or why it is none. The window shows the list
// through a model that watches it (RangeList::Watcher); the scan and the settings read the values.
#pragma once

#include <stdexcept>
#include <string>
#include <variant>
#include <vector>

#include "base/AddressRange.h"
#include "ranges/AddressText.h"

namespace vantrel {

// Raised when an index names no item of the list.
class ListIndexError : public std::out_of_range {
 public:
  explicit ListIndexError(int index);
  int Index() const { return index_; }

 private:
  int index_;
};

class RangeItem {
 public:
  // An entry as stored or typed: read with ParseRangeEntry now, once.
  explicit RangeItem(std::string text, bool checked = false);
  // A range added from two addresses: its entry text, and the range itself without a second reading.
  explicit RangeItem(const AddressRange& range, bool checked = false);

  const std::string& Text() const { return text_; }
  bool Checked() const { return checked_; }
  void SetChecked(bool checked) { checked_ = checked; }
  // The range the text names; nullptr when it names none (Problem() says why).
  const AddressRange* Range() const { return std::get_if<AddressRange>(&parsed_); }
  const ConversionError* Problem() const { return std::get_if<ConversionError>(&parsed_); }

 private:
  std::string text_;
  bool checked_;
  std::variant<AddressRange, ConversionError> parsed_;
};

// Every operation that takes an index throws ListIndexError, and changes nothing, when the index
// names no item.
class RangeList {
 public:
  // Told about every change, before and after it, so that a view can follow the list.
  class Watcher {
   public:
    enum class Change { Append, Remove, Move, CheckMark, Reset };
    virtual ~Watcher() = default;
    // Append: `first` is the new item's index. Remove and CheckMark: the item's. Move: `first` is
    // the item's index before the move and `to` after it. Reset: the whole list.
    virtual void Changing(Change change, int first, int to) = 0;
    virtual void Changed(Change change, int first, int to) = 0;
    virtual void SelectionChanged(int selected) = 0;
  };

  RangeList() = default;
  RangeList(const RangeList&) = delete;
  RangeList& operator=(const RangeList&) = delete;

  int Count() const { return static_cast<int>(items_.size()); }
  const RangeItem& Item(int index) const;
  const std::string& Text(int index) const { return Item(index).Text(); }
  bool Checked(int index) const { return Item(index).Checked(); }
  void SetChecked(int index, bool checked);
  // Appends an item at the end; the selection does not change.
  void Append(RangeItem item);
  void Append(const std::string& text) { Append(RangeItem(text)); }
  // Removes the item; the selection is cleared when it named this item, otherwise it stays on the
  // item it named.
  void Delete(int index);
  // Moves item `from` to index `to`, text and check mark together; the selection stays on the item
  // it named.
  void Move(int from, int to);
  // Replaces every item at once (a load); nothing is selected afterwards.
  void Assign(std::vector<RangeItem> items);
  void Clear() { Assign({}); }
  // -1 when nothing is selected.
  int SelectedIndex() const { return selected_; }
  // -1 clears the selection; any other index that names no item throws ListIndexError.
  void SetSelectedIndex(int index);

  // One watcher at most; nullptr stops the watching. The watcher must outlive its watching.
  void SetWatcher(Watcher* watcher) { watcher_ = watcher; }

 private:
  void CheckIndex(int index) const;
  template <typename Edit>
  void Notify(Watcher::Change change, int first, int to, Edit edit);

  std::vector<RangeItem> items_;
  int selected_ = -1;
  Watcher* watcher_ = nullptr;
};

}  // namespace vantrel
