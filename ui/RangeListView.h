// The range list as the range page shows it: a list of check boxes with one optional selection.
// The view shows a RangeListModel it is given, owned with its list by the window: a click on a
// check box or a row edits the list, and the view follows the list's selection.
#pragma once

#include <QListView>
#include <QPointer>

#include "ui/RangeListModel.h"

namespace vantrel::ui {

class RangeListView final : public QListView {
  Q_OBJECT

 public:
  // Shows `model`, which may go before the view: the view then shows nothing and edits nothing.
  explicit RangeListView(RangeListModel& model, QWidget* parent = nullptr);

 private:
  void FollowSelection(int selected);
  void OnViewSelectionChanged();

  // The window's members go before its child widgets, so the model may go first.
  QPointer<RangeListModel> model_;
};

}  // namespace vantrel::ui
