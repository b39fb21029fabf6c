/*
 * Derives every setting from the given state alone; before the first scan, display is the only
 * command enabled.
 */
#include "scan/ScanCommands.h"

namespace vantrel {

void ApplyScanState(ScanState state, ScanCommands& commands) {
  const bool scanning = state == ScanState::Scanning;
  commands.SetDisplayEnabled(!scanning);
  commands.SetAbortEnabled(scanning);
  commands.SetExportEnabled(state == ScanState::AfterScan);
  commands.SetCaption(scanning ? kScanningCaption : kIdleCaption);
}

}  // namespace vantrel
