#include "ui/RangeListView.h"

#include <QItemSelectionModel>
#include <QStyledItemDelegate>

namespace vantrel::ui {
namespace {

constexpr int kItemHeight = 16;  // pixels

// Every item one fixed height, whatever the font and the check box would ask for.
class FixedHeightDelegate final : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    return {QStyledItemDelegate::sizeHint(option, index).width(), kItemHeight};
  }
};

}  // namespace

RangeListView::RangeListView(RangeListModel& model, QWidget* parent) : QListView(parent), model_(&model) {
  setModel(&model);
  setSelectionMode(QAbstractItemView::SingleSelection);
  setUniformItemSizes(true);
  setItemDelegate(new FixedHeightDelegate(this));
  setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  connect(&model, &RangeListModel::selectionChanged, this, &RangeListView::FollowSelection);
  connect(selectionModel(), &QItemSelectionModel::selectionChanged, this, &RangeListView::OnViewSelectionChanged);
}

void RangeListView::FollowSelection(int selected) {
  if (selected < 0) {
    selectionModel()->clearSelection();
    selectionModel()->setCurrentIndex({}, QItemSelectionModel::NoUpdate);
    return;
  }
  const QModelIndex item = model()->index(selected, 0);
  if (!selectionModel()->isSelected(item)) selectionModel()->setCurrentIndex(item, QItemSelectionModel::ClearAndSelect);
  scrollTo(item);
}

// A click or a key changed the view's selection: the list takes it. Changes of the list itself move the view's
// selection too; the list has already seen to those.
void RangeListView::OnViewSelectionChanged() {
  if (model_ == nullptr || model_->InChange()) return;
  const QModelIndexList selected = selectionModel()->selectedRows();
  const int row = selected.isEmpty() ? -1 : selected.first().row();
  if (row != model_->SelectedRow()) model_->SelectRow(row);
}

}  // namespace vantrel::ui
