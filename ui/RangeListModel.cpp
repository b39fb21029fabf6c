/*
 * Presents a RangeList to Qt views without copying its rows: reads and check marks go straight to
 * the list. The list reports back as its watcher, through Changing before a change and Changed
 * after it, and these become Qt's matching begin and end calls. Both must name the same kind of
 * change.
 */
#include "ui/RangeListModel.h"

namespace vantrel::ui {

RangeListModel::RangeListModel(RangeList& list, QObject* parent) : QAbstractListModel(parent), list_(list) {
  list_.SetWatcher(this);
}

// The list outlives the model and must not keep a pointer to it.
RangeListModel::~RangeListModel() { list_.SetWatcher(nullptr); }

// A valid parent is a row, and rows of a flat list have no children.
int RangeListModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : list_.Count(); }

QVariant RangeListModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= list_.Count()) return {};
  const RangeItem& item = list_.Item(index.row());
  if (role == Qt::DisplayRole) return QString::fromStdString(item.Text());
  if (role == Qt::CheckStateRole) return item.Checked() ? Qt::Checked : Qt::Unchecked;
  return {};
}

bool RangeListModel::setData(const QModelIndex& index, const QVariant& value, int role) {
  if (role != Qt::CheckStateRole || !index.isValid() || index.row() >= list_.Count()) return false;
  // Sends no dataChanged itself; that signal comes from Changed, for a CheckMark change.
  list_.SetChecked(index.row(), value.value<Qt::CheckState>() == Qt::Checked);
  return true;
}

Qt::ItemFlags RangeListModel::flags(const QModelIndex& index) const {
  if (!index.isValid()) return Qt::NoItemFlags;
  return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable;
}

void RangeListModel::Changing(Change change, int first, int to) {
  // Set before the begin calls, because removing rows can make a view move its selection at once.
  // RangeListView asks InChange() and does not write such a move back into the list.
  inChange_ = true;
  switch (change) {
    case Change::Append:
      beginInsertRows({}, first, first);
      break;
    case Change::Remove:
      beginRemoveRows({}, first, first);
      break;
    // Qt names the row the item goes before, counted before it leaves.
    case Change::Move:
      // Moving row 0 to 2 in a list of three passes 3, the place after the last row; moving row 2
      // to 0 passes 0.
      beginMoveRows({}, first, first, {}, to > first ? to + 1 : to);
      break;
    case Change::Reset:
      beginResetModel();
      break;
    case Change::CheckMark:
      break;
  }
}

void RangeListModel::Changed(Change change, int first, int) {
  inChange_ = false;
  switch (change) {
    case Change::Append:
      endInsertRows();
      break;
    case Change::Remove:
      endRemoveRows();
      break;
    case Change::Move:
      endMoveRows();
      break;
    case Change::Reset:
      endResetModel();
      break;
    case Change::CheckMark: {
      const QModelIndex changed = index(first);
      emit dataChanged(changed, changed, {Qt::CheckStateRole});
      break;
    }
  }
}

void RangeListModel::SelectionChanged(int selected) { emit selectionChanged(selected); }

}  // namespace vantrel::ui
