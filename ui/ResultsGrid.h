// The results page's grid: the model that holds the results table, the view with its fixed
// sizes and grid colour, and the delegate that paints a data cell. Row 0 of the table (the
// header) is the view's horizontal header; rows 1 and on are the view's rows 0 and on.
#pragma once

#include <QAbstractTableModel>
#include <QStyledItemDelegate>
#include <QTableView>
#include <array>
#include <string>
#include <vector>

#include "scan/ResultsTable.h"

namespace vantrel::ui {

class ResultsModel final : public QAbstractTableModel, public ResultsTable {
  Q_OBJECT

 public:
  explicit ResultsModel(QObject* parent = nullptr);

  // ResultsTable: takes effect at once; the view hears of new rows and changed cells in one batch
  // per turn of the event loop (or at FlushToView), so a fast scan costs one update per batch.
  int RowCount() const override;
  void SetRowCount(int rows) override;
  std::string Cell(int column, int row) const override;
  void SetCell(int column, int row, const std::string& text) override;

  // Tells the view what changed since the last batch.
  void FlushToView();

  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;

 private:
  void ScheduleFlush();

  std::vector<std::array<std::string, 2>> rows_;  // the table, header row included
  int viewRows_ = 0;                              // data rows the view knows of
  int firstChanged_ = -1;                         // view rows with changed cells, or -1
  int lastChanged_ = -1;
  bool flushScheduled_ = false;
};

// Paints a data cell: the cell filled in the window colour, its text in black 2 pixels in from
// the left and top, clipped to the cell, so that selected cells never show the selection colour.
// The focus mark is still drawn.
class ResultsCellDelegate final : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;
  void paint(QPainter* painter, const QStyleOptionViewItem& option,
             const QModelIndex& index) const override;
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
