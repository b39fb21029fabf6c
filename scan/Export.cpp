#include "scan/Export.h"

#include "io/Cp932.h"
#include "io/Files.h"

namespace vantrel {

std::string FormatExportText(const ResultsTable& table, int rowCount) {
  std::string text;
  for (int row = 0; row < rowCount && row < table.RowCount(); ++row) {
    text += table.Cell(0, row);
    text += ',';
    text += table.Cell(1, row);
    text += "\r\n";
  }
  return text;
}

void ExportResults(const std::filesystem::path& path, const ResultsTable& table, int rowCount) {
  WriteFileAtomically(path, Utf8ToCp932(FormatExportText(table, rowCount)));
}

}  // namespace vantrel
