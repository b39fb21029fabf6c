// The range list as the range page shows it: a list of check boxes with one optional selection,
// showing a RangeList through a model that follows its every change. The list is the one truth:
// a click on a check box or a row edits the list, and the view follows the list's selection.
// Texts that are not UTF-8 (a hand-edited settings file may hold CP932) are shown decoded as
// UTF-8, with U+FFFD for bytes that do not decode; the list keeps their bytes.
#pragma once

#include <QAbstractListModel>
#include <QListView>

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

 signals:
  void selectionChanged(int selected);

 private:
  void Changing(Change change, int first, int to) override;
  void Changed(Change change, int first, int to) override;
  void SelectionChanged(int selected) override;

  RangeList& list_;
  bool inChange_ = false;
};

class RangeListView final : public QListView {
  Q_OBJECT

 public:
  explicit RangeListView(QWidget* parent = nullptr);

  RangeList& List() { return list_; }
  const RangeList& List() const { return list_; }

 private:
  void FollowSelection(int selected);
  void OnViewSelectionChanged();

  RangeList list_;  // before the model, which watches it until it goes
  RangeListModel model_{list_};
};

}  // namespace vantrel::ui
