// The rows a scan keeps: what the grid shows and the export writes.
#pragma once

#include <string>

#include "base/Ipv4Address.h"

namespace vantrel {

// One answering address and its computer name (empty until found, or when none is found).
struct ScanRow {
  Ipv4Address address;
  std::string name;

  friend bool operator==(const ScanRow&, const ScanRow&) = default;
};

}  // namespace vantrel
