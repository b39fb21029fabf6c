// The range list as the range page shows it: a list of check boxes with one optional selection.
// Each item keeps the bytes it was given, so a text that is not UTF-8 (a hand-edited settings
// file may hold CP932) comes back out unchanged; the screen shows it decoded as UTF-8, with
// U+FFFD for bytes that do not decode.
#pragma once

#include <QListWidget>

#include "ranges/RangeList.h"

namespace vantrel::ui {

class RangeCheckList final : public QListWidget, public RangeList {
  Q_OBJECT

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
