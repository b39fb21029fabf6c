// The list of answering addresses as text: a header line, then one "address,name" line per row.
// Nothing is quoted or escaped, so a name with a comma gives a line with two commas.
#pragma once

#include <filesystem>
#include <span>
#include <string>
#include <string_view>

#include "scan/ScanEvents.h"

namespace vantrel {

// The header line's two texts; the window's results table shows them as its column headers.
inline constexpr char kAddressHeader[] = "ＩＰアドレス";
inline constexpr char kNameHeader[] = "コンピュータ名";

// The header and the rows as UTF-8 text, each line ended by `lineEnd`.
std::string FormatExportText(std::span<const ScanRow> rows, std::string_view lineEnd = "\r\n");

// Writes FormatExportText(rows) in CP932 to `path`, replacing it atomically: a failed export leaves
// an existing file as it was. Throws FileError or EncodingError.
void ExportResults(const std::filesystem::path& path, std::span<const ScanRow> rows);

}  // namespace vantrel
