/*
 * Names the scan states and guards moves between them, checking each move before storing it.
 */
#include "scan/ScanState.h"

#include <string>

namespace vantrel {

std::string_view ScanStateName(ScanState state) {
  switch (state) {
    case ScanState::BeforeFirstScan:
      return "before the first scan";
    case ScanState::Scanning:
      return "scanning";
    case ScanState::AfterScan:
      return "after a scan";
  }
  // Reached only by a value outside the three enumerators, such as a cast integer.
  return "unknown";
}

IllegalScanTransition::IllegalScanTransition(ScanState from, ScanState to)
    : std::logic_error("scan state cannot go from " + std::string(ScanStateName(from)) + " to " +
                       std::string(ScanStateName(to))) {}

bool ScanStateMachine::Allowed(ScanState from, ScanState to) {
  // A running scan cannot be started again; it must pass through AfterScan first.
  if (to == ScanState::Scanning) return from != ScanState::Scanning;
  // Ending twice is refused: AfterScan to AfterScan gives false, and MoveTo throws.
  if (to == ScanState::AfterScan) return from == ScanState::Scanning;
  return false;  // nothing goes back to before the first scan
}

void ScanStateMachine::MoveTo(ScanState to) {
  if (!Allowed(state_, to)) throw IllegalScanTransition(state_, to);
  state_ = to;
}

}  // namespace vantrel
