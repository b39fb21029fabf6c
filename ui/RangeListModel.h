// The range list as a Qt model: a list of check boxes that follows the RangeList's every change.
// The list is the one truth: a check mark set through the model, or a row selected, edits the
// list, and the list's selection is told on as a signal. Texts that are not UTF-8 (a hand-edited
// settings file may hold CP932) are shown decoded as UTF-8, with U+FFFD for bytes that do not
// decode; the list keeps their bytes.
#pragma once

#include <QAbstractListModel>

#include "ranges/RangeList.h"

namespace vantrel::ui {

class RangeListModel final : public QAbstractListModel, private RangeList::Watcher {
  Q_OBJECT

 public:
  // Watches `list` until the model goes; `list` must outlive it.
  explicit RangeListModel(RangeList& list, QObject* parent = nullptr);
  ~RangeListModel() override;

  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  bool setData(const QModelIndex& index, const QVariant& value, int role) override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;
  // True while the list is between the two halves of a change.
  bool InChange() const { return inChange_; }
  // The list's selected row, -1 for none; selecting -1 clears it.
  int SelectedRow() const { return list_.SelectedIndex(); }
  void SelectRow(int row) { list_.SetSelectedIndex(row); }

 signals:
  void selectionChanged(int selected);

 private:
  void Changing(Change change, int first, int to) override;
  void Changed(Change change, int first, int to) override;
  void SelectionChanged(int selected) override;

  RangeList& list_;
  bool inChange_ = false;
};

}  // namespace vantrel::ui
