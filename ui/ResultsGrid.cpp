/*
 * Shows the scan's rows in a two-column table. ResultsModel copies the rows as they are handed
 * over and signals what changed, ResultsView sets sizes, font and behaviour, and
 * ResultsCellDelegate paints the cells. An empty model still reports one row, so the first real
 * row is announced as a change to that row and later ones as insertions. Row count and signals
 * must keep agreeing on this, or the view's idea of the rows goes wrong.
 */
#include "ui/ResultsGrid.h"

#include <QApplication>
#include <QHeaderView>
#include <QPainter>
#include <QProxyStyle>
#include <QStyleFactory>
#include <algorithm>

#include "scan/Export.h"
#include "ui/Fonts.h"

namespace vantrel::ui {
namespace {

constexpr int kColumns = 2;
constexpr int kTextInset = 2;               // pixels from the cell's left and top edges
constexpr int kRowHeight = 15;              // pixels, grid line included; the header row too
constexpr int kAddressColumnWidth = 91;     // pixels
constexpr int kNameColumnWidth = 89;        // pixels
constexpr QRgb kGridLineGrey = 0xFF808080;  // the grey of grey (disabled) text

// Answers the view's question for its grid colour. Styles such as Fusion derive that colour from
// the window colour and ignore the palette, so the grey is set here, for the grid alone.
class GridLineStyle final : public QProxyStyle {
 public:
  using QProxyStyle::QProxyStyle;
  int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                QStyleHintReturn* answer) const override {
    // A style hint is an int, so the colour's 32 bits travel as a negative number; the table view
    // turns them back into a colour.
    if (hint == SH_Table_GridLineColor) return static_cast<int>(kGridLineGrey);
    return QProxyStyle::styleHint(hint, option, widget, answer);
  }
};

}  // namespace

ResultsModel::ResultsModel(QObject* parent) : QAbstractTableModel(parent) {}

void ResultsModel::RowsCleared() {
  // A reset rather than a removal, because the reported count drops to 1, not 0.
  beginResetModel();
  rows_.clear();
  endResetModel();
}

void ResultsModel::RowsAppended(std::size_t first, std::span<const ScanRow> rows) {
  // Skips the rows already held. With 5 held, first = 3 and 4 rows handed over, it drops min(2, 4)
  // = 2 and keeps rows 5 and 6. The min keeps the offset inside the span when all of them are
  // known, which leaves it empty.
  if (first < rows_.size()) rows = rows.subspan(std::min(rows_.size() - first, rows.size()));
  if (rows.empty()) return;
  if (rows_.empty()) {
    // The first row takes the place of the empty one.
    rows_.push_back(rows.front());
    // rowCount() is 1 both before and after, so this is a change of both cells and not an
    // insertion.
    emit dataChanged(index(0, 0), index(0, kColumns - 1));
    rows = rows.subspan(1);
    if (rows.empty()) return;
  }
  // Qt wants the first and last new row, both included: with 1 row held and 3 to add, that is 1 to
  // 3.
  beginInsertRows({}, static_cast<int>(rows_.size()), static_cast<int>(rows_.size() + rows.size()) - 1);
  rows_.insert(rows_.end(), rows.begin(), rows.end());
  endInsertRows();
}

void ResultsModel::NameFound(std::size_t row, const std::string& name) {
  // Also keeps a name out of the blank row an empty model shows, since row 0 is not held then.
  if (row >= rows_.size()) return;
  rows_[row].name = name;
  const QModelIndex cell = index(static_cast<int>(row), 1);
  emit dataChanged(cell, cell, {Qt::DisplayRole});
}

int ResultsModel::rowCount(const QModelIndex& parent) const {
  if (parent.isValid()) return 0;
  return rows_.empty() ? 1 : static_cast<int>(rows_.size());
}

int ResultsModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : kColumns; }

