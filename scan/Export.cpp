/*
 * Builds the list as UTF-8 text in memory and, for a file, converts it to CP932 in one go.
 */
#include "scan/Export.h"

#include "io/Cp932.h"
#include "io/OutputFile.h"

namespace vantrel {
namespace {

void AppendLine(std::string& text, std::string_view address, std::string_view name, std::string_view lineEnd) {
  text += address;
  text += ',';
  text += name;
  text += lineEnd;
}

}  // namespace

std::string FormatExportText(std::span<const ScanRow> rows, std::string_view lineEnd) {
  std::string text;
  AppendLine(text, kAddressHeader, kNameHeader, lineEnd);
  for (const ScanRow& row : rows) AppendLine(text, row.address.ToString(), row.name, lineEnd);
  return text;
}

void ExportResults(const std::filesystem::path& path, std::span<const ScanRow> rows) {
  // Formatting and conversion are complete before the write starts, so a failure in either leaves
  // the file untouched.
  WriteOutputFile(path, Utf8ToCp932(FormatExportText(rows)));
}

}  // namespace vantrel
