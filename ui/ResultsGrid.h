// The results page's grid: the model with the scan's rows, the view with its fixed sizes and
// grid colour, and the delegate that paints a data cell.
#pragma once

#include <QAbstractTableModel>
#include <QStyledItemDelegate>
#include <QTableView>
#include <span>
#include <string>
#include <vector>

#include "scan/ScanRowSink.h"

namespace vantrel::ui {

// The scan's rows as the grid shows them: column 0 the address, column 1 the computer name, the
// column titles as header. With no rows the grid still shows one empty row. The model is the
// scan's row sink: it keeps its own copy of the rows it is handed (a whole /16 answering is a few
// megabytes), so the views never read the driver.
class ResultsModel final : public QAbstractTableModel, public ScanRowSink {
  Q_OBJECT

 public:
  explicit ResultsModel(QObject* parent = nullptr);

  // ScanRowSink
  void RowsCleared() override;
  // Rows it holds already are not taken again; nothing new: no signal.
  void RowsAppended(std::size_t first, std::span<const ScanRow> rows) override;
  // A row it does not hold is ignored.
  void NameFound(std::size_t row, const std::string& name) override;

  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;

 private:
  std::vector<ScanRow> rows_;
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
