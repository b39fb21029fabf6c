#include "ui/ResultsGrid.h"

#include <QApplication>
#include <QHeaderView>
#include <QPainter>
#include <QProxyStyle>
#include <QStyleFactory>
#include <QTimer>
#include <algorithm>

#include "ui/Fonts.h"

namespace vantrel::ui {
namespace {

constexpr int kColumns = 2;
constexpr int kTextInset = 2;  // pixels from the cell's left and top edges
constexpr int kRowHeight = 15;  // pixels, grid line included; the header row too
constexpr int kAddressColumnWidth = 91;  // pixels
constexpr int kNameColumnWidth = 89;     // pixels
constexpr QRgb kGridLineGrey = 0xFF808080;  // the grey of grey (disabled) text

// Answers the view's question for its grid colour. Styles such as Fusion derive that colour from
// the window colour and ignore the palette, so the grey is set here, for the grid alone.
class GridLineStyle final : public QProxyStyle {
 public:
  using QProxyStyle::QProxyStyle;
  int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                QStyleHintReturn* answer) const override {
    if (hint == SH_Table_GridLineColor) return static_cast<int>(kGridLineGrey);
    return QProxyStyle::styleHint(hint, option, widget, answer);
  }
};

}  // namespace

ResultsModel::ResultsModel(QObject* parent) : QAbstractTableModel(parent), rows_(2), viewRows_(1) {}

int ResultsModel::RowCount() const { return static_cast<int>(rows_.size()); }

void ResultsModel::SetRowCount(int rows) {
  rows = std::max(rows, 1);
  if (rows - 1 < viewRows_) {
    // Shrinking: the view must never hold rows the table has lost, so tell it now.
    beginResetModel();
    rows_.resize(static_cast<std::size_t>(rows));
    viewRows_ = rows - 1;
    firstChanged_ = lastChanged_ = -1;
    endResetModel();
    return;
  }
  rows_.resize(static_cast<std::size_t>(rows));
  ScheduleFlush();
}

std::string ResultsModel::Cell(int column, int row) const {
  if (column < 0 || column >= kColumns || row < 0 || row >= RowCount()) return {};
  return rows_[static_cast<std::size_t>(row)][static_cast<std::size_t>(column)];
}

void ResultsModel::SetCell(int column, int row, const std::string& text) {
  if (column < 0 || column >= kColumns || row < 0 || row >= RowCount()) return;
  rows_[static_cast<std::size_t>(row)][static_cast<std::size_t>(column)] = text;
  if (row == 0) {
    emit headerDataChanged(Qt::Horizontal, column, column);
    return;
  }
  const int viewRow = row - 1;
  if (viewRow < viewRows_) {
    firstChanged_ = firstChanged_ < 0 ? viewRow : std::min(firstChanged_, viewRow);
    lastChanged_ = std::max(lastChanged_, viewRow);
  }
  ScheduleFlush();
}

void ResultsModel::FlushToView() {
  flushScheduled_ = false;
  const int tableRows = RowCount() - 1;
  if (tableRows > viewRows_) {
    beginInsertRows({}, viewRows_, tableRows - 1);
    viewRows_ = tableRows;
    endInsertRows();
  }
  if (firstChanged_ >= 0) {
    emit dataChanged(index(firstChanged_, 0), index(lastChanged_, kColumns - 1));
    firstChanged_ = lastChanged_ = -1;
  }
}

void ResultsModel::ScheduleFlush() {
  if (flushScheduled_) return;
  flushScheduled_ = true;
  QTimer::singleShot(0, this, [this] { FlushToView(); });
}

int ResultsModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : viewRows_;
}

int ResultsModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : kColumns;
}

QVariant ResultsModel::data(const QModelIndex& index, int role) const {
  if (role != Qt::DisplayRole || !index.isValid()) return {};
  return QString::fromStdString(Cell(index.column(), index.row() + 1));
}

QVariant ResultsModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (role != Qt::DisplayRole) return {};
  if (orientation == Qt::Horizontal) return QString::fromStdString(Cell(section, 0));
  return section + 1;
}

Qt::ItemFlags ResultsModel::flags(const QModelIndex& index) const {
  return index.isValid() ? Qt::ItemIsEnabled | Qt::ItemIsSelectable : Qt::NoItemFlags;
}

void ResultsCellDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                                const QModelIndex& index) const {
  painter->save();
  painter->fillRect(option.rect, option.palette.color(QPalette::Active, QPalette::Base));
  painter->setClipRect(option.rect);
  painter->setFont(option.font);
  painter->setPen(Qt::black);
  painter->drawText(option.rect.adjusted(kTextInset, kTextInset, 0, 0),
                    Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine,
                    index.data(Qt::DisplayRole).toString());
  painter->restore();
  if (option.state & QStyle::State_HasFocus) {
    QStyleOptionFocusRect focus;
    focus.QStyleOption::operator=(option);
    focus.backgroundColor = option.palette.color(QPalette::Base);
    const QStyle* style = option.widget != nullptr ? option.widget->style() : QApplication::style();
    style->drawPrimitive(QStyle::PE_FrameFocusRect, &focus, painter, option.widget);
  }
}

ResultsView::ResultsView(QAbstractItemModel* model, QWidget* parent) : QTableView(parent) {
  // The style is the application's own but for the grid colour; the view keeps it for its life.
  auto* style = new GridLineStyle(QStyleFactory::create(QApplication::style()->name()));
  style->setParent(this);
  setStyle(style);
  setFont(GothicFont(kFixedGothic, 12));
  setModel(model);
  setItemDelegate(new ResultsCellDelegate(this));
  setEditTriggers(QAbstractItemView::NoEditTriggers);
  setSelectionMode(QAbstractItemView::ContiguousSelection);
  setSelectionBehavior(QAbstractItemView::SelectItems);
  setTabKeyNavigation(false);
  setWordWrap(false);
  setCornerButtonEnabled(false);
  QHeaderView* rows = verticalHeader();
  rows->hide();
  rows->setMinimumSectionSize(1);
  rows->setDefaultSectionSize(kRowHeight);
  rows->setSectionResizeMode(QHeaderView::Fixed);
  QHeaderView* columns = horizontalHeader();
  columns->setMinimumSectionSize(1);
  columns->setSectionResizeMode(QHeaderView::Interactive);
  columns->setStretchLastSection(false);
  columns->setHighlightSections(false);
  columns->setSectionsClickable(false);
  columns->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  columns->resizeSection(0, kAddressColumnWidth);
  columns->resizeSection(1, kNameColumnWidth);
  columns->setFixedHeight(kRowHeight);
}

}  // namespace vantrel::ui
