/*
 * Keeps the table in memory as rows of two strings; callers name the column first, while storage
 * is indexed by row first.
 */
#include "scan/ResultsTable.h"

#include "ranges/RangeList.h"

namespace vantrel {

// Row 0 must exist: after SetRowCount(0), a MemoryResultsTable throws ListIndexError here.
void WriteResultsHeader(ResultsTable& table) {
  table.SetCell(0, 0, kAddressHeader);
  table.SetCell(1, 0, kNameHeader);
}

MemoryResultsTable::MemoryResultsTable() : rows_(2) {}

int MemoryResultsTable::RowCount() const { return static_cast<int>(rows_.size()); }

// A negative count is taken as 0, which drops the header row too.
void MemoryResultsTable::SetRowCount(int rows) { rows_.resize(static_cast<std::size_t>(std::max(rows, 0))); }

std::string MemoryResultsTable::Cell(int column, int row) const {
  // The row is checked first, so Cell(5, 9) on two rows reports 9.
  if (row < 0 || row >= RowCount()) throw ListIndexError(row);
  if (column < 0 || column > 1) throw ListIndexError(column);
  return rows_[static_cast<std::size_t>(row)][static_cast<std::size_t>(column)];
}

void MemoryResultsTable::SetCell(int column, int row, const std::string& text) {
  if (row < 0 || row >= RowCount()) throw ListIndexError(row);
  if (column < 0 || column > 1) throw ListIndexError(column);
  rows_[static_cast<std::size_t>(row)][static_cast<std::size_t>(column)] = text;
}

}  // namespace vantrel
