// The ordered, checkable list of range entries with at most one selected item.
// The window's check-list control and the in-memory list both implement this.
#pragma once

#include <stdexcept>
#include <string>
#include <vector>

namespace vantrel {

// Raised when an index names no item of the list.
class ListIndexError : public std::out_of_range {
 public:
  explicit ListIndexError(int index);
  int Index() const { return index_; }

 private:
  int index_;
};

// Every operation that takes an index throws ListIndexError, and changes nothing, when the
// index names no item.
class RangeList {
 public:
  virtual ~RangeList() = default;

  virtual int Count() const = 0;
  virtual std::string Text(int index) const = 0;
  virtual bool Checked(int index) const = 0;
  virtual void SetChecked(int index, bool checked) = 0;
  // Appends an unchecked item at the end; the selection does not change.
  virtual void Append(const std::string& text) = 0;
  // Removes the item; the selection is cleared when it named this item, otherwise it stays on
  // the item it named.
  virtual void Delete(int index) = 0;
  // Moves item `from` to index `to`, text and check mark together; the selection stays on the
  // item it named.
  virtual void Move(int from, int to) = 0;
  virtual void Clear() = 0;
  // -1 when nothing is selected.
  virtual int SelectedIndex() const = 0;
  // -1 clears the selection; any other index that names no item throws ListIndexError.
  virtual void SetSelectedIndex(int index) = 0;
};

class MemoryRangeList final : public RangeList {
 public:
  int Count() const override;
  std::string Text(int index) const override;
  bool Checked(int index) const override;
  void SetChecked(int index, bool checked) override;
  void Append(const std::string& text) override;
  void Delete(int index) override;
  void Move(int from, int to) override;
  void Clear() override;
  int SelectedIndex() const override;
  void SetSelectedIndex(int index) override;

 private:
  struct Item {
    std::string text;
    bool checked = false;
  };
  void CheckIndex(int index) const;

  std::vector<Item> items_;
  int selected_ = -1;
};

}  // namespace vantrel
