// The commands and caption whose state follows the scan.
#pragma once

#include <string>

namespace vantrel {

inline constexpr char kIdleCaption[] = "Vantrel";
inline constexpr char kScanningCaption[] = "Vantrel－検索中";

enum class ScanState { BeforeFirstScan, Scanning, AfterScan };

class ScanCommands {
 public:
  virtual ~ScanCommands() = default;
  virtual void SetDisplayEnabled(bool enabled) = 0;
  virtual void SetAbortEnabled(bool enabled) = 0;
  virtual void SetExportEnabled(bool enabled) = 0;
  virtual void SetCaption(const std::string& caption) = 0;
};

// Sets every command and the caption as the state requires.
void ApplyScanState(ScanState state, ScanCommands& commands);

}  // namespace vantrel