QVariant ResultsModel::data(const QModelIndex& index, int role) const {
  // checkIndex refuses indexes of another model and those outside the reported rows and columns.
  // The blank row is a reported one and passes, so it needs its own test below.
  if (role != Qt::DisplayRole || !checkIndex(index, CheckIndexOption::IndexIsValid)) return {};
  const auto row = static_cast<std::size_t>(index.row());
  if (row >= rows_.size()) return QString();  // the empty row
  if (index.column() == 0) return QString::fromStdString(rows_[row].address.ToString());
  return QString::fromStdString(rows_[row].name);
}

QVariant ResultsModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (role != Qt::DisplayRole) return {};
  if (orientation == Qt::Vertical) return section + 1;
  if (section == 0) return QString::fromUtf8(kAddressHeader);
  if (section == 1) return QString::fromUtf8(kNameHeader);
  return {};
}

Qt::ItemFlags ResultsModel::flags(const QModelIndex& index) const {
  return index.isValid() ? Qt::ItemIsEnabled | Qt::ItemIsSelectable : Qt::NoItemFlags;
}

void ResultsCellDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
  painter->save();
  // Colours come from the Active group whatever the cell's state, so they stay the same when the
  // window loses focus.
  painter->fillRect(option.rect, option.palette.color(QPalette::Active, QPalette::Base));
  painter->setClipRect(option.rect);
  painter->setFont(option.font);
  painter->setPen(option.palette.color(QPalette::Active, QPalette::Text));
  painter->drawText(option.rect.adjusted(kTextInset, kTextInset, 0, 0),
                    Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine, index.data(Qt::DisplayRole).toString());
  // Drops the clip, font and pen before the style draws the focus mark.
  painter->restore();
  if (option.state & QStyle::State_HasFocus) {
    QStyleOptionFocusRect focus;
    // Copies just the part both option types share, such as rectangle, state and palette.
    focus.QStyleOption::operator=(option);
    focus.backgroundColor = option.palette.color(QPalette::Base);
    // Without a widget in the option, the application's style draws the mark.
    const QStyle* style = option.widget != nullptr ? option.widget->style() : QApplication::style();
    style->drawPrimitive(QStyle::PE_FrameFocusRect, &focus, painter, option.widget);
  }
}

ResultsView::ResultsView(QAbstractItemModel* model, QWidget* parent) : QTableView(parent) {
  // The style is the application's own but for the grid colour; the view keeps it for its life.
  auto* style = new GridLineStyle(QStyleFactory::create(QApplication::style()->name()));
  // QWidget::setStyle does not take ownership, so the view becomes the parent. The proxy owns its
  // base style in turn, which is why it gets a new one created by name and not the application's
  // own instance.
  style->setParent(this);
  setStyle(style);
  setFont(GothicFont(kFixedGothic, 12));
  setModel(model);
  setItemDelegate(new ResultsCellDelegate(this));
  setEditTriggers(QAbstractItemView::NoEditTriggers);
  setSelectionMode(QAbstractItemView::ContiguousSelection);
  setSelectionBehavior(QAbstractItemView::SelectItems);
  // Tab leaves the grid for the next widget; it does not step from cell to cell.
  setTabKeyNavigation(false);
  setWordWrap(false);
  setCornerButtonEnabled(false);
  QHeaderView* rows = verticalHeader();
  rows->hide();
  // The style's minimum could be above 15 pixels and keep the rows taller, so it is lowered.
  rows->setMinimumSectionSize(1);
  rows->setDefaultSectionSize(kRowHeight);
  rows->setSectionResizeMode(QHeaderView::Fixed);
  QHeaderView* columns = horizontalHeader();
  // Lets the user shrink a column down to 1 pixel.
  columns->setMinimumSectionSize(1);
  columns->setSectionResizeMode(QHeaderView::Interactive);
  columns->setStretchLastSection(false);
  columns->setHighlightSections(false);
  columns->setSectionsClickable(false);
  columns->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  // Must come after setModel: until then the header has no sections to resize.
  columns->resizeSection(0, kAddressColumnWidth);
  columns->resizeSection(1, kNameColumnWidth);
  columns->setFixedHeight(kRowHeight);
}

}  // namespace vantrel::ui
