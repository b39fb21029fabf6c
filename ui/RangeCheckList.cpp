/*
 * Implements RangeList directly on a QListWidget, whose items are the only store of texts and
 * check marks. Methods that take an index reach their item through ItemAt, which throws for a bad
 * one. Methods that add, remove or move a row remember the selected item by pointer, not by row
 * number, because rows shift, and hand it to Select afterwards.
 */
#include "ui/RangeCheckList.h"

#include <QStyledItemDelegate>

namespace vantrel::ui {
namespace {

constexpr int kItemHeight = 16;  // pixels
constexpr int kTextRole = Qt::UserRole;  // the item's text as it was given, a QByteArray

// Every item one fixed height, whatever the font and the check box would ask for.
class FixedHeightDelegate final : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    return {QStyledItemDelegate::sizeHint(option, index).width(), kItemHeight};
  }
};

}  // namespace

RangeCheckList::RangeCheckList(QWidget* parent) : QListWidget(parent) {
  setSelectionMode(QAbstractItemView::SingleSelection);
  setUniformItemSizes(true);
  setItemDelegate(new FixedHeightDelegate(this));
  setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
}

int RangeCheckList::Count() const { return count(); }

std::string RangeCheckList::Text(int index) const {
  return ItemAt(index)->data(kTextRole).toByteArray().toStdString();
}

bool RangeCheckList::Checked(int index) const {
  return ItemAt(index)->checkState() == Qt::Checked;
}

void RangeCheckList::SetChecked(int index, bool checked) {
  ItemAt(index)->setCheckState(checked ? Qt::Checked : Qt::Unchecked);
}

void RangeCheckList::Append(const std::string& text) {
  QListWidgetItem* selected = SelectedItem();
  auto* item = new QListWidgetItem(QString::fromStdString(text));
  // The display string may have lost bytes in decoding, so Text() reads this copy instead.
  item->setData(kTextRole, QByteArray::fromStdString(text));
  item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable);
  // Qt draws a check box only for an item that has a check state; the checkable flag alone shows
  // none.
  item->setCheckState(Qt::Unchecked);
  addItem(item);  // the list takes ownership
  // Puts back the earlier selection, or clears it if there was none.
  Select(selected);
}

void RangeCheckList::Delete(int index) {
  QListWidgetItem* item = ItemAt(index);
  QListWidgetItem* selected = SelectedItem();
  delete takeItem(index);  // takeItem hands ownership back
  // The deleted item must not reach Select. Deleting the selected row leaves nothing selected;
  // otherwise the selected item stays so at its new row.
  Select(selected == item ? nullptr : selected);
}

void RangeCheckList::Move(int from, int to) {
  QListWidgetItem* item = ItemAt(from);
  // Called only for its check: a bad target must throw before takeItem, or the item would be left
  // outside the list with no owner.
  ItemAt(to);
  QListWidgetItem* selected = SelectedItem();
  takeItem(from);
  // `to` is the row after the move. Moving 0 to 2 in A, B, C takes A out, leaves B, C and inserts
  // at 2, giving B, C, A.
  insertItem(to, item);
  Select(selected);
}

void RangeCheckList::Clear() { clear(); }

int RangeCheckList::SelectedIndex() const {
  QListWidgetItem* selected = SelectedItem();
  return selected != nullptr ? row(selected) : -1;
}

// Only -1 clears the selection; other negative values throw ListIndexError.
void RangeCheckList::SetSelectedIndex(int index) { Select(index == -1 ? nullptr : ItemAt(index)); }

QListWidgetItem* RangeCheckList::ItemAt(int index) const {
  QListWidgetItem* found = index >= 0 ? item(index) : nullptr;
  if (found == nullptr) throw ListIndexError(index);
  return found;
}

QListWidgetItem* RangeCheckList::SelectedItem() const {
  const QList<QListWidgetItem*> items = selectedItems();
  return items.isEmpty() ? nullptr : items.first();
}

void RangeCheckList::Select(QListWidgetItem* item) {
  if (item == nullptr) {
    clearSelection();
    // Qt keeps the current item apart from the selection, so clearing one leaves the other.
    setCurrentItem(nullptr);
    return;
  }
  setCurrentItem(item, QItemSelectionModel::ClearAndSelect);
  scrollToItem(item);
}

}  // namespace vantrel::ui
