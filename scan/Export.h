// Text output of the results table: one "address,name" line per row in use, header first,
// CR LF line ends, nothing quoted.
#pragma once

#include <filesystem>
#include <string>

#include "scan/ResultsTable.h"

namespace vantrel {

// Rows 0 .. rowCount - 1 as UTF-8 text.
std::string FormatExportText(const ResultsTable& table, int rowCount);

// Writes the rows in CP932 to `path`, replacing it atomically: a failed export leaves an existing
// file as it was. Throws FileError or EncodingError.
void ExportResults(const std::filesystem::path& path, const ResultsTable& table, int rowCount);

}  // namespace vantrel
