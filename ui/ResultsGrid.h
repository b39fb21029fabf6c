// The results page's grid: the model with the scan's rows, the view with its fixed sizes and
// grid colour, and the delegate that paints a data cell.
#pragma once

#include <QAbstractTableModel>
#include <QStyledItemDelegate>
#include <QTableView>
#include <functional>
#include <span>

#include "scan/ScanEvents.h"

namespace vantrel::ui {

// The scan's rows as the grid shows them: column 0 the address, column 1 the computer name, the
// column titles as header. With no rows the grid still shows one empty row. The rows are not
// copied: the model reads them from `rows` (the scan driver's), and the window tells it of each
// change the scan's events report, so that the views hear of it.
class ResultsModel final : public QAbstractTableModel {
  Q_OBJECT

 public:
  // The rows as they are now; the span is read again on every call.
  using RowSource = std::function<std::span<const ScanRow>()>;

  explicit ResultsModel(RowSource rows, QObject* parent = nullptr);

  // The source's rows were emptied.
  void RowsCleared();
  // The source holds rows beyond those announced so far: they are announced, up to its size.
  void RowsAppended();
  // The computer name of row `row` changed; a row not announced is ignored.
  void NameChanged(std::size_t row);

  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;

 private:
  RowSource rows_;
  // Rows of the source the views have been told of. The source changes before its event comes,
  // so the model counts by this, never by the source's size.
  std::size_t announced_ = 0;
};

// Paints a data cell: the cell filled in the window colour, its text in black 2 pixels in from
// the left and top, clipped to the cell, so that selected cells never show the selection colour.
// The focus mark is still drawn.
class ResultsCellDelegate final : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;
  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
};

// The grid: two columns of 91 and 89 pixels that the user may resize, a header and rows 15
// pixels high, grid lines in the grey of grey text (#808080), cell ranges selectable, nothing
// editable.
class ResultsView final : public QTableView {
  Q_OBJECT

 public:
  explicit ResultsView(QAbstractItemModel* model, QWidget* parent = nullptr);
};

}  // namespace vantrel::ui
