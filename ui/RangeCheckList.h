// The range list as the range page shows it: a list of check boxes with one optional selection.
#pragma once

#include <QListWidget>

#include "ranges/RangeList.h"

namespace vantrel::ui {

class RangeCheckList final : public QListWidget, public RangeList {
 public:
  explicit RangeCheckList(QWidget* parent = nullptr);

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
  QListWidgetItem* ItemAt(int index) const;  // throws ListIndexError
  QListWidgetItem* SelectedItem() const;
  void Select(QListWidgetItem* item);        // nullptr clears
};

}  // namespace vantrel::ui
