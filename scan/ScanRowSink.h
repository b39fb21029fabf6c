// Where the scan's rows go as they are found: the rows themselves and their names, so that
// whoever shows them keeps its own copy and never reads the driver's.
#pragma once

#include <cstddef>
#include <span>
#include <string>

#include "scan/ScanRow.h"

namespace vantrel {

// Called on the owner's thread, from inside ScanDriver::Start and Pump, under the same rules as
// ScanEvents: a handler must not call Start, Stop or Pump. The rows handed over are valid only for
// the call.
class ScanRowSink {
 public:
  virtual ~ScanRowSink() = default;
  // Start emptied the rows.
  virtual void RowsCleared() = 0;
  // `rows` were appended; the first of them is row `first`, which is the count of rows before
  // them. They come without names.
  virtual void RowsAppended(std::size_t first, std::span<const ScanRow> rows) = 0;
  // The name of row `row` arrived (it may be empty: no name was found).
  virtual void NameFound(std::size_t row, const std::string& name) = 0;
};

}  // namespace vantrel
