// The two-column results table (address, computer name) with its header row.
#pragma once

#include <array>
#include <string>
#include <vector>

namespace vantrel {

inline constexpr char kAddressHeader[] = "ＩＰアドレス";
inline constexpr char kNameHeader[] = "コンピュータ名";

class ResultsTable {
 public:
  virtual ~ResultsTable() = default;
  // Rows in the table, the header row included.
  virtual int RowCount() const = 0;
  // Grows or shrinks the table; new rows are empty.
  virtual void SetRowCount(int rows) = 0;
  virtual std::string Cell(int column, int row) const = 0;
  virtual void SetCell(int column, int row, const std::string& text) = 0;
};

// Writes the two header cells.
void WriteResultsHeader(ResultsTable& table);

class MemoryResultsTable final : public ResultsTable {
 public:
  MemoryResultsTable();  // two rows, as a new grid has
  int RowCount() const override;
  void SetRowCount(int rows) override;
  std::string Cell(int column, int row) const override;
  void SetCell(int column, int row, const std::string& text) override;

 private:
  std::vector<std::array<std::string, 2>> rows_;
};

}  // namespace vantrel
