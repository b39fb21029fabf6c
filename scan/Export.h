// The list of answering addresses as text: a header line, then one "address,name" line per row.
// Nothing is quoted or escaped, so a name with a comma gives a line with two commas.
#pragma once

#include <filesystem>
#include <span>
#include <string>
#include <string_view>

#include "scan/ScanRow.h"

namespace vantrel {

// The header line's two texts; the window's results table shows them as its column headers.
inline constexpr char kAddressHeader[] = "ＩＰアドレス";
inline constexpr char kNameHeader[] = "コンピュータ名";

// The header and the rows as UTF-8 text, each line ended by `lineEnd`.
std::string FormatExportText(std::span<const ScanRow> rows, std::string_view lineEnd = "\r\n");

// Writes FormatExportText(rows) in CP932 to `path` with WriteOutputFile (io/OutputFile.h): links
// followed, devices written directly, an existing file's owner, mode and hard links kept, a file
// that may not be written refused, and otherwise an atomic replacement, so that a failed export
// leaves an existing file as it was. A character with no CP932 form is written as "?"; the row
// stays. Throws FileError.
void ExportResults(const std::filesystem::path& path, std::span<const ScanRow> rows);

}  // namespace vantrel
